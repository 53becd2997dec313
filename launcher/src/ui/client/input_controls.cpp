// Input controls: a button, a text field, a check box, a drop-down list, a
// group of radio buttons, a slider, multi-line text and a number field.
// Like every control they report what the user did, never what the program
// set.
#include "ui/client/input_controls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ui/client/control.h"
#include "ui/client/kept_position.h"

namespace {

// A push button that can also answer to keys of the whole window. Mouse and keys both end in the
// clicked signal, so there is one place that sends "click".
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
      // Qt gives a default button its meaning only inside a dialog; the shortcuts make the keys
      // work in other windows too.
      button_->setDefault(*isDefault);
      // Return on the main keys and Enter on the number pad are different keys to Qt.
      setWindowKeys(defaultKeys_, *isDefault, {Qt::Key_Return, Qt::Key_Enter});
    }
    if (auto cancel = boolProp(props, "cancel")) {
      setWindowKeys(cancelKeys_, *cancel, {Qt::Key_Escape});
    }
  }

 private:
  void setWindowKeys(QList<QShortcut*>& shortcuts, bool on, std::initializer_list<int> keys) {
    // The old shortcuts go first, even when new ones follow. Two shortcuts for the same key would
    // be ambiguous, and Qt then activates neither.
    qDeleteAll(shortcuts);
    shortcuts.clear();
    for (int key : on ? keys : std::initializer_list<int>{}) {
      auto* shortcut = new QShortcut(QKeySequence(key), button_);
      QObject::connect(shortcut, &QShortcut::activated, button_, [button = button_] {
        // Tested at the moment of the key press, since the button may have been hidden or disabled
        // after the shortcut was made. animateClick() shows the press and then emits clicked.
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

// One line of text. Typing sends "change" with the whole text, and Return sends "submit" with it.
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
    // The zero timer fires when control is back in the event loop, after the code that builds the
    // page has returned. A false value does nothing; it does not take focus away.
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
    // Text, cursor and selection are read before setText(), which resets them all.
    const QString before = edit_->text();
    const int cursor = edit_->cursorPosition();
    const int start = edit_->selectionStart();
    // The anchor is the end of the selection where the cursor is not. With characters 2 to 5
    // selected, a cursor at 2 gives anchor 5 and a cursor at 5 gives anchor 2. Without a selection
    // it is -1.
    const int anchor = start < 0 ? -1 : (cursor == start ? edit_->selectionEnd() : start);
    edit_->setText(text);
    const int newCursor = keptPosition(before, text, cursor);
    // A negative result means the position has no counterpart in the new text; setText() has
    // already put the cursor at the end.
    if (newCursor < 0) {
      return;
    }
    const int newAnchor = anchor < 0 ? -1 : keptPosition(before, text, anchor);
    if (newAnchor >= 0) {
      // The length may be negative, which keeps the direction of the selection. Anchor 5 and
      // cursor 2 give length -3, so the cursor ends up at 2 again.
      edit_->setSelection(newAnchor, newCursor - newAnchor);
    } else {
      edit_->setCursorPosition(newCursor);
    }
  }

  QLineEdit* edit_;
};

// A check box with a label; its new state goes out as a boolean.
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
      // setChecked() emits toggled but not clicked, so the program's own change is not sent back
      // to it.
      box_->setChecked(*value);
    }
  }

 private:
  QCheckBox* box_;
};

// The options of a dropdown or radio group: a list of texts, or of objects
// {"value": ..., "label": ...} when the value sent back differs from the
// label shown.
struct Option {
  QString value;
  QString label;
};

// Takes the list whole or not at all: one bad item gives no result, and the callers then keep the
// options they have. An empty array is valid and gives an empty list.
std::optional<QList<Option>> optionsFrom(const QJsonValue& raw) {
  if (!raw.isArray()) {
    return std::nullopt;
  }
  QList<Option> options;
  for (const QJsonValue& item : raw.toArray()) {
    if (item.isString()) {
      options.append({item.toString(), item.toString()});
    } else if (item.isObject() && item.toObject().value(QLatin1String("value")).isString()) {
      const QJsonObject object = item.toObject();
      const QString value = object.value(QLatin1String("value")).toString();
      // A label that is missing or not a string falls back to the value, so {"value": "a"} is
      // shown as "a".
      options.append({value, object.value(QLatin1String("label")).toString(value)});
    } else {
      return std::nullopt;
    }
  }
  return options;
}

constexpr char kOptionsExpected[] = "a list of texts or of {\"value\", \"label\"} objects";

