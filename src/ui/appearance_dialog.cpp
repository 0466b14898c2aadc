#include "ui/appearance_dialog.h"

#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <optional>

#include "settings/base64_file.h"
#include "settings/local_settings.h"
#include "ui/picture_box.h"
#include "ui/prompts.h"
#include "ui/settings_frame.h"
#include "ui/window_colors.h"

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

PictureBox* addPreview(QWidget* parent, const char* name, const QRect& geometry) {
  auto* preview = new PictureBox(parent);
  preview->setObjectName(QLatin1String(name));
  preview->setGeometry(geometry);
  return preview;
}

// Writes the stored picture (Base64) to its file and shows it; nothing stored leaves the preview
// as it is.
void showStoredPicture(PictureBox* preview, const QString& base64, const QString& file) {
  if (base64.isEmpty()) return;
  base64ToFile(base64, file);
  preview->loadFromFile(file);
}

// The chosen picture's Base64 text for storing. A file gone since it was chosen stores no picture;
// one that no longer loads throws rather than being stored to fail at every start.
QString pictureToStore(const QString& file) {
  const QString base64 = fileToBase64(file);
  if (!base64.isEmpty()) loadPictureFile(file);
  return base64;
}

}  // namespace

bool AppearanceDialog::edit(QWidget* parent, LocalSettings& settings) {
  QPointer<AppearanceDialog> dialog = new AppearanceDialog(settings, parent);
  const bool confirmed = dialog->exec() == QDialog::Accepted;
  delete dialog.data();
  return confirmed;
}

AppearanceDialog::AppearanceDialog(LocalSettings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_colorValue(kDefaultColor) {
  setObjectName(QStringLiteral("appearanceDialog"));
  setWindowTitle(QStringLiteral("Configurações"));
  setupSettingsFrame(this, 319, 438);
  applyWindowColor(this, m_colorValue);

  auto* previews = new QWidget(this);
  previews->setObjectName(QStringLiteral("previews"));
  previews->setGeometry(3, 3, 313, 240);
  m_iconPreview = addPreview(previews, "iconPreview", QRect(0, 0, 73, 240));
  m_logoPreview = addPreview(previews, "logoPreview", QRect(73, 0, 240, 240));

  // Stacked from the bottom: 43 high, 5 below each.
  auto* iconButton = addButton(this, "iconButton", QStringLiteral("Icone App .ico (80x80 px)"), 246);
  auto* logoButton = addButton(this, "logoButton", QStringLiteral("Logo marca .png (210x210 px)"), 294);
  auto* colorButton = addButton(this, "colorButton", QStringLiteral("cor"), 342);
  auto* confirmButton = addButton(this, "confirmButton", QStringLiteral("confirmar"), 390);

  connect(confirmButton, &QPushButton::clicked, this, [this] { confirm(); });
  connect(colorButton, &QPushButton::clicked, this, [this] { chooseColor(); });
  connect(iconButton, &QPushButton::clicked, this, [this] { chooseIcon(); });
  connect(logoButton, &QPushButton::clicked, this, [this] { chooseLogo(); });
}

void AppearanceDialog::showEvent(QShowEvent* event) {
  showStoredAppearance();
  QDialog::showEvent(event);
}

void AppearanceDialog::showStoredAppearance() {
  setPreviewColor(m_settings.color());
  // Each picture on its own: a damaged icon does not keep the logo from showing.
  ui::guarded(this, [this] { showStoredPicture(m_iconPreview, m_settings.icon(), kIconFile); });
  ui::guarded(this, [this] { showStoredPicture(m_logoPreview, m_settings.logo(), kLogoFile); });
}

void AppearanceDialog::setPreviewColor(quint32 value) {
  m_colorValue = value;
  applyWindowColor(this, value);
}

void AppearanceDialog::confirm() {
  // A failure leaves the window open; what was already set stays set in memory.
  ui::guarded(this, [this] {
    LocalSettings& settings = m_settings;
    settings.setColor(m_colorValue);
    const QString icon = m_iconFile.isEmpty() ? settings.icon() : pictureToStore(m_iconFile);
    const QString logo = m_logoFile.isEmpty() ? settings.logo() : pictureToStore(m_logoFile);
    settings.setIcon(icon);
    settings.setLogo(logo);
    settings.saveAppearance();
    accept();
  });
}

void AppearanceDialog::chooseColor() {
  ui::guarded(this, [this] {
    const std::optional<QColor> chosen = ui::chooseColor(this, m_chooserColor);
    if (!chosen) return;
    m_chooserColor = *chosen;
    setPreviewColor(colorToValue(*chosen));
  });
}

void AppearanceDialog::chooseIcon() {
  ui::guarded(this, [this] {
    // Cancelling withdraws an earlier choice, and so does a picture that does not load: only what
    // loaded is stored. The preview keeps what it shows.
    m_iconFile.clear();
    const QString file = ui::pickFile(this, QStringLiteral("Icons (*.ico)"));
    if (file.isEmpty()) return;
    m_iconPreview->loadFromFile(file);
    m_iconFile = file;
  });
}

void AppearanceDialog::chooseLogo() {
  ui::guarded(this, [this] {
    m_logoFile.clear();
    const QString file = ui::pickFile(this, QStringLiteral("Imagens (*.png)"));
    if (file.isEmpty()) return;
    m_logoPreview->loadFromFile(file);
    m_logoFile = file;
  });
}

}  // namespace impresso
