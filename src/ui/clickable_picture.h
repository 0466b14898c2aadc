#pragma once
// A picture that acts as a button: a click while it is enabled emits clicked(); a double click is
// one click.
#include <QLabel>

namespace impresso {

class ClickablePicture : public QLabel {
  Q_OBJECT
 public:
  explicit ClickablePicture(QWidget* parent = nullptr);

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  bool m_pressed = false;
};

}  // namespace impresso
