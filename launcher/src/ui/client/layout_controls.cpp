// Layouts: rows and columns (scrolling or not), a grid, tabs and a splitter.
// Each takes "children"; giving them again replaces them.
#include "ui/client/layout_controls.h"

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QJsonArray>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>

#include "ui/client/control.h"

namespace {

// What every container says when its "children" are not a list.
constexpr const char* kListOfControls = "a list of controls";

// "column" and "row": children laid out along one axis.
class ContainerControl : public Control {
 public:
  // outer is the widget the control stands for and box the one that holds the children. They are
  // the same widget unless the container scrolls.
  ContainerControl(ControlHost& host, const QString& type, const QString& id, QWidget* outer,
                   QWidget* box, QBoxLayout::Direction direction, int depth)
      : Control(host, type, id, outer),
        box_(box),
        layout_(new QBoxLayout(direction, box)),
        depth_(depth) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    crossAxis_ = direction == QBoxLayout::TopToBottom ? Qt::Horizontal : Qt::Vertical;
    // Rows centre their children across; columns let them fill the width.
    if (crossAxis_ == Qt::Vertical) {
      alignment_ = Qt::AlignVCenter;
    }
  }

 protected:
  // Alignment comes before children, so that new children in the same update are already placed
  // with it. A property that is absent leaves its setting as it was.
  void applyOwn(const QJsonObject& props) override {
    if (auto spacing = numberProp(props, "spacing")) {
      layout_->setSpacing(clampedInt(*spacing, 0, 1000));
    }
    if (auto padding = numberProp(props, "padding")) {
      const int margin = clampedInt(*padding, 0, 1000);
      layout_->setContentsMargins(margin, margin, margin, margin);
    }
    if (auto align = stringProp(props, "align")) {
      bool known = false;
      const Qt::Alignment alignment = alignmentFromName(*align, crossAxis_, &known);
      if (known) {
        alignment_ = alignment;
        // Children already placed need the new default too, except where they carry an alignment
        // of their own. The spacer that setChildren may append has no widget and is passed over.
        for (int i = 0; i < layout_->count(); ++i) {
          if (QWidget* child = layout_->itemAt(i)->widget()) {
            layout_->setAlignment(child, alignSelfOf(child).value_or(alignment_));
          }
        }
      } else {
        reportBadValue("align", "\"start\", \"center\", \"end\" or \"stretch\"");
      }
    }
    if (auto children = arrayProp(props, "children", kListOfControls)) {
      setChildren(*children);
    }
  }

 private:
  void setChildren(const QJsonArray& children) {
    // takeAt gives up the layout item but not its widget, so the two are disposed of separately.
    // The trailing spacer of an earlier call goes here as well.
    while (QLayoutItem* item = layout_->takeAt(0)) {
      if (QWidget* old = item->widget()) {
        host_.releaseControls(old);
        // Deletion waits for the event loop; until then a visible old child would still be drawn
        // in the box.
        old->hide();
        old->deleteLater();  // it may be inside a signal of its own
      }
      delete item;
    }
    for (const QJsonValue& description : children) {
      QWidget* child = host_.buildControl(description, box_, depth_ + 1);
      layout_->addWidget(child, expandOf(child), alignSelfOf(child).value_or(alignment_));
    }
    // Without an expanding child, a column keeps its children at the top
    // and a row at the start: buttons keep their natural width.
    bool anyExpands = false;
    for (int i = 0; i < layout_->count(); ++i) {
      anyExpands = anyExpands || layout_->stretch(i) > 0;
    }
    if (!anyExpands) {
      // The spacer has stretch 0 but can still grow, so it takes the spare room at the end.
      layout_->addStretch(0);
    }
  }

  QWidget* box_;
  QBoxLayout* layout_;
  int depth_;
  Qt::Orientation crossAxis_;
  // The default for children without their own alignment. A column starts with no flags, which
  // lets a child fill the width.
  Qt::Alignment alignment_;
};

