/*
 * Takes the process id out of each matching socket name and unlinks the entry once signal 0 finds
 * no such process and lstat confirms a socket owned by the effective user.
 */
#include "runner/stale_sockets.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool processGone(qint64 pid) {
  // EPERM means a process of another user has the id: not gone.
  return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

int removeStaleSockets(const QString& folder) {
  static const QRegularExpression socketName(
      QStringLiteral("^(?:stdout|orvel)_(\\d{1,10})\\.sock$"));
  const QDir dir(folder);
  int removed = 0;
  // QDir::System is what makes Qt list sockets at all on Unix.
  for (const QString& name : dir.entryList(QDir::System | QDir::Files | QDir::Hidden)) {
    const QRegularExpressionMatch match = socketName.match(name);
    if (!match.hasMatch() || !processGone(match.captured(1).toLongLong())) {
      continue;
    }
    const QByteArray path = QFile::encodeName(dir.filePath(name));
    struct stat info {};
    // lstat judges the entry itself, so a symbolic link with a matching name stays.
    if (::lstat(path.constData(), &info) == 0 && S_ISSOCK(info.st_mode) &&
        info.st_uid == ::geteuid() && ::unlink(path.constData()) == 0) {
      ++removed;
    }
  }
  return removed;
}
