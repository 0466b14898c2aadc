// The appearance window against the real local settings database; pickers and the colour chooser
// answered by the test. Also the colour value conversions every window uses.
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPushButton>

#include "build_config.h"
#include "settings/base64_file.h"
#include "settings/local_settings.h"
#include "db/sqlite_database.h"
#include "ui/window_colors.h"
#include "ui/picture_box.h"
#include "ui/appearance_dialog.h"
#include "ui/window_test_support.h"

using namespace impresso;

namespace {

TEST(Colors, ValuesHoldRedInTheLowestByte) {
  struct Case {
    quint32 value;
    QColor color;
  };
  const Case cases[] = {
      {16732811, QColor(139, 82, 255)},  // the default
      {0x00000000, QColor(0, 0, 0)},      {0x000000FF, QColor(255, 0, 0)},
      {0x0000FF00, QColor(0, 255, 0)},    {0x00FF0000, QColor(0, 0, 255)},
      {0x00F0FBFF, QColor(255, 251, 240)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(colorFromValue(c.value), c.color) << c.value;
    EXPECT_EQ(colorToValue(c.color), c.value) << c.value;
  }
  // Chooser colours carry no alpha into the value.
  EXPECT_EQ(colorToValue(QColor(1, 2, 3, 4)), 0x00030201u);
  // Not a plain colour (a system colour, "none", "default"): still something to paint with.
  EXPECT_TRUE(colorFromValue(0xFF00000F).isValid());
  EXPECT_TRUE(colorFromValue(0x1FFFFFFF).isValid());
  EXPECT_TRUE(colorFromValue(0x20000000).isValid());
}

TEST(Colors, TextStaysReadable) {
  EXPECT_EQ(readableTextColor(colorFromValue(kDefaultColor)), QColor(Qt::white));
  for (quint32 dark : {0x00000000u, 0x00800000u, 0x00000080u, 0x00808000u})
    EXPECT_EQ(readableTextColor(colorFromValue(dark)), QColor(Qt::white)) << dark;
  for (quint32 light : {0x00FFFFFFu, 0x0000FFFFu, 0x00C0C0C0u, 0x00F0FBFFu, 0x0000FF00u})
    EXPECT_EQ(readableTextColor(colorFromValue(light)), QColor(Qt::black)) << light;
}

QImage picture(int w, int h, QColor color) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(color);
  QPainter p(&img);
  p.fillRect(0, 0, w / 2, h / 2, Qt::white);
  return img;
}

class ViewConfigTest : public testsupport::WindowTest {
 protected:
  // Writes a picture file of the kind its name says and returns its full name.
  QString makePicture(const QString& name, int w, int h, QColor color = Qt::darkGreen) {
    const QString path = dir.filePath(name);
    EXPECT_TRUE(picture(w, h, color).save(path)) << name.toStdString();
    return path;
  }
  static QByteArray bytes(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
  }
  static QString base64Of(const QString& path) { return QString::fromLatin1(bytes(path).toBase64()); }
  static PictureBox* image(QWidget& w, const char* name) { return w.findChild<PictureBox*>(QLatin1String(name)); }
  static void click(QWidget& w, const char* name) {
    w.findChild<QPushButton*>(QLatin1String(name))->click();
  }
  // Stores an appearance as the program would have before.
  void storeAppearance(quint32 color, const QString& iconFile, const QString& logoFile) {
    module->localSettings().setColor(color);
    module->localSettings().setIcon(iconFile.isEmpty() ? QString() : fileToBase64(iconFile));
    module->localSettings().setLogo(logoFile.isEmpty() ? QString() : fileToBase64(logoFile));
    module->localSettings().saveAppearance();
    reopenModule();
  }
  static qint64 partnerRows() {
    SqliteDatabase db(QString::fromLatin1(LocalSettings::kSettingsFile), QByteArray(build::kDbPassword));
    return db.query(QStringLiteral("select count(0) as n from partner"))->integer(QStringLiteral("n"));
  }
};

TEST_F(ViewConfigTest, ShowsItsButtonsAndTheStoredPictures) {
  const QString icon = makePicture("guarda.ico", 64, 64);
  const QString logo = makePicture("marca.png", 300, 150);
  storeAppearance(0x00800000, icon, logo);

  AppearanceDialog w;
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Configurações"));
  EXPECT_EQ(w.size(), QSize(319, 438));
  w.show();
  EXPECT_EQ(w.palette().color(QPalette::Window), QColor(0, 0, 128));
  // Shown from the files written out of the stored text, byte for byte.
  EXPECT_EQ(bytes(dir.filePath("ico.ico")), bytes(icon));
  EXPECT_EQ(bytes(dir.filePath("applogo.png")), bytes(logo));
  EXPECT_FALSE(image(w, "Image1")->image().isNull());
  EXPECT_EQ(image(w, "Image2")->image().size(), QSize(300, 150));

  const struct {
    const char* name;
    const char* caption;
    int top;
  } buttons[] = {{"SpeedButton3", "Icone App .ico (80x80 px)", 246},
                 {"SpeedButton4", "Logo marca .png (210x210 px)", 294},
                 {"SpeedButton2", "cor", 342},
                 {"SpeedButton1", "confirmar", 390}};
  for (const auto& b : buttons) {
    auto* button = w.findChild<QPushButton*>(QLatin1String(b.name));
    ASSERT_NE(button, nullptr) << b.name;
    EXPECT_EQ(button->text(), QLatin1String(b.caption));
    EXPECT_EQ(button->geometry(), QRect(10, b.top, 299, 43)) << b.name;
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
  }
  EXPECT_EQ(image(w, "Image1")->geometry(), QRect(0, 0, 73, 240));
  EXPECT_EQ(image(w, "Image2")->geometry(), QRect(73, 0, 240, 240));
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(ViewConfigTest, NothingStoredLeavesThePicturesBlankAndWritesNoFile) {
  AppearanceDialog w;
  w.show();
  EXPECT_TRUE(image(w, "Image1")->image().isNull());
  EXPECT_TRUE(image(w, "Image2")->image().isNull());
  EXPECT_FALSE(QFile::exists(dir.filePath("ico.ico")));
  EXPECT_FALSE(QFile::exists(dir.filePath("applogo.png")));
  EXPECT_EQ(w.palette().color(QPalette::Window), QColor(139, 82, 255));
}

TEST_F(ViewConfigTest, PreviewsShrinkProportionallyAndCentre) {
  AppearanceDialog w;
  w.show();
  PictureBox* logo = image(w, "Image2");  // 240 x 240
  PictureBox* icon = image(w, "Image1");  // 73 x 240
  logo->setImage(picture(480, 240, Qt::red));
  EXPECT_EQ(logo->pictureRect(), QRect(0, 60, 240, 120));
  logo->setImage(picture(100, 400, Qt::red));
  EXPECT_EQ(logo->pictureRect(), QRect(90, 0, 60, 240));
  logo->setImage(picture(50, 30, Qt::red));  // smaller: kept as it is, centred
  EXPECT_EQ(logo->pictureRect(), QRect(95, 105, 50, 30));
  icon->setImage(picture(80, 80, Qt::red));
  EXPECT_EQ(icon->pictureRect(), QRect(0, 83, 73, 73));
}

TEST_F(ViewConfigTest, ConfirmingWithoutChangeStoresTheCurrentAppearance) {
  // No appearance row yet: one is inserted.
  ASSERT_EQ(partnerRows(), 0);
  AppearanceDialog w;
  w.show();
  click(w, "SpeedButton1");
  EXPECT_EQ(w.result(), QDialog::Accepted);
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_EQ(partnerRows(), 1);
  reopenModule();
  EXPECT_EQ(module->localSettings().color(), kDefaultColor);
  EXPECT_EQ(module->localSettings().icon(), QString());
  EXPECT_EQ(module->localSettings().logo(), QString());

  // With a stored appearance, icon and logo stay as they were.
  const QString icon = makePicture("a.ico", 32, 32);
  const QString logo = makePicture("a.png", 20, 20);
  storeAppearance(0x0000FFFF, icon, logo);
  AppearanceDialog again;
  again.show();
  click(again, "SpeedButton1");
  reopenModule();
  EXPECT_EQ(module->localSettings().color(), 0x0000FFFFu);
  EXPECT_EQ(module->localSettings().icon(), base64Of(icon));
  EXPECT_EQ(module->localSettings().logo(), base64Of(logo));
  EXPECT_EQ(partnerRows(), 1);
}

TEST_F(ViewConfigTest, ColourAloneChangesOnlyTheColour) {
  const QString icon = makePicture("b.ico", 16, 16);
  const QString logo = makePicture("b.png", 40, 40);
  storeAppearance(kDefaultColor, icon, logo);
  ui.colors = {QColor(10, 200, 30)};
  AppearanceDialog w;
  w.show();
  click(w, "SpeedButton2");
  ASSERT_EQ(ui.colorStarts.size(), 1u);
  EXPECT_EQ(ui.colorStarts[0], QColor(Qt::black)) << "the chooser is not given the current colour";
  // Previewed at once; nothing stored yet.
  EXPECT_EQ(w.palette().color(QPalette::Window), QColor(10, 200, 30));
  EXPECT_EQ(module->localSettings().color(), kDefaultColor);

  click(w, "SpeedButton1");
  EXPECT_EQ(module->localSettings().color(), 0x001EC80Au);
  reopenModule();
  EXPECT_EQ(module->localSettings().color(), 0x001EC80Au);
  EXPECT_EQ(module->localSettings().icon(), base64Of(icon));
  EXPECT_EQ(module->localSettings().logo(), base64Of(logo));
}

TEST_F(ViewConfigTest, ColourChooserReopensOnTheLastChoiceAndCancelChangesNothing) {
  ui.colors = {QColor(1, 2, 3), std::nullopt};
  AppearanceDialog w;
  w.show();
  click(w, "SpeedButton2");
  click(w, "SpeedButton2");  // cancelled
  ASSERT_EQ(ui.colorStarts.size(), 2u);
  EXPECT_EQ(ui.colorStarts[1], QColor(1, 2, 3));
  EXPECT_EQ(w.colorValue(), 0x00030201u);
  EXPECT_EQ(w.palette().color(QPalette::Window), QColor(1, 2, 3));
}

TEST_F(ViewConfigTest, IconAndLogoAreStoredByteForByte) {
  const QString icon = makePicture("novo.ico", 80, 80);
  const QString logo = makePicture("novo.png", 210, 210, Qt::blue);
  ui.files = {icon, logo};
  AppearanceDialog w;
  w.show();
  click(w, "SpeedButton3");
  click(w, "SpeedButton4");
  EXPECT_EQ(ui.filters, (std::vector<QString>{"Icons (*.ico)", "Imagens (*.png)"}));
  EXPECT_FALSE(image(w, "Image1")->image().isNull());
  EXPECT_EQ(image(w, "Image2")->image().size(), QSize(210, 210));
  click(w, "SpeedButton1");
  EXPECT_EQ(w.result(), QDialog::Accepted);
  reopenModule();
  EXPECT_EQ(module->localSettings().icon(), base64Of(icon));
  EXPECT_EQ(module->localSettings().logo(), base64Of(logo));
  EXPECT_EQ(QByteArray::fromBase64(module->localSettings().logo().toLatin1()), bytes(logo));
}

TEST_F(ViewConfigTest, CancellingThePickerWithdrawsTheEarlierChoice) {
  const QString stored = makePicture("antigo.ico", 32, 32, Qt::red);
  storeAppearance(kDefaultColor, stored, QString());
  const QString chosen = makePicture("escolhido.ico", 48, 48, Qt::blue);
  ui.files = {chosen, QString()};
  AppearanceDialog w;
  w.show();
  click(w, "SpeedButton3");
  const QImage shown = image(w, "Image1")->image();
  EXPECT_EQ(shown.size(), QSize(48, 48));
  click(w, "SpeedButton3");  // cancelled
  EXPECT_EQ(w.iconFile(), QString());
  EXPECT_EQ(image(w, "Image1")->image(), shown) << "the preview keeps what it showed";
  click(w, "SpeedButton1");
  reopenModule();
  EXPECT_EQ(module->localSettings().icon(), base64Of(stored)) << "the stored icon is kept";
}

TEST_F(ViewConfigTest, PictureThatCannotBeLoadedIsReportedButStillStored) {
  // A PNG under an icon's name, and plain garbage under a PNG's name.
  const QString fakeIcon = dir.filePath("falso.ico");
  ASSERT_TRUE(picture(8, 8, Qt::red).save(fakeIcon, "PNG"));
  const QString garbage = dir.filePath("lixo.png");
  {
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture at all");
  }
  ui.files = {fakeIcon, garbage};
  AppearanceDialog w;
  w.show();
  click(w, "SpeedButton3");
  click(w, "SpeedButton4");
  ASSERT_EQ(ui.errors.size(), 2u);
  EXPECT_TRUE(ui.errors[0].contains("falso.ico")) << ui.errors[0].toStdString();
  EXPECT_TRUE(ui.errors[1].contains("lixo.png")) << ui.errors[1].toStdString();
  EXPECT_TRUE(image(w, "Image1")->image().isNull());
  click(w, "SpeedButton1");
  EXPECT_EQ(w.result(), QDialog::Accepted);
  EXPECT_EQ(module->localSettings().icon(), base64Of(fakeIcon));
  EXPECT_EQ(module->localSettings().logo(), base64Of(garbage));
}

TEST_F(ViewConfigTest, ChosenFileGoneBeforeConfirmingRemovesThePicture) {
  const QString stored = makePicture("ficou.png", 20, 20);
  storeAppearance(kDefaultColor, QString(), stored);
  const QString chosen = makePicture("some.png", 20, 20);
  ui.files = {chosen};
  AppearanceDialog w;
  w.show();
  click(w, "SpeedButton4");
  ASSERT_TRUE(QFile::remove(chosen));
  click(w, "SpeedButton1");
  reopenModule();
  EXPECT_EQ(module->localSettings().logo(), QString());
}

TEST_F(ViewConfigTest, StoreFailureKeepsTheWindowOpen) {
  ui.colors = {QColor(Qt::yellow)};
  AppearanceDialog w;
  w.show();
  click(w, "SpeedButton2");
  {
    SqliteDatabase db(QString::fromLatin1(LocalSettings::kSettingsFile), QByteArray(build::kDbPassword));
    db.exec(QStringLiteral("DROP TABLE partner"));
  }
  click(w, "SpeedButton1");
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_TRUE(w.isVisible());
  EXPECT_NE(w.result(), QDialog::Accepted);
  // Already set in memory.
  EXPECT_EQ(module->localSettings().color(), 0x0000FFFFu);
}

TEST_F(ViewConfigTest, ExecuteAnswersWhetherConfirmed) {
  QWidget owner;
  testsupport::closeNextModal([](QWidget*) {});
  EXPECT_FALSE(AppearanceDialog::Execute(&owner));
  QTimer::singleShot(0, [] {
    if (auto* w = qobject_cast<AppearanceDialog*>(QApplication::activeModalWidget())) w->SpeedButton1Click();
  });
  EXPECT_TRUE(AppearanceDialog::Execute(&owner));
}

TEST_F(ViewConfigTest, Screenshots) {
  const QString icon = makePicture("tela.ico", 80, 80, Qt::darkCyan);
  const QString logo = makePicture("tela.png", 300, 200, Qt::darkMagenta);
  for (auto [color, name] : {std::pair{kDefaultColor, "view_config_default"}, {0x00F0FBFFu, "view_config_light"}}) {
    storeAppearance(color, icon, logo);
    AppearanceDialog w;
    w.show();
    EXPECT_TRUE(testsupport::saveScreenshot(&w, QString::fromLatin1(name)));
  }
}

}  // namespace
