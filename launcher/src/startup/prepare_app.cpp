#include "startup/prepare_app.h"

#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "core/make_folders.h"
#include "core/step_error.h"
#include "fileio/unique_fd.h"
#include "platform/platform_name.h"

using tonalyx::UniqueFd;

namespace {

const QString kDebugFlag = QStringLiteral("--debug");

// A variable that is set but empty gives "" and not nullopt. setupDesktop tests presence alone, so
// even a value of "0" counts as a request to hide.
std::optional<QString> launcherVariable(const char* name) {
  if (!qEnvironmentVariableIsSet(name)) {
    return std::nullopt;
  }
  return qEnvironmentVariable(name);
}

QString join(const QString& folder, const QString& name) { return QDir(folder).filePath(name); }

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A PID file the launcher creates is the user's alone (0600) whatever the
// umask; an existing one is emptied and keeps its mode.
void writePidFile(const QString& path, qint64 processId) {
  const QByteArray native = QFile::encodeName(path);
  constexpr mode_t kPidFileMode = 0600;
  UniqueFd file(::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kPidFileMode));
  bool ready = file.valid() && ::fchmod(file.get(), kPidFileMode) == 0;
  if (!file.valid() && errno == EEXIST) {
    file = UniqueFd(::open(native.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    ready = file.valid();
  }
  const QByteArray text = QByteArray::number(processId);
  if (!ready ||
      ::write(file.get(), text.constData(), static_cast<size_t>(text.size())) !=
          static_cast<ssize_t>(text.size()) ||
      !file.close()) {
    throw StepError(QStringLiteral("Unable to write PID file %1: %2").arg(path, systemError()));
  }
}

// Arguments count by position: page address, PID file, assets folder. An assets folder can thus be
// given only after a PID file. Needs at least one argument, which prepareApp checks.
void prepareDeveloperMode(LauncherState& state, const StartupServices& services) {
  const QStringList& args = state.workingArguments;
  state.log(QStringLiteral("Orvel app is running in Developer mode"));
  state.pageAddress = args.at(0);
  if (args.size() >= 2) {
    const QString& pidFile = args.at(1);
    state.log(QStringLiteral("Args contain a path to PID file: ") + pidFile + QLatin1Char('}'));
    writePidFile(pidFile, services.processId);
  }
  if (args.size() >= 3) {
    state.assetsFolder = args.at(2);
    state.log(QStringLiteral("Args contain a path assets directory: ") + args.at(2) +
              QLatin1Char('}'));
  }
}

// Everything after the unpack: current directory, folders and environment.
void prepareProgramFolder(LauncherState& state, StartupServices& services,
                          const QString& programFolder) {
  state.programFolder = programFolder;
  // Changes the directory of the whole process; relative paths, such as the socket name below,
  // resolve from here on against the program folder.
  if (::chdir(QFile::encodeName(programFolder).constData()) != 0) {
    throw StepError(QStringLiteral("Unable to change the current directory to %1: %2")
                        .arg(programFolder, QString::fromLocal8Bit(std::strerror(errno))));
  }
  state.assetsFolder = join(programFolder, QStringLiteral("assets"));

  FolderLookup& folders = services.folders;
  const QString cache = requireFolder([&folders] { return folders.applicationCacheFolder(); },
                                      QStringLiteral("Unable to get application cache directory"));
  const QString documents =
      requireFolder([&folders] { return folders.documentsFolder(); },
                    QStringLiteral("Unable to get application documents directory"));
  const QString packageName = services.packageName;

  // For a package "demo" this is orvel/demo below the documents folder.
  const QString storage = join(join(documents, QStringLiteral("orvel")), packageName);
  if (const std::optional<QString> failure = makeFolders(storage)) {
    throw StepError(
        QStringLiteral("Unable to create storage directory %1: %2").arg(storage, *failure));
  }

  state.consoleLogPath = join(cache, QStringLiteral("console.log"));
  // Process id 4321 gives "orvel_4321.sock", a form that removeStaleSockets recognises.
  state.pageAddress = QStringLiteral("orvel_%1.sock").arg(services.processId);
  EnvironmentMap& env = state.environmentVariables;
  env.set(QStringLiteral("ORVEL_APP_STORAGE_DATA"), storage);
  env.set(QStringLiteral("ORVEL_APP_STORAGE_TEMP"), cache);
  env.set(QStringLiteral("ORVEL_APP_CONSOLE"), *state.consoleLogPath);
  env.set(QStringLiteral("ORVEL_PLATFORM"), platformName());
  env.set(QStringLiteral("ORVEL_SERVER_UDS_PATH"), *state.pageAddress);
}

QFuture<void> prepareNormalMode(LauncherState& state, StartupServices& services) {
  // Unpacking reads and writes files: it runs off the UI thread.
  return QtConcurrent::run([&services] {
           // With true, ZipUnpacker reuses an earlier unpack whose recorded hash matches the
           // shipped one.
           return services.unpacker.unpackArchive(QStringLiteral("app/app.zip"), true);
         })
      .then(services.context, [&state, &services](const QString& programFolder) {
        prepareProgramFolder(state, services, programFolder);
      });
}

}  // namespace

QFuture<void> setupDesktop(LauncherState& state, StartupServices& services) {
  WindowService& window = services.window;
  return window.initialise()
      .then(services.context,
            [&state, &window] {
              const std::optional<QString> hideWindow =
                  launcherVariable("ORVEL_HIDE_WINDOW_ON_START");
              const std::optional<QString> hideApp = launcherVariable("ORVEL_HIDE_APP_ON_START");
              state.log(QStringLiteral("hideWindowOnStart: ") +
                        hideWindow.value_or(QStringLiteral("null")));
              state.log(QStringLiteral("hideAppOnStart: ") +
                        hideApp.value_or(QStringLiteral("null")));
              const bool hideWindowSet = hideWindow.has_value();
              const bool hideAppSet = hideApp.has_value();
              return window.waitUntilReadyToShow([&window, hideWindowSet, hideAppSet] {
                // Hiding the app wins over the other variable: the window leaves the task bar and
                // is not shown here either. With just the window hidden, nothing is called.
                if (hideAppSet) {
                  window.setSkipTaskbar(true);
                } else if (!hideWindowSet) {
                  window.show();
                  window.focus();
                }
              });
            })
      .unwrap();
}

QFuture<QString> prepareApp(LauncherState& state, StartupServices& services) {
  // Removed before the mode is chosen, so "--debug" alone still leads to normal mode.
  const qsizetype debugAt = state.workingArguments.indexOf(kDebugFlag);
  if (debugAt >= 0) {
    state.workingArguments.removeAt(debugAt);
  } else {
    // A callable that discards its text, so callers can log without checking for debug mode.
    state.debugLog = [](const QString&) {};
  }
  return setupDesktop(state, services)
      .then(services.context,
            [&state, &services]() -> QFuture<void> {
              if (!state.workingArguments.isEmpty()) {
                prepareDeveloperMode(state, services);
                // Developer mode has finished by now; the ready future gives both branches one
                // return type.
                return QtFuture::makeReadyFuture();
              }
              return prepareNormalMode(state, services);
            })
      .unwrap()
      .then([] { return QString(); });
}
