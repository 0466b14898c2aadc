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

class TReportObject {
 public:
  enum class Kind { Page, DataBand, Memo };
  virtual ~TReportObject();
  TReportObject(const TReportObject&) = delete;
  TReportObject& operator=(const TReportObject&) = delete;

  Kind kind() const { return kind_; }
  // The kind's name as templates write it ("Page", "DataBand", "Memo").
  QString kindName() const;
  const QString& name() const { return name_; }
  void setName(const QString& name) { name_ = name; }
  TReportObject* parent() const { return parent_; }
  const std::vector<std::unique_ptr<TReportObject>>& children() const { return children_; }
  TReportObject* addChild(std::unique_ptr<TReportObject> child);
  // This object or the first descendant (depth first) with the name, letter case ignored.
  TReportObject* findObject(const QString& name);

 protected:
  explicit TReportObject(Kind kind) : kind_(kind) {}

 private:
  Kind kind_;
  QString name_;
  TReportObject* parent_ = nullptr;
  std::vector<std::unique_ptr<TReportObject>> children_;
};

class TReportPage : public TReportObject {
 public:
  TReportPage() : TReportObject(Kind::Page) {}
  double paperWidth() const { return paperWidth_; }
  void setPaperWidth(double mm) { paperWidth_ = mm; }
  // 0 fits the page to its content (roll paper): one page, as tall as what it holds.
  double paperHeight() const { return paperHeight_; }
  void setPaperHeight(double mm) { paperHeight_ = mm; }
  bool autoHeight() const { return paperHeight_ <= 0; }
  double leftMargin() const { return leftMargin_; }
  void setLeftMargin(double mm) { leftMargin_ = mm; }
  double topMargin() const { return topMargin_; }
  void setTopMargin(double mm) { topMargin_ = mm; }
  double rightMargin() const { return rightMargin_; }
  void setRightMargin(double mm) { rightMargin_ = mm; }
  double bottomMargin() const { return bottomMargin_; }
  void setBottomMargin(double mm) { bottomMargin_ = mm; }

 private:
  double paperWidth_ = 80;
  double paperHeight_ = 0;
  double leftMargin_ = 0, topMargin_ = 0, rightMargin_ = 0, bottomMargin_ = 0;
};

// An object with a position and a size in object units.
class TReportComponent : public TReportObject {
 public:
  double left() const { return left_; }
  void setLeft(double v) { left_ = v; }
  double top() const { return top_; }
  void setTop(double v) { top_ = v; }
  double width() const { return width_; }
  void setWidth(double v) { width_ = v; }
  double height() const { return height_; }
  void setHeight(double v) { height_ = v; }
  // True: the height follows the content (and may shrink); false: it only grows.
  bool stretch() const { return stretch_; }
  void setStretch(bool v) { stretch_ = v; }

 protected:
  explicit TReportComponent(Kind kind) : TReportObject(kind) {}

 private:
  double left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool stretch_ = true;
};

// Prints its memos once per row of its data set (once when it has none).
class TDataBand : public TReportComponent {
 public:
  TDataBand() : TReportComponent(Kind::DataBand) {}
  TReportDataSet* dataSet() const { return dataSet_; }
  void setDataSet(TReportDataSet* dataSet) { dataSet_ = dataSet; }
  // The template's data set, by user name; used while no adaptor is set directly.
  const QString& dataSetName() const { return dataSetName_; }
  void setDataSetName(const QString& name) { dataSetName_ = name; }

 private:
  QPointer<TReportDataSet> dataSet_;
  QString dataSetName_;
};

// Text with [expressions]. Long lines wrap at the memo's width, never get cut. With boldTags,
// "<b>" and "</b>" switch bold on and off (nesting counts); every other character prints as it
// stands.
class TMemo : public TReportComponent {
 public:
  TMemo() : TReportComponent(Kind::Memo) {}
  const QString& text() const { return text_; }
  void setText(const QString& text) { text_ = text; }
  const QString& fontFamily() const { return fontFamily_; }
  void setFontFamily(const QString& family) { fontFamily_ = family; }
  double fontSize() const { return fontSize_; }
  void setFontSize(double points) { fontSize_ = points; }
  bool boldTags() const { return boldTags_; }
  void setBoldTags(bool v) { boldTags_ = v; }

 private:
  QString text_;
  QString fontFamily_ = QStringLiteral("DejaVu Sans Mono");
  double fontSize_ = 8;
  bool boldTags_ = true;
};

// The object as T, or nullptr when it is of another kind.
template <class T>
T* reportObjectCast(TReportObject* object) {
  return dynamic_cast<T*>(object);
}

}  // namespace impresso
