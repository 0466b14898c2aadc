#pragma once
// The objects of a report template: pages, data bands and memos. Sizes on a page are in object
// units of 1/96 inch (kUnitsPerMm per millimetre); page sizes and margins are in millimetres.
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

#include "reports/report_data.h"

namespace impresso {

inline constexpr double kUnitsPerMm = 96.0 / 25.4;

class ReportObject {
 public:
  enum class Kind { Page, DataBand, Memo };
  virtual ~ReportObject();
  ReportObject(const ReportObject&) = delete;
  ReportObject& operator=(const ReportObject&) = delete;

  Kind kind() const { return m_kind; }
  // The kind's name as templates write it ("Page", "DataBand", "Memo").
  QString kindName() const;
  const QString& name() const { return m_name; }
  void setName(const QString& name) { m_name = name; }
  ReportObject* parent() const { return m_parent; }
  const std::vector<std::unique_ptr<ReportObject>>& children() const { return m_children; }
  ReportObject* addChild(std::unique_ptr<ReportObject> child);
  // This object or the first descendant (depth first) with the name, letter case ignored.
  ReportObject* findObject(const QString& name);

 protected:
  explicit ReportObject(Kind kind) : m_kind(kind) {}

 private:
  Kind m_kind;
  QString m_name;
  ReportObject* m_parent = nullptr;
  std::vector<std::unique_ptr<ReportObject>> m_children;
};

class ReportPage : public ReportObject {
 public:
  ReportPage() : ReportObject(Kind::Page) {}
  double paperWidth() const { return m_paperWidth; }
  void setPaperWidth(double mm) { m_paperWidth = mm; }
  // 0 fits the page to its content (roll paper): one page, as tall as what it holds.
  double paperHeight() const { return m_paperHeight; }
  void setPaperHeight(double mm) { m_paperHeight = mm; }
  bool autoHeight() const { return m_paperHeight <= 0; }
  double leftMargin() const { return m_leftMargin; }
  void setLeftMargin(double mm) { m_leftMargin = mm; }
  double topMargin() const { return m_topMargin; }
  void setTopMargin(double mm) { m_topMargin = mm; }
  double rightMargin() const { return m_rightMargin; }
  void setRightMargin(double mm) { m_rightMargin = mm; }
  double bottomMargin() const { return m_bottomMargin; }
  void setBottomMargin(double mm) { m_bottomMargin = mm; }

 private:
  double m_paperWidth = 80;
  double m_paperHeight = 0;
  double m_leftMargin = 0, m_topMargin = 0, m_rightMargin = 0, m_bottomMargin = 0;
};

// An object with a position and a size in object units.
class ReportComponent : public ReportObject {
 public:
  double left() const { return m_left; }
  void setLeft(double v) { m_left = v; }
  double top() const { return m_top; }
  void setTop(double v) { m_top = v; }
  double width() const { return m_width; }
  void setWidth(double v) { m_width = v; }
  double height() const { return m_height; }
  void setHeight(double v) { m_height = v; }
  // True: the height follows the content (and may shrink); false: it only grows.
  bool stretch() const { return m_stretch; }
  void setStretch(bool v) { m_stretch = v; }

 protected:
  explicit ReportComponent(Kind kind) : ReportObject(kind) {}

 private:
  double m_left = 0, m_top = 0, m_width = 0, m_height = 0;
  bool m_stretch = true;
};

// Prints its memos once per row of its data set (once when it has none).
class DataBand : public ReportComponent {
 public:
  DataBand() : ReportComponent(Kind::DataBand) {}
  ReportDataSet* dataSet() const { return m_dataSet; }
  void setDataSet(ReportDataSet* dataSet) { m_dataSet = dataSet; }
  // The template's data set, by user name; used while no adaptor is set directly.
  const QString& dataSetName() const { return m_dataSetName; }
  void setDataSetName(const QString& name) { m_dataSetName = name; }

 private:
  QPointer<ReportDataSet> m_dataSet;
  QString m_dataSetName;
};

// Text with [expressions]. Long lines wrap at the memo's width, never get cut. With boldTags,
// "<b>" and "</b>" switch bold on and off (nesting counts); every other character prints as it
// stands.
class ReportMemo : public ReportComponent {
 public:
  ReportMemo() : ReportComponent(Kind::Memo) {}
  const QString& text() const { return m_text; }
  void setText(const QString& text) { m_text = text; }
  const QString& fontFamily() const { return m_fontFamily; }
  void setFontFamily(const QString& family) { m_fontFamily = family; }
  double fontSize() const { return m_fontSize; }
  void setFontSize(double points) { m_fontSize = points; }
  bool boldTags() const { return m_boldTags; }
  void setBoldTags(bool v) { m_boldTags = v; }

 private:
  QString m_text;
  QString m_fontFamily = QStringLiteral("DejaVu Sans Mono");
  double m_fontSize = 8;
  bool m_boldTags = true;
};

// The object as T, or nullptr when it is of another kind.
template <class T>
T* reportObjectCast(ReportObject* object) {
  return dynamic_cast<T*>(object);
}

}  // namespace impresso
