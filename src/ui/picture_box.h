#pragma once
// A picture control: shows its picture centred, shrinking a larger one to fit while keeping its
// proportions (a smaller one keeps its size).
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

namespace impresso {

class PictureBox : public QWidget {
  Q_OBJECT
 public:
  explicit PictureBox(QWidget* parent = nullptr);

  // Loads a picture file, decoded by the kind its extension names; throws Error when the file is
  // missing, damaged or of another kind.
  void loadFromFile(const QString& fileName);
  void setImage(const QImage& image);
  const QImage& image() const { return m_image; }
  void clear();

  // Where the picture is drawn inside the control (empty without a picture).
  QRect pictureRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage m_image;
};

// Reads a picture file as its extension says (".ico", ".png", ...); throws Error on failure.
QImage loadPictureFile(const QString& fileName);

}  // namespace impresso
