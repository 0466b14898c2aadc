// The appearance window against the real local settings database; pickers and the colour chooser
// answered by the test. Also the colour value conversions every window uses.
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPushButton>

#include "build_config.h"
#include "db/sqlite_database.h"
#include "settings/base64_file.h"
#include "settings/local_settings.h"
#include "ui/appearance_dialog.h"
#include "ui/caption_contrast.h"
#include "ui/picture_box.h"
#include "ui/window_colors.h"
#include "ui/window_test_support.h"

using namespace impresso;

namespace {

// Each case is checked both ways, value to colour and colour back to value. The low byte is red,
// the next green and the third blue, so 16732811 (0x00FF528B) gives red 0x8B = 139, green 0x52 =
// 82 and blue 0xFF = 255.
TEST(WindowColors, ValuesHoldRedInTheLowestByte) {
  struct Case {
    quint32 value;
    QColor color;
  };
  const Case cases[] = {
      {16732811, QColor(139, 82, 255)},  // the default
      {0x00000000, QColor(0, 0, 0)},    {0x000000FF, QColor(255, 0, 0)},     {0x0000FF00, QColor(0, 255, 0)},
      {0x00FF0000, QColor(0, 0, 255)},  {0x00F0FBFF, QColor(255, 251, 240)},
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

TEST(WindowColors, TextStaysReadable) {
  // readableTextColor picks white or black for the captions, and the default colour must take
  // white.
  EXPECT_EQ(readableTextColor(colorFromValue(kDefaultColor)), QColor(Qt::white));
  for (quint32 dark : {0x00000000u, 0x00800000u, 0x00000080u, 0x00808000u})
    EXPECT_EQ(readableTextColor(colorFromValue(dark)), QColor(Qt::white)) << dark;
  for (quint32 light : {0x00FFFFFFu, 0x0000FFFFu, 0x00C0C0C0u, 0x00F0FBFFu, 0x0000FF00u})
    EXPECT_EQ(readableTextColor(colorFromValue(light)), QColor(Qt::black)) << light;
  // Whatever the colour, the text reaches 4.5:1 (WCAG, body text), except just past the point where
  // black and white contrast alike (0.18), where the design colour lies and white is kept.
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 15)
      for (int b = 0; b < 256; b += 15) {
        // Each channel steps by 15 from 0 to 255, giving 18 values, so 18 × 18 × 18 = 5832
        // backgrounds are measured.
        const QColor background(r, g, b);
        const double luminance = testsupport::relativeLuminance(background);
        // Black and white contrast alike where (L + 0.05)² = 1.05 × 0.05, at L ≈ 0.179, where both
        // give about 4.58:1. White on L = 0.2 reaches only 1.05 / 0.25 = 4.2:1, so the band up to
        // 0.2 is held to 4.2 rather than 4.5.
        const double least = luminance > 0.179 && luminance < 0.2 ? 4.2 : 4.5;
        EXPECT_GE(testsupport::contrastRatio(readableTextColor(background), background), least)
            << background.name().toStdString();
      }
}

// Builds a w × h picture of the given colour with its top-left quarter painted white, so the
// picture is not a single colour.
QImage picture(int w, int h, QColor color) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(color);
  QPainter p(&img);
  p.fillRect(0, 0, w / 2, h / 2, Qt::white);
  return img;
}

class AppearanceDialogTest : public testsupport::WindowTest {
 protected:
  // Writes a picture file of the kind its name says and returns its full name.
  QString makePicture(const QString& name, int w, int h, QColor color = Qt::darkGreen) {
    const QString path = dir.filePath(name);
    // QImage::save picks the format from the suffix, so a name ending in .ico is written as an
    // icon and one ending in .png as a PNG. EXPECT rather than ASSERT lets the test go on and
    // report.
    EXPECT_TRUE(picture(w, h, color).save(path)) << name.toStdString();
    return path;
  }
  static QByteArray bytes(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
  }
  // Stored icons and logos are compared as this text: the base64 of the file's own bytes, not of a
  // decoded image.
  static QString base64Of(const QString& path) { return QString::fromLatin1(bytes(path).toBase64()); }
  static PictureBox* image(QWidget& w, const char* name) {
    return w.findChild<PictureBox*>(QLatin1String(name));
  }
  static void click(QWidget& w, const char* name) { w.findChild<QPushButton*>(QLatin1String(name))->click(); }
  // Stores an appearance as an earlier run would have.
  void storeAppearance(quint32 color, const QString& iconFile, const QString& logoFile) {
    localSettings->setColor(color);
    // An empty file name stores an empty string instead of reading a file.
    localSettings->setIcon(iconFile.isEmpty() ? QString() : fileToBase64(iconFile));
    localSettings->setLogo(logoFile.isEmpty() ? QString() : fileToBase64(logoFile));
    localSettings->saveAppearance();
    // Reopening makes the dialog under test read the appearance back from the database rather than
    // from memory.
    reopenService();
  }
  static qint64 partnerRows() {
    // Opens the settings file on its own connection with the build's password and counts the rows
    // of the partner table, which is where these tests find the appearance row.
    SqliteDatabase db(QString::fromLatin1(LocalSettings::kSettingsFile), QByteArray(build::kDbPassword));
    return db.query(QStringLiteral("select count(0) as n from partner"))->integer(QStringLiteral("n"));
  }
};

TEST_F(AppearanceDialogTest, ShowsItsButtonsAndTheStoredPictures) {
  const QString icon = makePicture("guarda.ico", 64, 64);
  const QString logo = makePicture("marca.png", 300, 150);
  // 0x00800000 sets only the blue byte, to 0x80, which is why the window is expected at (0, 0,
  // 128).
  storeAppearance(0x00800000, icon, logo);

  AppearanceDialog w(*localSettings);
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Configurações"));
  EXPECT_EQ(w.size(), QSize(319, 438));
  w.show();
  EXPECT_EQ(w.palette().color(QPalette::Window), QColor(0, 0, 128));
  // Shown from the files written out of the stored text, byte for byte.
  EXPECT_EQ(bytes(dir.filePath("ico.ico")), bytes(icon));
  EXPECT_EQ(bytes(dir.filePath("applogo.png")), bytes(logo));
  EXPECT_FALSE(image(w, "iconPreview")->image().isNull());
  EXPECT_EQ(image(w, "logoPreview")->image().size(), QSize(300, 150));

  // The buttons sit at x = 10 and are 299 wide and 43 high. Their tops lie 48 apart, leaving a 5
  // pixel gap, and none of them takes keyboard focus.
  const struct {
    const char* name;
    const char* caption;
    int top;
  } buttons[] = {{"iconButton", "Icone App .ico (80x80 px)", 246},
                 {"logoButton", "Logo marca .png (210x210 px)", 294},
                 {"colorButton", "cor", 342},
                 {"confirmButton", "confirmar", 390}};
  for (const auto& b : buttons) {
    auto* button = w.findChild<QPushButton*>(QLatin1String(b.name));
    ASSERT_NE(button, nullptr) << b.name;
    EXPECT_EQ(button->text(), QLatin1String(b.caption));
    EXPECT_EQ(button->geometry(), QRect(10, b.top, 299, 43)) << b.name;
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
  }
  // Both previews fill the top 240 pixels: the icon runs from x 0 to 73 and the logo from 73 to
  // 313.
  EXPECT_EQ(image(w, "iconPreview")->geometry(), QRect(0, 0, 73, 240));
  EXPECT_EQ(image(w, "logoPreview")->geometry(), QRect(73, 0, 240, 240));
  EXPECT_TRUE(ui.errors.empty());
}

TEST_F(AppearanceDialogTest, NothingStoredLeavesThePicturesBlankAndWritesNoFile) {
  AppearanceDialog w(*localSettings);
  w.show();
  EXPECT_TRUE(image(w, "iconPreview")->image().isNull());
  EXPECT_TRUE(image(w, "logoPreview")->image().isNull());
  EXPECT_FALSE(QFile::exists(dir.filePath("ico.ico")));
  EXPECT_FALSE(QFile::exists(dir.filePath("applogo.png")));
  // (139, 82, 255) is kDefaultColor unpacked, as in the first case of the colour table.
  EXPECT_EQ(w.palette().color(QPalette::Window), QColor(139, 82, 255));
}

TEST_F(AppearanceDialogTest, PreviewsShrinkProportionallyAndCentre) {
  AppearanceDialog w(*localSettings);
  w.show();
  PictureBox* logo = image(w, "logoPreview");  // 240 x 240
  PictureBox* icon = image(w, "iconPreview");  // 73 x 240
  logo->setImage(picture(480, 240, Qt::red));
  // The 480 × 240 picture is halved to fit the 240 wide box, giving 240 × 120, and centred
  // vertically at (240 − 120) / 2 = 60.
  EXPECT_EQ(logo->pictureRect(), QRect(0, 60, 240, 120));
  logo->setImage(picture(100, 400, Qt::red));
  // 100 × 400 scales by 240 / 400 = 0.6 to 60 × 240 and is centred across at (240 − 60) / 2 = 90.
  EXPECT_EQ(logo->pictureRect(), QRect(90, 0, 60, 240));
  logo->setImage(picture(50, 30, Qt::red));  // smaller: kept as it is, centred
  // The picture is not enlarged, and is placed at (240 − 50) / 2 = 95 and (240 − 30) / 2 = 105.
  EXPECT_EQ(logo->pictureRect(), QRect(95, 105, 50, 30));
  icon->setImage(picture(80, 80, Qt::red));
  // In the 73 × 240 icon box, the 80 × 80 icon scales to 73 × 73; (240 − 73) / 2 = 83.5 gives a
  // top of 83.
  EXPECT_EQ(icon->pictureRect(), QRect(0, 83, 73, 73));
}

TEST_F(AppearanceDialogTest, ConfirmingWithoutChangeStoresTheCurrentAppearance) {
  // No appearance row yet: one is inserted.
  ASSERT_EQ(partnerRows(), 0);
  AppearanceDialog w(*localSettings);
  w.show();
  click(w, "confirmButton");
  EXPECT_EQ(w.result(), QDialog::Accepted);
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(ui.errors.empty());
  // There is exactly one row after the first confirm. The count at the end of this test stays at
  // one, so a later confirm updates the stored appearance instead of adding a row.
  EXPECT_EQ(partnerRows(), 1);
  // The values checked below come back from the database, not from memory.
  reopenService();
  EXPECT_EQ(localSettings->color(), kDefaultColor);
  EXPECT_EQ(localSettings->icon(), QString());
  EXPECT_EQ(localSettings->logo(), QString());

  // With a stored appearance, icon and logo stay as they were.
  const QString icon = makePicture("a.ico", 32, 32);
  const QString logo = makePicture("a.png", 20, 20);
  storeAppearance(0x0000FFFF, icon, logo);
  AppearanceDialog again(*localSettings);
  again.show();
  click(again, "confirmButton");
  reopenService();
  EXPECT_EQ(localSettings->color(), 0x0000FFFFu);
  EXPECT_EQ(localSettings->icon(), base64Of(icon));
  EXPECT_EQ(localSettings->logo(), base64Of(logo));
  EXPECT_EQ(partnerRows(), 1);
}

TEST_F(AppearanceDialogTest, ColourAloneChangesOnlyTheColour) {
  const QString icon = makePicture("b.ico", 16, 16);
  const QString logo = makePicture("b.png", 40, 40);
  storeAppearance(kDefaultColor, icon, logo);
  ui.colors = {QColor(10, 200, 30)};
  AppearanceDialog w(*localSettings);
  w.show();
  click(w, "colorButton");
  ASSERT_EQ(ui.colorStarts.size(), 1u);
  EXPECT_EQ(ui.colorStarts[0], QColor(Qt::black)) << "the chooser is not given the current colour";
  // Previewed at once; nothing stored yet.
  EXPECT_EQ(w.palette().color(QPalette::Window), QColor(10, 200, 30));
  // The choice is only previewed: the settings keep the stored colour until confirm.
  EXPECT_EQ(localSettings->color(), kDefaultColor);

  click(w, "confirmButton");
  // (10, 200, 30) packs with red 0x0A in the low byte, green 0xC8 next and blue 0x1E above, giving
  // 0x001EC80A.
  EXPECT_EQ(localSettings->color(), 0x001EC80Au);
  reopenService();
  EXPECT_EQ(localSettings->color(), 0x001EC80Au);
  EXPECT_EQ(localSettings->icon(), base64Of(icon));
  EXPECT_EQ(localSettings->logo(), base64Of(logo));
}

TEST_F(AppearanceDialogTest, ColourChooserReopensOnTheLastChoiceAndCancelChangesNothing) {
  // std::nullopt answers the second chooser as a cancel.
  ui.colors = {QColor(1, 2, 3), std::nullopt};
  AppearanceDialog w(*localSettings);
  w.show();
  click(w, "colorButton");
  click(w, "colorButton");  // cancelled
  ASSERT_EQ(ui.colorStarts.size(), 2u);
  EXPECT_EQ(ui.colorStarts[1], QColor(1, 2, 3));
  // The cancel leaves the first choice in force, with (1, 2, 3) packed as 0x00030201, both in the
  // value and on screen.
  EXPECT_EQ(w.colorValue(), 0x00030201u);
  EXPECT_EQ(w.palette().color(QPalette::Window), QColor(1, 2, 3));
}

TEST_F(AppearanceDialogTest, IconAndLogoAreStoredByteForByte) {
  const QString icon = makePicture("novo.ico", 80, 80);
  const QString logo = makePicture("novo.png", 210, 210, Qt::blue);
  // The queued names answer the pickers in the order they open: the icon picker first, then the
  // logo picker.
  ui.files = {icon, logo};
  AppearanceDialog w(*localSettings);
  w.show();
  click(w, "iconButton");
  click(w, "logoButton");
  // Each picker's filter is recorded in the order the pickers were asked.
  EXPECT_EQ(ui.filters, (std::vector<QString>{"Icons (*.ico)", "Imagens (*.png)"}));
  EXPECT_FALSE(image(w, "iconPreview")->image().isNull());
  EXPECT_EQ(image(w, "logoPreview")->image().size(), QSize(210, 210));
  click(w, "confirmButton");
  EXPECT_EQ(w.result(), QDialog::Accepted);
  reopenService();
  EXPECT_EQ(localSettings->icon(), base64Of(icon));
  EXPECT_EQ(localSettings->logo(), base64Of(logo));
  // Decoding the stored text gives the file's exact bytes, so the picture is stored as read from
  // disk, not re-encoded from the preview.
  EXPECT_EQ(QByteArray::fromBase64(localSettings->logo().toLatin1()), bytes(logo));
}

TEST_F(AppearanceDialogTest, CancellingThePickerWithdrawsTheEarlierChoice) {
  const QString stored = makePicture("antigo.ico", 32, 32, Qt::red);
  storeAppearance(kDefaultColor, stored, QString());
  const QString chosen = makePicture("escolhido.ico", 48, 48, Qt::blue);
  // The empty name answers the second icon picker as a cancel.
  ui.files = {chosen, QString()};
  AppearanceDialog w(*localSettings);
  w.show();
  click(w, "iconButton");
  const QImage shown = image(w, "iconPreview")->image();
  EXPECT_EQ(shown.size(), QSize(48, 48));
  click(w, "iconButton");  // cancelled
  // The cancel drops the first choice altogether, and with no chosen file, confirming keeps what
  // was stored.
  EXPECT_EQ(w.iconFile(), QString());
  EXPECT_EQ(image(w, "iconPreview")->image(), shown) << "the preview keeps what it showed";
  click(w, "confirmButton");
  reopenService();
  EXPECT_EQ(localSettings->icon(), base64Of(stored)) << "the stored icon is kept";
}

TEST_F(AppearanceDialogTest, PictureThatCannotBeLoadedIsReportedAndNotStored) {
  const QString storedIcon = makePicture("guarda.ico", 32, 32);
  const QString storedLogo = makePicture("guarda.png", 20, 20);
  storeAppearance(kDefaultColor, storedIcon, storedLogo);
  // A PNG under an icon's name, and plain garbage under a PNG's name.
  const QString fakeIcon = dir.filePath("falso.ico");
  // The explicit "PNG" format means the .ico suffix does not decide the content. The dialog
  // reports this file by name.
  ASSERT_TRUE(picture(8, 8, Qt::red).save(fakeIcon, "PNG"));
  const QString garbage = dir.filePath("lixo.png");
  {
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // These bytes are not a picture in any format, written under a .png name.
    f.write("not a picture at all");
  }
  ui.files = {fakeIcon, garbage};
  AppearanceDialog w(*localSettings);
  w.show();
  click(w, "iconButton");
  click(w, "logoButton");
  // There is one error per rejected file, in the order the pickers were used, each naming its
  // file.
  ASSERT_EQ(ui.errors.size(), 2u);
  EXPECT_TRUE(ui.errors[0].contains("falso.ico")) << ui.errors[0].toStdString();
  EXPECT_TRUE(ui.errors[1].contains("lixo.png")) << ui.errors[1].toStdString();
  click(w, "confirmButton");
  // The rejected picks leave confirm free to succeed, keeping the stored pictures.
  EXPECT_EQ(w.result(), QDialog::Accepted);
  reopenService();
  EXPECT_EQ(localSettings->icon(), base64Of(storedIcon));
  EXPECT_EQ(localSettings->logo(), base64Of(storedLogo));
}

TEST_F(AppearanceDialogTest, PictureDamagedAfterChoosingIsReportedAndNotStored) {
  const QString stored = makePicture("guarda.png", 20, 20);
  storeAppearance(kDefaultColor, QString(), stored);
  const QString chosen = makePicture("nova.png", 30, 30);
  ui.files = {chosen};
  AppearanceDialog w(*localSettings);
  w.show();
  // The chosen file is read again on confirm, so what happens to it after the pick decides the
  // outcome.
  click(w, "logoButton");
  {
    QFile f(chosen);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Truncating the file and writing text into it leaves a file under the PNG name that no longer
    // loads.
    f.write("cut short");
  }
  click(w, "confirmButton");
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_TRUE(ui.errors[0].contains("nova.png")) << ui.errors[0].toStdString();
  // Unlike a pick rejected at once, a file that fails at confirm stops the confirm, so there is no
  // Accepted result.
  EXPECT_NE(w.result(), QDialog::Accepted);
  reopenService();
  EXPECT_EQ(localSettings->logo(), base64Of(stored));
}

TEST_F(AppearanceDialogTest, ChosenFileGoneBeforeConfirmingRemovesThePicture) {
  const QString stored = makePicture("ficou.png", 20, 20);
  storeAppearance(kDefaultColor, QString(), stored);
  const QString chosen = makePicture("some.png", 20, 20);
  ui.files = {chosen};
  AppearanceDialog w(*localSettings);
  w.show();
  click(w, "logoButton");
  // Removing the chosen file before confirm, unlike damaging it, ends with the logo stored empty.
  ASSERT_TRUE(QFile::remove(chosen));
  click(w, "confirmButton");
  reopenService();
  EXPECT_EQ(localSettings->logo(), QString());
}

TEST_F(AppearanceDialogTest, StoreFailureKeepsTheWindowOpen) {
  // Qt::yellow is (255, 255, 0), which packs as 0x0000FFFF.
  ui.colors = {QColor(Qt::yellow)};
  AppearanceDialog w(*localSettings);
  w.show();
  click(w, "colorButton");
  {
    SqliteDatabase db(QString::fromLatin1(LocalSettings::kSettingsFile), QByteArray(build::kDbPassword));
    // Dropping the partner table on a separate connection makes the save fail while the service
    // still holds its own connection.
    db.exec(QStringLiteral("DROP TABLE partner"));
  }
  click(w, "confirmButton");
  ASSERT_EQ(ui.errors.size(), 1u);
  EXPECT_TRUE(w.isVisible());
  EXPECT_NE(w.result(), QDialog::Accepted);
  // Already set in memory.
  EXPECT_EQ(localSettings->color(), 0x0000FFFFu);
}

TEST_F(AppearanceDialogTest, EditAnswersWhetherConfirmed) {
  QWidget owner;
  // closeNextModal closes the next modal window without confirming it, so edit returns false.
  testsupport::closeNextModal([](QWidget*) {});
  EXPECT_FALSE(AppearanceDialog::edit(&owner, *localSettings));
  // The zero-delay timer fires only once edit's modal loop is running, and then confirms the
  // window being shown.
  QTimer::singleShot(0, [] {
    if (auto* w = qobject_cast<AppearanceDialog*>(QApplication::activeModalWidget())) w->confirm();
  });
  EXPECT_TRUE(AppearanceDialog::edit(&owner, *localSettings));
}

TEST_F(AppearanceDialogTest, Screenshots) {
  const QString icon = makePicture("tela.ico", 80, 80, Qt::darkCyan);
  const QString logo = makePicture("tela.png", 300, 200, Qt::darkMagenta);
  // Each colour is stored before its window is built. 0x00F0FBFF is the light (255, 251, 240) of
  // the colour table.
  for (auto [color, name] :
       {std::pair{kDefaultColor, "appearance_dialog_default"}, {0x00F0FBFFu, "appearance_dialog_light"}}) {
    storeAppearance(color, icon, logo);
    AppearanceDialog w(*localSettings);
    w.show();
    EXPECT_TRUE(testsupport::saveScreenshot(&w, QString::fromLatin1(name)));
  }
}

}  // namespace