// A drop-down list. The label is the item's text and the value its data, so choices are looked up
// and sent by value and do not depend on the position in the list.
class DropdownControl : public Control {
 public:
  DropdownControl(ControlHost& host, const QString& id, QWidget* parent)
      : Control(host, QStringLiteral("dropdown"), id, new QComboBox(parent)),
        box_(static_cast<QComboBox*>(widget())) {
    box_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated fires for the user's choices only.
    QObject::connect(box_, &QComboBox::activated, this, [this](int index) {
      sendEvent(QStringLiteral("change"), box_->itemData(index).toString());
    });
    reportFocusOf(box_);
  }

 protected:
  void applyOwn(const QJsonObject& props) override {
    const QJsonValue rawOptions = props.value(QLatin1String("options"));
    if (!rawOptions.isUndefined()) {
      const auto options = optionsFrom(rawOptions);
      if (!options) {
        reportBadValue("options", kOptionsExpected);
      } else {
        const QSignalBlocker quiet(box_);
        // The choice is carried over by value: read before clear(), looked up afterwards. If "b"
        // is chosen in a, b and the new list is b, c, it moves from index 1 to 0. A value that is
        // gone gives -1, which leaves nothing chosen.
        const QString current = box_->currentData().toString();
        box_->clear();
        for (const Option& option : *options) {
          box_->addItem(option.label, option.value);
        }
        box_->setCurrentIndex(box_->findData(current));
      }
    }
    // A missing property is undefined and not null, so only an explicit null clears. This comes
    // after the options, so that an update with both finds the value in the new list.
    if (props.value(QLatin1String("value")).isNull()) {
      box_->setCurrentIndex(-1);  // null clears the choice, as "" does
    } else if (auto value = stringProp(props, "value")) {
      // A value that is not among the options gives -1 and clears the choice.
      box_->setCurrentIndex(box_->findData(*value));
    }
    if (auto hint = stringProp(props, "hint")) {
      box_->setPlaceholderText(*hint);
    }
  }

 private:
  QComboBox* box_;
};

// A row or column of radio buttons. Qt cannot turn a layout round or refill it in place here, so
// direction, options and value are kept as fields and rebuild() makes the buttons anew from them.
// check() then marks the button that matches the value.
class RadioGroupControl : public Control {
 public:
  RadioGroupControl(ControlHost& host, const QString& id, QWidget* parent)
      : Control(host, QStringLiteral("radio"), id, new QWidget(parent)),
        group_(new QButtonGroup(widget())) {
    // clicked fires for the user's choices only.
    QObject::connect(group_, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
      sendEvent(QStringLiteral("change"), button->property("optionValue").toString());
    });
  }

 protected:
  // The value comes last, so it is matched against the buttons of the new options. It is
  // remembered even when no option has it, and takes effect once a later list does.
  void applyOwn(const QJsonObject& props) override {
    if (auto horizontal = boolProp(props, "horizontal")) {
      horizontal_ = *horizontal;
      rebuild();
    }
    const QJsonValue rawOptions = props.value(QLatin1String("options"));
    if (!rawOptions.isUndefined()) {
      if (auto options = optionsFrom(rawOptions)) {
        options_ = *options;
        rebuild();
      } else {
        reportBadValue("options", kOptionsExpected);
      }
    }
    if (props.value(QLatin1String("value")).isNull()) {
      value_.clear();  // null clears the choice, as "" does
      check();
    } else if (auto value = stringProp(props, "value")) {
      value_ = *value;
      check();
    }
  }

 private:
  void rebuild() {
    // A widget holds one layout at a time, so the old one must go before the new one is made.
    // Deleting it does not delete the buttons, which belong to the widget and are removed one by
    // one below.
    delete widget()->layout();
    // buttons() returns a list of its own, so removing from the group does not disturb the loop.
    for (QAbstractButton* button : group_->buttons()) {
      group_->removeButton(button);
      delete button;
    }
    QBoxLayout* layout = horizontal_ ? static_cast<QBoxLayout*>(new QHBoxLayout(widget()))
                                     : new QVBoxLayout(widget());
    layout->setContentsMargins(0, 0, 0, 0);
    for (const Option& option : options_) {
      auto* button = new QRadioButton(option.label, widget());
      // The value travels with the button; the click handler and check() both read it from there.
      button->setProperty("optionValue", option.value);
      group_->addButton(button);
      layout->addWidget(button);
    }
    // Takes up the spare room, so the buttons stay together at the start.
    layout->addStretch(1);
    // New buttons start unchecked.
    check();
  }

  void check() {
    group_->setExclusive(false);  // so that no button may be checked
    for (QAbstractButton* button : group_->buttons()) {
      // Emits toggled but not clicked, so no event goes out. An empty value matches no button
      // unless an option has an empty value itself.
      button->setChecked(button->property("optionValue").toString() == value_);
    }
    group_->setExclusive(true);
  }

  QButtonGroup* group_;
  QList<Option> options_;
  QString value_;
  bool horizontal_ = false;
};

