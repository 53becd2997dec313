// The control types the UI client view knows by itself.
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "ui/client/asset_path.h"
#include "ui/screens/circular_progress_indicator.h"
#include "ui/client/control.h"
#include "ui/client/input_controls.h"
#include "ui/client/kept_position.h"
#include "ui/client/layout_controls.h"
#include "ui/client/named_colors.h"
#include "ui/client/table_control.h"
#include "ui/client/text_block.h"

namespace {

// "column" and "row": children laid out along one axis.
class ContainerControl : public Control {
 public:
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
        for (int i = 0; i < layout_->count(); ++i) {
          if (QWidget* child = layout_->itemAt(i)->widget()) {
            layout_->setAlignment(child, alignSelfOf(child).value_or(alignment_));
          }
        }
      } else {
        reportBadValue("align", "\"start\", \"center\", \"end\" or \"stretch\"");
      }
    }
    const QJsonValue children = props.value(QLatin1String("children"));
    if (children.isArray()) {
      setChildren(children.toArray());
    } else if (!children.isUndefined() && !children.isNull()) {
      reportBadValue("children", "a list of controls");
    }
  }

 private:
  void setChildren(const QJsonArray& children) {
    while (QLayoutItem* item = layout_->takeAt(0)) {
      if (QWidget* old = item->widget()) {
        host_.releaseControls(old);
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
      layout_->addStretch(0);
    }
  }

  QWidget* box_;
  QBoxLayout* layout_;
  int depth_;
  Qt::Orientation crossAxis_;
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
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  auto* box = new QWidget;
  area->setWidget(box);
  box->setAutoFillBackground(false);
  area->viewport()->setAutoFillBackground(false);
  return new ContainerControl(host, type, id, area, box, direction, depth);
}

class TextControl : public Control {
 public:
  TextControl(ControlHost& host, const QString& id, QWidget* parent)
      : Control(host, QStringLiteral("text"), id, new TextBlock(parent)),
        label_(static_cast<TextBlock*>(widget())) {}

 protected:
  void applyOwn(const QJsonObject& props) override {
    if (auto value = stringProp(props, "value")) {
      label_->setText(*value);
    }
    QFont font = label_->font();
    if (auto size = numberProp(props, "size")) {
      font.setPixelSize(clampedInt(*size, 6, 200));
    }
    if (auto weight = stringProp(props, "weight")) {
      if (*weight == QLatin1String("bold")) {
        font.setWeight(QFont::Bold);
      } else if (*weight == QLatin1String("medium")) {
        font.setWeight(QFont::Medium);
      } else if (*weight == QLatin1String("normal")) {
        font.setWeight(QFont::Normal);
      } else {
        reportBadValue("weight", "\"normal\", \"medium\" or \"bold\"");
      }
    }
    if (auto italic = boolProp(props, "italic")) {
      font.setItalic(*italic);
    }
    if (auto strike = boolProp(props, "strike")) {
      font.setStrikeOut(*strike);
    }
    label_->setFont(font);
    if (auto color = stringProp(props, "color")) {
      if (color->isEmpty() || namedColor(*color, label_->palette()).isValid()) {
        label_->setColorName(*color);
      } else {
        reportBadValue("color", "a colour such as \"#3366cc\", \"gray\" or \"primary\"");
      }
    }
    if (auto selectable = boolProp(props, "selectable")) {
      label_->setSelectable(*selectable);
    }
    if (auto wrap = boolProp(props, "wrap")) {
      label_->setWrap(*wrap);
    }
    if (auto align = stringProp(props, "align")) {
      bool known = false;
      const Qt::Alignment alignment = alignmentFromName(*align, Qt::Horizontal, &known);
      if (known && alignment) {
        label_->setAlignment(alignment);
      } else {
        reportBadValue("align", "\"start\", \"center\" or \"end\"");
      }
    }
  }

 private:
  TextBlock* label_;
};

class ButtonControl : public Control {
 public:
  ButtonControl(ControlHost& host, const QString& id, QWidget* parent)
      : Control(host, QStringLiteral("button"), id, new QPushButton(parent)),
        button_(static_cast<QPushButton*>(widget())) {
    QObject::connect(button_, &QPushButton::clicked, this,
                     [this] { sendEvent(QStringLiteral("click")); });
  }

 protected:
  void applyOwn(const QJsonObject& props) override {
    if (auto text = stringProp(props, "text")) {
      button_->setText(*text);
    }
    if (auto flat = boolProp(props, "flat")) {
      button_->setFlat(*flat);
    }
    // "default": Enter anywhere in the window presses it; "cancel": Escape.
    if (auto isDefault = boolProp(props, "default")) {
      button_->setDefault(*isDefault);
      setWindowKeys(defaultKeys_, *isDefault, {Qt::Key_Return, Qt::Key_Enter});
    }
    if (auto cancel = boolProp(props, "cancel")) {
      setWindowKeys(cancelKeys_, *cancel, {Qt::Key_Escape});
    }
  }

