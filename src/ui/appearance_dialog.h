#pragma once
// The appearance window: window colour, application icon and logo, previewed here and stored in
// the local settings database on "confirmar".
#include <QColor>
#include <QDialog>
#include <QString>

namespace impresso {

class LocalSettings;
class PictureBox;

class AppearanceDialog : public QDialog {
  Q_OBJECT
 public:
  // Shows the window modally over `parent` and frees it; true when it closed through "confirmar".
  static bool edit(QWidget* parent, LocalSettings& settings);

  // The settings are borrowed and outlive the window.
  explicit AppearanceDialog(LocalSettings& settings, QWidget* parent = nullptr);

  // Button handlers, public for the tests.
  void confirm();      // "confirmar": stores the choices and closes
  void chooseColor();  // "cor"
  void chooseIcon();
  void chooseLogo();

  // The pending choices: the preview colour and the chosen files (empty: no choice).
  quint32 colorValue() const { return m_colorValue; }
  const QString& iconFile() const { return m_iconFile; }
  const QString& logoFile() const { return m_logoFile; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void showStoredAppearance();
  void setPreviewColor(quint32 value);

  LocalSettings& m_settings;
  PictureBox* m_iconPreview = nullptr;
  PictureBox* m_logoPreview = nullptr;

  quint32 m_colorValue;
  // What the colour chooser opens on: black, or the colour chosen before in this window.
  QColor m_chooserColor = Qt::black;
  QString m_iconFile;
  QString m_logoFile;
};

}  // namespace impresso
