#include "ui/console_log_window.h"

#include <QDialog>
#include <QFile>
#include <QVBoxLayout>

#include "ui/screens/error_screen.h"

namespace {

// The log may be large while the program is busy writing; the end is what
// the author needs.
constexpr qint64 kShownBytes = 4 * 1024 * 1024;

QString readLogEnd(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  if (file.size() > kShownBytes) {
    file.seek(file.size() - kShownBytes);
  }
  return QString::fromUtf8(file.readAll());
}

}  // namespace

void openConsoleLogWindow(const QString& path, QWidget* parent) {
  auto* dialog = new QDialog(parent);  // owned by parent, deleted on close
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QStringLiteral("Console log"));
  dialog->setObjectName(QStringLiteral("consoleLogWindow"));
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new ErrorScreen(QStringLiteral("Console log"), readLogEnd(path), dialog));
  dialog->resize(640, 420);
  dialog->show();
}