Control* makeContainer(ControlHost& host, const QString& type, const QString& id, QWidget* parent,
                       int depth, bool scrolls) {
  const auto direction =
      type == QLatin1String("row") ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
  if (!scrolls) {
    auto* box = new QWidget(parent);
    return new ContainerControl(host, type, id, box, box, direction, depth);
  }
  auto* area = new QScrollArea(parent);
  // The area then resizes box to its viewport, so children can use the full width; otherwise box
  // would keep its own preferred size.
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  // Made without a parent because setWidget takes ownership of it.
  auto* box = new QWidget;
  area->setWidget(box);
  // Must follow setWidget, which turns background filling on for the widget it is given. With both
  // fills off, whatever lies behind the area shows through.
  box->setAutoFillBackground(false);
  area->viewport()->setAutoFillBackground(false);
  return new ContainerControl(host, type, id, area, box, direction, depth);
}

// Takes the old children out of the page (their ids are forgotten) and
// builds the new ones.
QList<QWidget*> replaceChildren(ControlHost& host, QList<QWidget*> old, const QJsonArray& children,
                                QWidget* parent, int depth) {
  for (QWidget* widget : old) {
    host.releaseControls(widget);
    widget->hide();
    widget->deleteLater();  // it may be inside a signal of its own
  }
  // The new widgets come back in the order of their descriptions; putting them into a layout, tab
  // or splitter is left to the caller.
  QList<QWidget*> built;
  for (const QJsonValue& description : children) {
    built.append(host.buildControl(description, parent, depth + 1));
  }
  return built;
}

// "grid": children placed row by row in "columns" columns; "stretch" gives
// each column's share of spare width.
class GridControl : public Control {
 public:
  GridControl(ControlHost& host, const QString& id, QWidget* parent, int depth)
      : Control(host, QStringLiteral("grid"), id, new QWidget(parent)),
        layout_(new QGridLayout(widget())),
        depth_(depth) {
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
  }

 protected:
  void applyOwn(const QJsonObject& props) override {
    if (auto spacing = numberProp(props, "spacing")) {
      layout_->setSpacing(clampedInt(*spacing, 0, 1000));
    }
    if (auto padding = numberProp(props, "padding")) {
      const int margin = clampedInt(*padding, 0, 1000);
      layout_->setContentsMargins(margin, margin, margin, margin);
    }
    // A new column count and new children both move cells, so placing waits until both have been
    // read and runs once.
    bool replace = false;
    if (auto columns = numberProp(props, "columns")) {
      // The lower limit of 1 also protects place(), which divides by columns_.
      columns_ = clampedInt(*columns, 1, 100);
      replace = true;
    }
    if (auto stretch = arrayProp(props, "stretch", "a list of numbers, one per column")) {
      stretch_ = *stretch;
    }
    if (auto children = arrayProp(props, "children", kListOfControls)) {
      children_ = replaceChildren(host_, children_, *children, widget(), depth_);
      replace = true;
    }
    if (replace) {
      place();
    }
    // Reading past the end of stretch_ gives an undefined value, which counts as 0: with 3 columns
    // and [2, 1], the third column gets no share.
    for (int column = 0; column < columns_; ++column) {
      layout_->setColumnStretch(column, clampedInt(stretch_.at(column).toDouble(0), 0, 1000));
    }
  }

 private:
  void place() {
    for (int i = 0; i < children_.size(); ++i) {
      // A child that is already in the grid has to leave its old cell first, or the layout would
      // hold it twice. For a new child this does nothing.
      layout_->removeWidget(children_[i]);
      // With 2 columns, child 4 goes to row 4 / 2 = 2 and column 4 % 2 = 0.
      layout_->addWidget(children_[i], i / columns_, i % columns_,
                         alignSelfOf(children_[i]).value_or(Qt::Alignment()));
    }
  }

  QGridLayout* layout_;
  int depth_;
  int columns_ = 2;
  QJsonArray stretch_;
  // Kept in the program's order, so that a change of "columns" alone can place the same widgets
  // again.
  QList<QWidget*> children_;
};