// A slider over a range of decimal numbers, which QSlider cannot hold. configure() turns range and
// value into whole steps, and sendValue() turns the position back into a number.
class SliderControl : public Control {
 public:
  // The slider works in whole steps; values are min + steps * step.
  static constexpr int kMaxSteps = 1'000'000;

  SliderControl(ControlHost& host, const QString& id, QWidget* parent)
      : Control(host, QStringLiteral("slider"), id, new QSlider(Qt::Horizontal, parent)),
        slider_(static_cast<QSlider*>(widget())) {
    slider_->setMinimumWidth(120);
    // Values the program sets are applied with signals blocked.
    QObject::connect(slider_, &QSlider::valueChanged, this, [this] { sendValue(); });
    reportFocusOf(slider_);
    // Puts the defaults in place, 0 to 100 in steps of 1, before any property arrives.
    configure();
  }

 protected:
  void applyOwn(const QJsonObject& props) override {
    // All properties are gathered before configure() runs once. Moving from 0..100 to 200..300 one
    // bound at a time would pair the new minimum 200 with the old maximum 100, and the two would
    // be swapped.
    bool changed = false;
    if (auto min = numberProp(props, "min")) {
      min_ = *min, changed = true;
    }
    if (auto max = numberProp(props, "max")) {
      max_ = *max, changed = true;
    }
    if (auto step = numberProp(props, "step")) {
      // configure() divides by the step, so zero must not get in, and a negative step would give a
      // negative count.
      if (*step > 0) {
        step_ = *step, changed = true;
      } else {
        reportBadValue("step", "a number above 0");
      }
    }
    if (auto value = numberProp(props, "value")) {
      value_ = *value, changed = true;
    }
    if (changed) {
      configure();
    }
  }

 private:
  void configure() {
    // Bounds in the wrong order are exchanged: 10 and 0 become the range 0 to 10.
    if (max_ < min_) {
      std::swap(min_, max_);
    }
    // Too fine a step is widened to fit the limit, which also keeps the count within an int. A
    // range of 0 to 10,000,000 in steps of 1 gets a step of 10.
    if ((max_ - min_) / step_ > kMaxSteps) {
      step_ = (max_ - min_) / kMaxSteps;
    }
    // Rounded up, so the maximum can be reached when the step does not divide the range. From 0 to
    // 10 in steps of 3 there are 4 steps, not 3.
    const double steps = std::ceil((max_ - min_) / step_);
    // setRange() can move the position as well as setValue(), and either would otherwise send the
    // program's own change back as an event.
    const QSignalBlocker quiet(slider_);
    slider_->setRange(0, int(steps));
    // A value outside the range puts the slider at the nearer end.
    slider_->setValue(clampedInt((value_ - min_) / step_, 0, int(steps)));
  }

  void sendValue() {
    // The last step can overshoot. From 0 to 10 in steps of 3, position 4 would be 12 and is cut
    // to 10. The result is stored, so a later change of range starts from where the user left the
    // slider.
    value_ = std::min(max_, min_ + slider_->value() * step_);
    sendEvent(QStringLiteral("change"), value_);
  }

  QSlider* slider_;
  double min_ = 0;
  double max_ = 100;
  double step_ = 1;
  double value_ = 0;
};

// Text of several lines. QPlainTextEdit has no signal for typing alone, so applying_ marks the
// changes that come from the program and the handler skips them.
class TextAreaControl : public Control {
 public:
  TextAreaControl(ControlHost& host, const QString& id, QWidget* parent)
      : Control(host, QStringLiteral("textarea"), id, new QPlainTextEdit(parent)),
        edit_(static_cast<QPlainTextEdit*>(widget())) {
    // Tab moves on to the next control, so the keyboard can leave the field; no tab character is
    // typed.
    edit_->setTabChangesFocus(true);
    QObject::connect(edit_, &QPlainTextEdit::textChanged, this, [this] {
      if (!applying_) {
        sendEvent(QStringLiteral("change"), edit_->toPlainText());
      }
    });
    reportFocusOf(edit_);
  }

