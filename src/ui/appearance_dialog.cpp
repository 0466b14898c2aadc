#include "ui/appearance_dialog.h"

#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "settings/base64_file.h"
#include "service/print_service.h"
#include "ui/window_colors.h"
#include "ui/settings_frame.h"
#include "ui/picture_box.h"
#include "ui/prompts.h"
#include "settings/local_settings.h"

namespace impresso {
namespace {

const QString kIconFile = QStringLiteral("ico.ico");
const QString kLogoFile = QStringLiteral("applogo.png");

QPushButton* addButton(QWidget* parent, const char* name, const QString& text, int top) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  button->setGeometry(10, top, 299, 43);
  QFont font(QStringLiteral("Consolas"));
  font.setPixelSize(16);
  button->setFont(font);
  button->setFocusPolicy(Qt::NoFocus);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

bool AppearanceDialog::Execute(QWidget* Aowner) {
  QPointer<AppearanceDialog> window = new AppearanceDialog(Aowner);
  const bool ok = window->exec() == QDialog::Accepted;
  delete window.data();
  return ok;
}

AppearanceDialog::AppearanceDialog(QWidget* Aowner) : QDialog(Aowner), FColorValue(kDefaultColor) {
  setObjectName(QStringLiteral("ViewConfig"));
  setWindowTitle(QStringLiteral("Configurações"));
  setupSettingsFrame(this, 319, 438);
  applyWindowColor(this, FColorValue);

  auto* Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(3, 3, 313, 240);
  Image1 = new PictureBox(Panel1);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(0, 0, 73, 240);
  Image2 = new PictureBox(Panel1);
  Image2->setObjectName(QStringLiteral("Image2"));
  Image2->setGeometry(73, 0, 240, 240);

  // Stacked from the bottom: 43 high, 5 below each.
  SpeedButton3 = addButton(this, "SpeedButton3", QStringLiteral("Icone App .ico (80x80 px)"), 246);
  SpeedButton4 = addButton(this, "SpeedButton4", QStringLiteral("Logo marca .png (210x210 px)"), 294);
  SpeedButton2 = addButton(this, "SpeedButton2", QStringLiteral("cor"), 342);
  SpeedButton1 = addButton(this, "SpeedButton1", QStringLiteral("confirmar"), 390);

  connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(SpeedButton2, &QPushButton::clicked, this, [this] { SpeedButton2Click(); });
  connect(SpeedButton3, &QPushButton::clicked, this, [this] { SpeedButton3Click(); });
  connect(SpeedButton4, &QPushButton::clicked, this, [this] { SpeedButton4Click(); });
}

void AppearanceDialog::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

void AppearanceDialog::FormShow() {
  setPreviewColor(printService()->localSettings().color());
  // Each picture on its own: a damaged icon does not keep the logo from showing.
  ui::guarded(this, [this] {
    const QString icon = printService()->localSettings().icon();
    if (icon.isEmpty()) return;
    base64ToFile(icon, kIconFile);
    Image1->loadFromFile(kIconFile);
  });
  ui::guarded(this, [this] {
    const QString logo = printService()->localSettings().logo();
    if (logo.isEmpty()) return;
    base64ToFile(logo, kLogoFile);
    Image2->loadFromFile(kLogoFile);
  });
}

void AppearanceDialog::setPreviewColor(quint32 value) {
  FColorValue = value;
  applyWindowColor(this, value);
}

void AppearanceDialog::SpeedButton1Click() {
  // A failure leaves the window open; what was already set stays set in memory.
  ui::guarded(this, [this] {
    printService()->localSettings().setColor(FColorValue);
    if (!FIconFile.isEmpty()) printService()->localSettings().setIcon(fileToBase64(FIconFile));
    if (!FLogoFile.isEmpty()) printService()->localSettings().setLogo(fileToBase64(FLogoFile));
    printService()->localSettings().saveAppearance();
    accept();
  });
}

void AppearanceDialog::SpeedButton2Click() {
  ui::guarded(this, [this] {
    const std::optional<QColor> chosen = ui::chooseColor(this, FChooserColor);
    if (!chosen) return;
    FChooserColor = *chosen;
    setPreviewColor(colorToValue(*chosen));
  });
}

void AppearanceDialog::SpeedButton3Click() {
  ui::guarded(this, [this] {
    // Cancelling withdraws an earlier choice; the preview keeps what it shows.
    FIconFile = ui::pickFile(this, QStringLiteral("Icons (*.ico)"));
    if (!FIconFile.isEmpty()) Image1->loadFromFile(FIconFile);
  });
}

void AppearanceDialog::SpeedButton4Click() {
  ui::guarded(this, [this] {
    FLogoFile = ui::pickFile(this, QStringLiteral("Imagens (*.png)"));
    if (!FLogoFile.isEmpty()) Image2->loadFromFile(FLogoFile);
  });
}

}  // namespace impresso
