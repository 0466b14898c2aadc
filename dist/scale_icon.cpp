// impresso-scale-icon: writes the program's icon at the sizes the desktop's icon theme asks for.
// A build-time tool of the package; it is not installed.
//   impresso-scale-icon SOURCE.png SIZE OUT.png
#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdio>

int main(int argc, char* argv[]) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: impresso-scale-icon SOURCE.png SIZE OUT.png\n");
    return 2;
  }
  const QImage source(QString::fromLocal8Bit(argv[1]));
  if (source.isNull()) {
    std::fprintf(stderr, "impresso-scale-icon: cannot read %s\n", argv[1]);
    return 1;
  }
  bool ok = false;
  const int size = QString::fromLocal8Bit(argv[2]).toInt(&ok);
  if (!ok || size < 1) {
    std::fprintf(stderr, "impresso-scale-icon: bad size %s\n", argv[2]);
    return 2;
  }
  // Centred on a transparent square: the theme's folder name promises SIZE x SIZE whatever the
  // source's shape.
  const QImage scaled = source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QImage icon(size, size, QImage::Format_ARGB32);
  icon.fill(Qt::transparent);
  QPainter painter(&icon);
  painter.drawImage((size - scaled.width()) / 2, (size - scaled.height()) / 2, scaled);
  painter.end();
  if (!icon.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
    std::fprintf(stderr, "impresso-scale-icon: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