 private:
  void setWindowKeys(QList<QShortcut*>& shortcuts, bool on, std::initializer_list<int> keys) {
    qDeleteAll(shortcuts);
    shortcuts.clear();
    for (int key : on ? keys : std::initializer_list<int>{}) {
      auto* shortcut = new QShortcut(QKeySequence(key), button_);
      QObject::connect(shortcut, &QShortcut::activated, button_, [button = button_] {
        if (button->isVisible() && button->isEnabled()) {
          button->animateClick();
        }
      });
      shortcuts.append(shortcut);
    }
  }

  QPushButton* button_;
  QList<QShortcut*> defaultKeys_;
  QList<QShortcut*> cancelKeys_;
};

class TextFieldControl : public Control {
 public:
  TextFieldControl(ControlHost& host, const QString& id, QWidget* parent)
      : Control(host, QStringLiteral("textfield"), id, new QLineEdit(parent)),
        edit_(static_cast<QLineEdit*>(widget())) {
    // textEdited fires for the user's typing only, not for updates we apply.
    QObject::connect(edit_, &QLineEdit::textEdited, this,
                     [this](const QString& text) { sendEvent(QStringLiteral("change"), text); });
    QObject::connect(edit_, &QLineEdit::returnPressed, this,
                     [this] { sendEvent(QStringLiteral("submit"), edit_->text()); });
    reportFocusOf(edit_);
  }

 protected:
  void applyOwn(const QJsonObject& props) override {
    // Setting the same text again would move the cursor under the user's feet.
    if (auto value = stringProp(props, "value"); value && *value != edit_->text()) {
      replaceText(*value);
    }
    if (auto hint = stringProp(props, "hint")) {
      edit_->setPlaceholderText(*hint);
    }
    if (auto password = boolProp(props, "password")) {
      edit_->setEchoMode(*password ? QLineEdit::Password : QLineEdit::Normal);
    }
    if (auto focus = boolProp(props, "autofocus"); focus && *focus) {
      // Focus is taken once the field is on screen.
      QTimer::singleShot(0, edit_, [edit = QPointer<QLineEdit>(edit_)] {
        if (edit) {
          edit->setFocus(Qt::OtherFocusReason);
        }
      });
    }
  }

 private:
  // Keeps the cursor and selection where the user left them when the new
  // text still holds what they were editing; otherwise the cursor goes to
  // the end, as for any new text.
  void replaceText(const QString& text) {
    const QString before = edit_->text();
    const int cursor = edit_->cursorPosition();
    const int start = edit_->selectionStart();
    const int anchor = start < 0 ? -1 : (cursor == start ? edit_->selectionEnd() : start);
    edit_->setText(text);
    const int newCursor = keptPosition(before, text, cursor);
    if (newCursor < 0) {
      return;
    }
    const int newAnchor = anchor < 0 ? -1 : keptPosition(before, text, anchor);
    if (newAnchor >= 0) {
      edit_->setSelection(newAnchor, newCursor - newAnchor);
    } else {
      edit_->setCursorPosition(newCursor);
    }
  }

  QLineEdit* edit_;
};

class CheckboxControl : public Control {
 public:
  CheckboxControl(ControlHost& host, const QString& id, QWidget* parent)
      : Control(host, QStringLiteral("checkbox"), id, new QCheckBox(parent)),
        box_(static_cast<QCheckBox*>(widget())) {
    // clicked fires for the user's toggles only.
    QObject::connect(box_, &QCheckBox::clicked, this,
                     [this](bool checked) { sendEvent(QStringLiteral("change"), checked); });
  }

 protected:
  void applyOwn(const QJsonObject& props) override {
    if (auto label = stringProp(props, "label")) {
      box_->setText(*label);
    }
    if (auto value = boolProp(props, "value")) {
      box_->setChecked(*value);
    }
  }

 private:
  QCheckBox* box_;
};

class ImageControl : public Control {
 public:
  static constexpr int kMaxImageSide = 10000;
  static constexpr double kMaxImagePixels = 2048.0 * 2048.0;
  static constexpr qint64 kMaxImageFileBytes = 64 << 20;

  ImageControl(ControlHost& host, const QString& id, QWidget* parent)
      : Control(host, QStringLiteral("image"), id, new QLabel(parent)),
        label_(static_cast<QLabel*>(widget())) {
    label_->setAlignment(Qt::AlignCenter);
  }