// "tabs": one page per child, titled by "labels"; "value" is the open tab's
// index, and choosing a tab sends "change" with it.
class TabsControl : public Control {
 public:
  TabsControl(ControlHost& host, const QString& id, QWidget* parent, int depth)
      : Control(host, QStringLiteral("tabs"), id, new QTabWidget(parent)),
        tabs_(static_cast<QTabWidget*>(widget())),
        depth_(depth) {
    tabs_->setDocumentMode(true);
    // Qt emits this signal for changes made by code as well as by the user; applying_ keeps the
    // program's own updates from coming back to it as events.
    QObject::connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
      if (!applying_) {
        sendEvent(QStringLiteral("change"), index);
      }
    });
  }

 protected:
  void applyOwn(const QJsonObject& props) override {
    // Set for the whole update, since removing and adding tabs can change the current index just
    // as setCurrentIndex does.
    applying_ = true;
    if (auto labels = arrayProp(props, "labels", "a list of texts, one per tab")) {
      labels_ = *labels;
    }
    if (auto children = arrayProp(props, "children", kListOfControls)) {
      QList<QWidget*> old;
      // removeTab does not delete the page, so each one is collected for replaceChildren to
      // release and delete.
      while (tabs_->count() > 0) {
        old.append(tabs_->widget(0));
        tabs_->removeTab(0);
      }
      for (QWidget* page : replaceChildren(host_, old, *children, tabs_, depth_)) {
        // The title is left empty because the loop below sets the titles of all tabs, which also
        // covers an update that brings only "labels".
        tabs_->addTab(page, QString());
      }
    }
    for (int i = 0; i < tabs_->count(); ++i) {
      // A missing label or one that is not text falls back to the tab's number counted from 1:
      // labels ["A"] on two tabs give "A" and "Tab 2".
      tabs_->setTabText(i, labels_.at(i).toString(QStringLiteral("Tab %1").arg(i + 1)));
    }
    // Read after the children, so that the index is limited by the new number of pages. With no
    // pages the range shrinks to 0 alone.
    if (auto value = numberProp(props, "value")) {
      tabs_->setCurrentIndex(clampedInt(*value, 0, std::max(0, tabs_->count() - 1)));
    }
    applying_ = false;
  }

 private:
  QTabWidget* tabs_;
  int depth_;
  QJsonArray labels_;
  bool applying_ = false;
};

// "splitter": children side by side (or above each other with "vertical")
// with handles the user can drag; "sizes" gives their first sizes in px.
class SplitterControl : public Control {
 public:
  SplitterControl(ControlHost& host, const QString& id, QWidget* parent, int depth, bool vertical)
      : Control(host, QStringLiteral("splitter"), id,
                new QSplitter(vertical ? Qt::Vertical : Qt::Horizontal, parent)),
        splitter_(static_cast<QSplitter*>(widget())),
        depth_(depth) {
    // Dragging a handle then stops at a child's minimum size instead of hiding the child.
    splitter_->setChildrenCollapsible(false);
  }

 protected:
  void applyOwn(const QJsonObject& props) override {
    if (auto children = arrayProp(props, "children", kListOfControls)) {
      QList<QWidget*> old;
      for (int i = 0; i < splitter_->count(); ++i) {
        old.append(splitter_->widget(i));
      }
      for (QWidget* child : replaceChildren(host_, old, *children, splitter_, depth_)) {
        splitter_->addWidget(child);
        // Replaced children stay in the splitter until their delayed deletion, so the new child's
        // index is looked up rather than counted from 0.
        splitter_->setStretchFactor(splitter_->indexOf(child), expandOf(child));
      }
    }
    const QJsonValue sizes = props.value(QLatin1String("sizes"));
    if (sizes.isArray()) {
      QList<int> pixels;
      for (const QJsonValue& size : sizes.toArray()) {
        // An entry that is not a number becomes 0 instead of being left out, so the sizes after it
        // keep their positions.
        pixels.append(clampedInt(size.toDouble(0), 0, 100000));
      }
      splitter_->setSizes(pixels);
    }
  }

 private:
  QSplitter* splitter_;
  int depth_;
};

}  // namespace

Control* createLayoutControl(const QString& type, ControlHost& host, const QString& id,
                             QWidget* parent, int depth, const QJsonObject& props) {
  if (type == QLatin1String("column") || type == QLatin1String("row")) {
    // Anything but true for "scroll" gives the plain box.
    return makeContainer(host, type, id, parent, depth,
                         props.value(QLatin1String("scroll")).toBool());
  }
  if (type == QLatin1String("grid")) {
    return new GridControl(host, id, parent, depth);
  }
  if (type == QLatin1String("tabs")) {
    return new TabsControl(host, id, parent, depth);
  }
  if (type == QLatin1String("splitter")) {
    return new SplitterControl(host, id, parent, depth,
                               props.value(QLatin1String("vertical")).toBool());
  }
  return nullptr;
}
