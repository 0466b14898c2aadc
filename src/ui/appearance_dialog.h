#pragma once
// The appearance window: window colour, application icon and logo, previewed here and stored in
// the local settings database on "confirmar".
#include <QColor>
#include <QDialog>
#include <QString>
#include <optional>

class QPushButton;

namespace impresso {

class PictureBox;

class AppearanceDialog : public QDialog {
  Q_OBJECT
 public:
  // Creates the window with Aowner as owner, shows it modally and frees it; true when it closed
  // through "confirmar".
  static bool Execute(QWidget* Aowner);

  explicit AppearanceDialog(QWidget* Aowner = nullptr);

  // Handlers, public for the tests.
  void SpeedButton1Click();  // "confirmar"
  void SpeedButton2Click();  // "cor"
  void SpeedButton3Click();  // icon
  void SpeedButton4Click();  // logo

  // The pending choices: the preview colour and the chosen files (empty: no choice).
  quint32 colorValue() const { return FColorValue; }
  const QString& iconFile() const { return FIconFile; }
  const QString& logoFile() const { return FLogoFile; }

 protected:
  void showEvent(QShowEvent* event) override;  // FormShow

 private:
  void FormShow();
  void setPreviewColor(quint32 value);

  PictureBox* Image1;
  PictureBox* Image2;
  QPushButton* SpeedButton1;
  QPushButton* SpeedButton2;
  QPushButton* SpeedButton3;
  QPushButton* SpeedButton4;

  quint32 FColorValue;
  // What the colour chooser opens on: black, or the colour chosen before in this window.
  QColor FChooserColor = Qt::black;
  QString FIconFile;
  QString FLogoFile;
};

}  // namespace impresso
