// The desktop launcher: reads its command line, installs the root view and
// prepares the application while the view is already on screen.
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <clocale>
#include <csignal>

#include "core/first_page_warm_up.h"
#include "core/launcher_state.h"
#include "core/launcher_window.h"
#include "core/process_exit.h"
#include "core/qt_message_route.h"
#include "platform/embedded_python_runner.h"
#include "platform/qt_window_service.h"
#include "platform/standard_folder_lookup.h"
#include "runner/run_python_app.h"
#include "startup/prepare_app.h"
#include "startup/zip_unpacker.h"
#include "ui/root_view.h"
#include "ui/screens/color_scheme.h"

#include "build_flags.h"

int main(int argc, char** argv) {
  // The command line belongs to the launcher: Qt sees only the program name
  // and takes its own settings from the environment (QT_QPA_PLATFORM, ...).
  QStringList rawArguments;
  for (int i = 1; i < argc; ++i) {
    rawArguments.append(QString::fromLocal8Bit(argv[i]));
  }
  // The locale from the environment, as the toolkit sets it when it starts;
  // set first, so that the interpreter and the toolkit, which start side by
  // side, both find it as they want it.
  std::setlocale(LC_ALL, "");
  // In normal mode the program will run: its interpreter starts on a thread
  // of its own while the toolkit starts and the window and folders are set
  // up. Developer mode runs no program.
  EmbeddedPythonRunner pythonRunner;
  QStringList positional = rawArguments;
  positional.removeOne(QStringLiteral("--debug"));
  if (positional.isEmpty()) {
    pythonRunner.startInterpreter();
  }
  int qtArgc = 1;
  QApplication app(qtArgc, argv);

  // A peer that goes away must not kill the process through a write to its
  // socket, the launcher's or the Python program's.
  std::signal(SIGPIPE, SIG_IGN);
  // Killed by the desktop or a terminal, the launcher leaves no socket file.
  removeFilesOnTermination();

  // A colour scheme the user chose wins over the desktop's, which a bare X
  // server or a desktop without a Qt theme does not give.
  if (const auto scheme = parseColorScheme(qEnvironmentVariable(kColorSchemeVariable))) {
    applyColorScheme(*scheme);
  }

  const QString packageName = QString::fromUtf8(kLauncherPackageName);
  QApplication::setApplicationName(packageName);

  LauncherState state;
  state.rawArguments = rawArguments;
  state.workingArguments = rawArguments;
  state.showAppBootScreen = kShowAppBootScreen;
  state.showAppStartupScreen = kShowAppStartupScreen;

  // The window is shown once it has content (LauncherWindow): by then the
  // program has set its size, or it keeps the size it had last time.
  LauncherWindow window(packageName);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    window.setGeometry(firstWindowGeometry(screen->availableGeometry(), window.lastSize()));
  }
  StandardFolderLookup folders;
  QtWindowService windowService(window);
  ZipUnpacker unpacker(QDir(QApplication::applicationDirPath()).filePath(QStringLiteral("data")),
                       folders, [&state](const QString& line) { state.log(line); });
  StartupServices services{windowService, folders, packageName,
                           unpacker,      &app,    QApplication::applicationPid()};

  RootViewInputs inputs;
  inputs.prepareResult = prepareApp(state, services);
  // prepareApp has settled the debug log routine before it returned.
  const QtMessageRoute qtMessages(state);
  inputs.showAppBootScreen = state.showAppBootScreen;
  inputs.isDeveloperMode = [&state] { return !state.workingArguments.isEmpty(); };
  PythonAppRun pythonApp(state, pythonRunner, exitProcessNow, QApplication::applicationPid());
  inputs.runPythonApp = [&pythonApp, &state] {
    QFuture<std::optional<QString>> run = pythonApp.start(state.rawArguments);
    // The launcher would now wait idle for the program's interface.
    QTimer::singleShot(0, &warmUpForFirstPage);
    return run;
  };
  inputs.uiClientOptions = [&state] {
    UiClientOptions options;
    options.pageAddress = state.pageAddress.value_or(QString());
    options.assetsFolder = state.assetsFolder;
    options.showStartupScreen = state.showAppStartupScreen;
    options.startupMessage = QStringLiteral("Getting things ready\u2026");
    options.extraControlFactories = state.createControlFactories;
    options.debugLog = [&state](const QString& line) { state.log(line); };
    return options;
  };
  inputs.consoleLogPath = [&state] { return state.consoleLogPath; };
  auto* layout = new QVBoxLayout(&window);  // owned by window
  layout->setContentsMargins(0, 0, 0, 0);
  auto* rootView = new RootView(std::move(inputs), &window);  // owned by window
  layout->addWidget(rootView);
  QObject::connect(rootView, &RootView::readyToShow, &window, &LauncherWindow::contentReady);

  const int status = QApplication::exec();
  // Closing the window ends the application, with a failure status when it
  // showed a failure or the program never showed its interface. The Python
  // program may still run on its own thread: end the process without
  // teardown that would race with it.
  exitProcessNow(status != 0 ? status : rootView->closingStatus());
}
