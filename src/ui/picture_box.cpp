/*
 * Loads picture files with the decoder their extension names and draws the held image centred in
 * the control, shrinking a larger one while keeping its proportions. Loading and clearing both go
 * through setImage, which stores the image and schedules a repaint; pictureRect gives the drawn
 * area to painting and to callers.
 */
#include "ui/picture_box.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include "common/error.h"

namespace impresso {

QImage loadPictureFile(const QString& fileName) {
  // Lower-cased, so "Logo.PNG" asks for the "png" decoder.
  const QByteArray kind = QFileInfo(fileName).suffix().toLower().toLatin1();
  QImageReader reader(fileName, kind);
  // The extension decides the decoder, so a file that is not what its name says is refused.
  reader.setAutoDetectImageFormat(false);
  QImage image = reader.read();
  if (image.isNull())
    throw Error(
        QStringLiteral("Não foi possível carregar a imagem \"%1\": %2").arg(fileName, reader.errorString()));
  return image;
}

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

void PictureBox::loadFromFile(const QString& fileName) { setImage(loadPictureFile(fileName)); }

void PictureBox::setImage(const QImage& image) {
  m_image = image;
  update();
}

void PictureBox::clear() { setImage(QImage()); }

QRect PictureBox::pictureRect() const {
  if (m_image.isNull()) return {};
  QSize size = m_image.size();
  // A 400x200 image in a 100x100 control becomes 100x50, placed at (0,25).
  if (size.width() > width() || size.height() > height()) size.scale(this->size(), Qt::KeepAspectRatio);
  return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void PictureBox::paintEvent(QPaintEvent*) {
  if (m_image.isNull()) return;
  QPainter painter(this);
  // Smooths the picture when it is shrunk.
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(pictureRect(), m_image);
}

}  // namespace impresso