 protected:
  void applyOwn(const QJsonObject& props) override {
    // The same text is not set again, because setPlainText() would reset the cursor and the undo
    // history.
    if (auto value = stringProp(props, "value"); value && *value != edit_->toPlainText()) {
      replaceText(*value);
    }
    if (auto hint = stringProp(props, "hint")) {
      edit_->setPlaceholderText(*hint);
    }
    if (auto readOnly = boolProp(props, "read_only")) {
      edit_->setReadOnly(*readOnly);
    }
    if (auto wrap = boolProp(props, "wrap")) {
      edit_->setLineWrapMode(*wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    }
  }

 private:
  // As in a text field, the cursor stays beside the user's edit.
  void replaceText(const QString& text) {
    // Read before setPlainText(), which replaces the text and moves the cursor.
    const QString before = edit_->toPlainText();
    const int cursor = edit_->textCursor().position();
    // textChanged is emitted while setPlainText() runs, so the flag is needed around that one
    // call.
    applying_ = true;
    edit_->setPlainText(text);
    applying_ = false;
    const int kept = keptPosition(before, text, cursor);
    // textCursor() returns a copy; moving it has no effect until it is set back. setPosition()
    // moves the anchor along, so a selection is not kept, unlike in the text field.
    QTextCursor moved = edit_->textCursor();
    // Without a kept position the cursor goes to the end of the text.
    moved.setPosition(kept >= 0 ? kept : int(text.size()));
    edit_->setTextCursor(moved);
  }

  QPlainTextEdit* edit_;
  bool applying_ = false;
};

// A number with arrows to step it. Several of its setters can change the value, so applying_
// covers a whole update and not just the setting of the value.
class NumberFieldControl : public Control {
 public:
  NumberFieldControl(ControlHost& host, const QString& id, QWidget* parent)
      : Control(host, QStringLiteral("number"), id, new QDoubleSpinBox(parent)),
        box_(static_cast<QDoubleSpinBox*>(widget())) {
    // Whole numbers between minus and plus one billion until the program says otherwise. Qt's own
    // default would stop at 99.99.
    box_->setDecimals(0);
    box_->setRange(-1e9, 1e9);
    box_->setKeyboardTracking(false);  // one event per finished entry, not per key
    QObject::connect(box_, &QDoubleSpinBox::valueChanged, this, [this](double value) {
      if (!applying_) {
        sendEvent(QStringLiteral("change"), value);
      }
    });
    reportFocusOf(box_);
  }

 protected:
  void applyOwn(const QJsonObject& props) override {
    // Fewer decimals or a narrower range can alter the present value and emit valueChanged, which
    // must not go out as the user's change.
    applying_ = true;
    if (auto decimals = numberProp(props, "decimals")) {
      // Comes first, because the box rounds bounds and value to its decimals. With none set, a
      // value of 1.26 would be stored as 1.
      box_->setDecimals(clampedInt(*decimals, 0, 10));
    }
    if (auto min = numberProp(props, "min")) {
      box_->setMinimum(*min);
    }
    if (auto max = numberProp(props, "max")) {
      // A maximum below the minimum pulls the minimum down with it, so the range stays in order.
      box_->setMaximum(*max);
    }
    if (auto step = numberProp(props, "step")) {
      box_->setSingleStep(*step);
    }
    if (auto suffix = stringProp(props, "suffix")) {
      box_->setSuffix(*suffix);
    }
    // Comes after the bounds, because setValue() clamps to them. When an update raises the maximum
    // from 10 to 50 and sets 30, the old maximum would cut the value to 10.
    if (auto value = numberProp(props, "value")) {
      box_->setValue(*value);
    }
    applying_ = false;
  }

 private:
  QDoubleSpinBox* box_;
  bool applying_ = false;
};

}  // namespace

// Takes no properties, since nothing about these controls is fixed when they are built; everything
// arrives through applyOwn().
Control* createInputControl(const QString& type, ControlHost& host, const QString& id,
                            QWidget* parent) {
  if (type == QLatin1String("button")) {
    return new ButtonControl(host, id, parent);
  }
  if (type == QLatin1String("textfield")) {
    return new TextFieldControl(host, id, parent);
  }
  if (type == QLatin1String("checkbox")) {
    return new CheckboxControl(host, id, parent);
  }
  if (type == QLatin1String("dropdown")) {
    return new DropdownControl(host, id, parent);
  }
  if (type == QLatin1String("radio")) {
    return new RadioGroupControl(host, id, parent);
  }
  if (type == QLatin1String("slider")) {
    return new SliderControl(host, id, parent);
  }
  if (type == QLatin1String("textarea")) {
    return new TextAreaControl(host, id, parent);
  }
  if (type == QLatin1String("number")) {
    return new NumberFieldControl(host, id, parent);
  }
  // Null for a type that is not an input control, so the caller can go on looking.
  return nullptr;
}
