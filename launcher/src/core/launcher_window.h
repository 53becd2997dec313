#pragma once

#include <QCloseEvent>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>

// Where the launcher's window first appears on a screen whose free area
// (without panels and docks) is `available`, centred: the size it had last
// time, or else 80 % of that area, at most kLargestFirstSize; never larger
// than the area, so that the frame and the bottom of the page stay in sight.
inline constexpr QSize kLargestFirstSize{1280, 800};
QRect firstWindowGeometry(const QRect& available, std::optional<QSize> lastSize = {});

// The launcher's top-level window.
//
// It appears only once it holds something worth seeing: the program's first
// page (with the program's size and title already applied), an error screen,
// the boot screen, or the notice that the program is slow to start. Asked to
// show before then, it waits, so that the user never sees an empty window of
// the wrong size that then changes.
//
// Closing it ends the application, whatever other top-level widgets exist at
// that moment (Qt's own rule quits only when no other top-level widget is
// visible), and keeps its size for the next start.
class LauncherWindow : public QWidget {
 public:
  // `sizeKey` names the application whose last size is kept.
  explicit LauncherWindow(QString sizeKey);

  // The window's size when it was last closed, if it was ever shown.
  std::optional<QSize> lastSize() const;

  // Shows the window, now or once its content is ready; the same for the
  // focus, given once it is shown.
  void showWhenReady();
  void focusWhenShown();
  // The first content is in place.
  void contentReady();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showNow();
  void saveSize();

  QString sizeKey_;
  bool contentReady_ = false;
  bool showAsked_ = false;
  bool focusAsked_ = false;
  QTimer sizeSave_;
};
