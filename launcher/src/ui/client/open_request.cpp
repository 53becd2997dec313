/*
 * Vets a target that a program wants opened, hands an accepted URL to the desktop and reports the
 * outcome as JSON. openForProgram calls the opener only when checkOpenTarget returns no problem.
 * Plain paths and file URLs both end in localFile, so they pass the same tests.
 */
#include "ui/client/open_request.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace {

// Keeps messages short: a target of 500 UTF-16 units is quoted as its first 200 plus an ellipsis.
QString shown(const QString& target) {
  constexpr qsizetype kLimit = 200;
  return target.size() > kLimit ? target.left(kLimit) + QChar(0x2026) : target;
}

OpenTarget localFile(const QString& path, const QString& target) {
  if (!QDir::isAbsolutePath(path)) {
    return {{},
            QStringLiteral("\"%1\" cannot be opened: a file to open needs an absolute path.")
                .arg(shown(target))};
  }
  // QFileInfo follows symbolic links, so a link to a file passes while one to a folder fails
  // isFile().
  const QFileInfo info(path);
  if (!info.exists()) {
    return {{},
            QStringLiteral("\"%1\" cannot be opened: there is no such file.").arg(shown(target))};
  }
  if (!info.isFile()) {
    return {{}, QStringLiteral("\"%1\" cannot be opened: it is not a file.").arg(shown(target))};
  }
  return {QUrl::fromLocalFile(info.absoluteFilePath()), {}};
}

}  // namespace

OpenTarget checkOpenTarget(const QString& target) {
  if (target.trimmed().isEmpty()) {
    return {{}, QStringLiteral("Nothing to open: the path or link is empty.")};
  }
  // Handled before URL parsing so that special characters stay literal; in "/music/a#1.mp3" the
  // "#1" would otherwise become a fragment.
  if (target.startsWith(QLatin1Char('/'))) {
    return localFile(target, target);
  }
  const QUrl url(target, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  const bool link = scheme == QLatin1String("http") || scheme == QLatin1String("https");
  if (url.isValid() && scheme == QLatin1String("file") &&
      (url.host().isEmpty() || url.host() == QLatin1String("localhost"))) {
    return localFile(url.toLocalFile(), target);
  }
  // A web link needs a host and a mailto link an address in its path, so a bare "mailto:" is
  // refused.
  if (url.isValid() && ((link && !url.host().isEmpty()) ||
                        (scheme == QLatin1String("mailto") && !url.path().isEmpty()))) {
    return {url, {}};
  }
  return {{},
          QStringLiteral("\"%1\" was not opened: only local files and http, https and mailto "
                         "links can be opened.")
              .arg(shown(target))};
}

QJsonObject openForProgram(const QString& target, const UrlOpener& opener) {
  const OpenTarget checked = checkOpenTarget(target);
  QString problem = checked.problem;
  if (problem.isEmpty()) {
    const bool opened = opener ? opener(checked.url) : QDesktopServices::openUrl(checked.url);
    if (!opened) {
      problem = QStringLiteral("The desktop has no program to open \"%1\".").arg(shown(target));
    }
  }
  if (problem.isEmpty()) {
    return {{QStringLiteral("opened"), true}};
  }
  return {{QStringLiteral("opened"), false}, {QStringLiteral("error"), problem}};
}
