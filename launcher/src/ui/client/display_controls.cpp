// Controls that show something and take no input: text, an image from the
// assets folder and a progress bar or ring.
#include "ui/client/display_controls.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>

#include <algorithm>
#include <cmath>
#include <optional>

#include "ui/client/asset_path.h"
#include "ui/client/control.h"
#include "ui/client/named_colors.h"
#include "ui/client/text_block.h"
#include "ui/screens/circular_progress_indicator.h"

namespace {

// A text label. Each property is applied only when the update carries it, so an update with just
// "italic" leaves text, size and colour as they were.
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
    // Starts from the present font and sets it back once at the end, so attributes that the update
    // leaves out survive.
    QFont font = label_->font();
    if (auto size = numberProp(props, "size")) {
      // Pixels, not points. A size of 2 becomes 6 and a size of 500 becomes 200.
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
        // The font keeps its former weight.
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
      // An empty name skips the check and is passed on. Any other name must resolve against the
      // label's own palette, or the present colour stays.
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
      // A name that is known but yields no alignment flag is refused as well.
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

// A picture from the assets folder. Source and box are kept as fields, so a later change of one of
// them reads the file again and scales from the original, not from a pixmap that has already lost
// detail.
class ImageControl : public Control {
 public:
  static constexpr int kMaxImageSide = 10000;
  // About 4.2 million pixels, which take 16 MiB at four bytes each.
  static constexpr double kMaxImagePixels = 2048.0 * 2048.0;
  // 64 MiB, the limit handed to the file reader before any decoding starts.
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
    // One load covers an update that changes source, width and height together.
    if (changed) {
      load();
    }
  }

 private:
  void load() {
    // A size may arrive before any source; it is kept for the load that follows.
    if (source_.isEmpty()) {
      return;
    }
    QImage image = readImage();
    // readImage() has already reported the reason, so the label only shows which source failed.
    if (image.isNull()) {
      label_->setText(QStringLiteral("[%1]").arg(source_));
      return;
    }
    QSize size = image.size();
    if (width_ > 0 || height_ > 0) {
      // A side of 0 means not set and gets the largest allowed length, which leaves the other side
      // to decide. A 400x200 picture with width 100 is fitted into 100x10000 and becomes 100x50.
      const QSize box(width_ > 0 ? width_ : kMaxImageSide, height_ > 0 ? height_ : kMaxImageSide);
      size = size.scaled(box, Qt::KeepAspectRatio);
    }
    // A small picture asked for at a huge size must not take gigabytes.
    const double pixels = double(size.width()) * size.height();
    if (pixels > kMaxImagePixels) {
      // The area shrinks with the square of the factor, hence the root. A 4096x4096 picture has
      // four times the allowed pixels, so the factor is 0.5 and the result 2048x2048. The lower
      // bound of 1 keeps a very thin picture from losing a side.
      const double factor = std::sqrt(kMaxImagePixels / pixels);
      size =
          QSize(std::max(1, int(size.width() * factor)), std::max(1, int(size.height() * factor)));
    }
    if (size != image.size()) {
      image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    label_->setPixmap(QPixmap::fromImage(std::move(image)));
  }

  // Finds, reads and decodes the file. Each step that fails reports its own problem and the result
  // is a null image, which load() tests for.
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
    // No format is given, so Qt detects it from the bytes and not from the file name.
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
  // QProgressBar counts in whole numbers, so the range 0 to 1 is spread over 1000 steps.
  static constexpr int kSteps = 1000;

  // The widget is made by the caller as a bar or a ring. The casts leave the pointer of the other
  // kind null, and the methods test both.
  ProgressControl(ControlHost& host, const QString& id, QWidget* widget)
      : Control(host, QStringLiteral("progress"), id, widget),
        bar_(qobject_cast<QProgressBar*>(widget)),
        ring_(qobject_cast<CircularProgressIndicator*>(widget)) {
    if (bar_) {
      bar_->setTextVisible(false);
      // An empty range makes QProgressBar show its busy animation, the state until a value
      // arrives.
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
    // A missing value leaves the progress alone, while an explicit null goes on below and switches
    // to busy.
    if (raw.isUndefined()) {
      return;
    }
    std::optional<double> value;
    if (!raw.isNull()) {
      value = numberProp(props, "value");
      // A value of the wrong type must not look like null, so the state shown stays.
      if (!value) {
        return;
      }
      // A value of 1.7 counts as 1, and a negative one as 0.
      value = std::clamp(*value, 0.0, 1.0);
    }
    if (ring_) {
      ring_->setValue(value);
    }
    if (bar_) {
      // The range is set before the value, because a bar that was busy has the range 0 to 0 and
      // would not take it. A value of 0.4567 becomes step 457.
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

Control* createDisplayControl(const QString& type, ControlHost& host, const QString& id,
                              QWidget* parent, const QJsonObject& props) {
  if (type == QLatin1String("text")) {
    return new TextControl(host, id, parent);
  }
  if (type == QLatin1String("image")) {
    return new ImageControl(host, id, parent);
  }
  if (type == QLatin1String("progress")) {
    // A missing "ring", or one that is not a boolean, reads as false and gives a bar. The widget's
    // class cannot change later, so this is decided here and not in applyOwn().
    QWidget* widget = props.value(QLatin1String("ring")).toBool()
                          ? static_cast<QWidget*>(new CircularProgressIndicator(parent))
                          : new QProgressBar(parent);
    return new ProgressControl(host, id, widget);
  }
  // Null tells the caller that the type belongs to someone else.
  return nullptr;
}