 protected:
  void applyOwn(const QJsonObject& props) override {
    bool changed = false;
    if (auto src = stringProp(props, "src")) {
      source_ = *src, changed = true;
    }
    if (auto width = numberProp(props, "width")) {
      width_ = clampedInt(*width, 0, kMaxImageSide), changed = true;
    }
    if (auto height = numberProp(props, "height")) {
      height_ = clampedInt(*height, 0, kMaxImageSide), changed = true;
    }
    if (changed) {
      load();
    }
  }

 private:
  void load() {
    if (source_.isEmpty()) {
      return;
    }
    QImage image = readImage();
    if (image.isNull()) {
      label_->setText(QStringLiteral("[%1]").arg(source_));
      return;
    }
    QSize size = image.size();
    if (width_ > 0 || height_ > 0) {
      const QSize box(width_ > 0 ? width_ : kMaxImageSide, height_ > 0 ? height_ : kMaxImageSide);
      size = size.scaled(box, Qt::KeepAspectRatio);
    }
    // A small picture asked for at a huge size must not take gigabytes.
    const double pixels = double(size.width()) * size.height();
    if (pixels > kMaxImagePixels) {
      const double factor = std::sqrt(kMaxImagePixels / pixels);
      size =
          QSize(std::max(1, int(size.width() * factor)), std::max(1, int(size.height() * factor)));
    }
    if (size != image.size()) {
      image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    label_->setPixmap(QPixmap::fromImage(std::move(image)));
  }

  QImage readImage() {
    const AssetLookup asset = resolveAssetPath(host_.assetsFolder(), source_);
    if (!asset.problem.isEmpty()) {
      host_.reportProblem(asset.problem);
      return {};
    }
    const AssetContents contents = readAssetFile(asset.path, source_, kMaxImageFileBytes);
    if (!contents.problem.isEmpty()) {
      host_.reportProblem(contents.problem);
      return {};
    }
    QImage image;
    if (!image.loadFromData(contents.bytes)) {
      host_.reportProblem(QStringLiteral("Image \"%1\" could not be read.").arg(source_));
    }
    return image;
  }

  QLabel* label_;
  QString source_;
  int width_ = 0;
  int height_ = 0;
};

// "progress": a bar, or a ring when "ring" is true; no value means busy.
class ProgressControl : public Control {
 public:
  static constexpr int kSteps = 1000;

  ProgressControl(ControlHost& host, const QString& id, QWidget* widget)
      : Control(host, QStringLiteral("progress"), id, widget),
        bar_(qobject_cast<QProgressBar*>(widget)),
        ring_(qobject_cast<CircularProgressIndicator*>(widget)) {
    if (bar_) {
      bar_->setTextVisible(false);
      bar_->setRange(0, 0);
    }
    if (ring_) {
      ring_->setFixedSize(30, 30);
      ring_->setStrokeWidth(3);
    }
  }

 protected:
  void applyOwn(const QJsonObject& props) override {
    const QJsonValue raw = props.value(QLatin1String("value"));
    if (raw.isUndefined()) {
      return;
    }
    std::optional<double> value;
    if (!raw.isNull()) {
      value = numberProp(props, "value");
      if (!value) {
        return;
      }
      value = std::clamp(*value, 0.0, 1.0);
    }
    if (ring_) {
      ring_->setValue(value);
    }
    if (bar_) {
      bar_->setRange(0, value ? kSteps : 0);
      if (value) {
        bar_->setValue(static_cast<int>(std::lround(*value * kSteps)));
      }
    }
  }

 private:
  QProgressBar* bar_;
  CircularProgressIndicator* ring_;
};

}  // namespace

Control* createBuiltInControl(const QString& type, ControlHost& host, const QString& id,
                              QWidget* parent, int depth, const QJsonObject& props) {
  if (type == QLatin1String("column") || type == QLatin1String("row")) {
    return makeContainer(host, type, id, parent, depth,
                         props.value(QLatin1String("scroll")).toBool());
  }
  if (Control* input = createInputControl(type, host, id, parent)) {
    return input;
  }
  if (Control* layout = createLayoutControl(type, host, id, parent, depth, props)) {
    return layout;
  }
  if (type == QLatin1String("table")) {
    return createTableControl(host, id, parent);
  }
  if (type == QLatin1String("text")) {
    return new TextControl(host, id, parent);
  }
  if (type == QLatin1String("button")) {
    return new ButtonControl(host, id, parent);
  }
  if (type == QLatin1String("textfield")) {
    return new TextFieldControl(host, id, parent);
  }
  if (type == QLatin1String("checkbox")) {
    return new CheckboxControl(host, id, parent);
  }
  if (type == QLatin1String("image")) {
    return new ImageControl(host, id, parent);
  }
  if (type == QLatin1String("progress")) {
    QWidget* widget = props.value(QLatin1String("ring")).toBool()
                          ? static_cast<QWidget*>(new CircularProgressIndicator(parent))
                          : new QProgressBar(parent);
    return new ProgressControl(host, id, widget);
  }
  return nullptr;
}
