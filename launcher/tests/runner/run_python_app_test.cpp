// runPythonApp in-process: a stand-in runner, real callback sockets, and a
// recorded process exit.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "qt_printers.h"
#include "runner/run_python_app.h"
#include "wait_for.h"

namespace {

// The run builds its socket name from this id, so 777 must match the 777 in kSocket below.
constexpr qint64 kPid = 777;
// A relative name, resolved against the current directory. The fixture makes that the test's own
// temporary folder, so tests never meet each other's socket file.
const char* const kSocket = "stdout_777.sock";

// Stands in for the Python runner: it keeps what the run hands over and returns a future that
// stays pending until endScript, so a test decides when the script ends relative to the socket
// traffic.
class RecordingRunner : public PythonRunner {
 public:
  int runs = 0;
  QString programPath;
  QList<EnvironmentMap::Entry> environment;
  QString script;

  QFuture<QString> run(const QString& path, const EnvironmentMap& env,
                       const QString& text) override {
    ++runs;
    programPath = path;
    environment = env.entries();
    script = text;
    ended.start();
    return ended.future();
  }

  // The script ends, stopped by failure ("" when it ran to its end).
  void endScript(const QString& failure) {
    // The result goes in before finish(), because a finished promise takes no more results. This
    // works once per runner.
    ended.addResult(failure);
    ended.finish();
  }

 private:
  QPromise<QString> ended;
};

// A client end of the callback socket.
class Client {
 public:
  // Connecting to a listening Unix socket succeeds as soon as the kernel queues the connection.
  // The constructor can therefore run on the server's own thread without an event loop turn. A
  // refusal is recorded, not asserted, since some tests expect one.
  Client() : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, kSocket);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  ~Client() { close(); }
  // A copy would own the same descriptor and close it a second time.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  // A failed ASSERT leaves only this method; the calling test goes on.
  void send(const QByteArray& bytes) {
    ASSERT_EQ(::write(fd_, bytes.constData(), bytes.size()), bytes.size());
  }
  // May be called repeatedly. Resetting fd_ keeps the destructor from closing a number that the
  // process may have reused for another descriptor.
  void close() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = -1;
  }

 private:
  int fd_;
  // Tells whether the connect succeeded, and stays true after close().
  bool connected_ = false;
};

// Runs the event loop for the whole time given. The server lives on this thread, so it accepts and
// reads only while events are processed. Meant for checks that nothing happens, where there is no
// condition to wait for.
void spin(int milliseconds) {
  QDeadlineTimer deadline(milliseconds);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

// Ends early once the condition holds and returns false on a timeout. The condition is evaluated
// again for the return value, so it must be repeatable without side effects.
bool spinUntil(const std::function<bool()>& condition, int milliseconds = 3000) {
  QDeadlineTimer deadline(milliseconds);
  while (!condition() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return condition();
}

// Runs the app against a temporary program folder that is also the current directory, with exits
// and log lines collected in lists.
class RunPythonAppTest : public ::testing::Test {
 protected:
  RunPythonAppTest() {
    QDir::setCurrent(program.path());
    state.programFolder = program.path();
    state.consoleLogPath = program.filePath("console.log");
    // Only the path is set here. The log file itself does not exist until a test calls
    // writeConsoleLog.
    state.environmentVariables.set("ORVEL_APP_CONSOLE", *state.consoleLogPath);
    state.debugLog = [this](const QString& line) { log << line; };
  }
  // The destructor body runs before the members go, so the process has left the temporary folder
  // by the time it is deleted.
  ~RunPythonAppTest() override { QDir::setCurrent(savedCurrent); }

  // Reads the arguments at the time of the call, so a test must set state.rawArguments first.
  QFuture<std::optional<QString>> start() { return run.start(state.rawArguments); }
  void writeConsoleLog(const QByteArray& text) {
    QFile file(*state.consoleLogPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  // Initialised before the constructor body changes the directory, so it holds the original one.
  QString savedCurrent = QDir::currentPath();
  QTemporaryDir program;
  LauncherState state;
  QStringList log;
  RecordingRunner runner;
  // Exit codes land here and the process lives on, so code after a recorded exit still runs in
  // these tests.
  QList<int> exits;
  // Declared last: it is built from state, runner and exits, and is destroyed before them.
  PythonAppRun run{state, runner, [this](int code) { exits << code; }, kPid};
};

TEST_F(RunPythonAppTest, BindsTheCallbackSocketThenStartsTheProgram) {
  state.rawArguments = {"--debug"};
  const QFuture<std::optional<QString>> result = start();
  EXPECT_FALSE(result.isFinished());
  ASSERT_EQ(runner.runs, 1);
  EXPECT_EQ(runner.programPath, program.filePath("main.pyc"));
  // The comparison includes order: the variable set by the fixture comes first, the one added by
  // the run after it.
  const QList<EnvironmentMap::Entry> expected{{"ORVEL_APP_CONSOLE", *state.consoleLogPath},
                                              {"ORVEL_PYTHON_CALLBACK_SOCKET_ADDR", kSocket}};
  EXPECT_EQ(runner.environment, expected);
  EXPECT_TRUE(runner.script.contains(R"(sys.argv = ["--debug"])"));
  EXPECT_TRUE(runner.script.contains("open(\"" + *state.consoleLogPath + "\""));
  EXPECT_TRUE(runner.script.contains(R"(runpy.run_module("main", run_name="__main__"))"));

  struct stat info {};
  // lstat looks at the name itself, so a symbolic link to a socket would not pass.
  ASSERT_EQ(::lstat(kSocket, &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  Client client;
  ASSERT_TRUE(client.connected());
  // The first line is logged by the start, the second only when the event loop lets the server
  // accept.
  ASSERT_TRUE(spinUntil([&] { return log.size() == 2; }));
  EXPECT_EQ(log, QStringList({"Python output Socket Server is listening on stdout_777.sock",
                              "Connection from: :0"}));
}

// The chunks are sent one at a time, and code is the exit expected once the connection closes.
struct ReportCase {
  const char* name;
  QList<QByteArray> chunks;
  int code;
};

// Makes GoogleTest print the case name instead of the raw bytes of the struct. It is found by
// argument-dependent lookup, so it must stay in the namespace of its type.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class ReportTest : public RunPythonAppTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(ReportTest, TheEndOfTheConnectionEndsTheProcessWithTheCode) {
  const QFuture<std::optional<QString>> result = start();
  Client client;
  ASSERT_TRUE(client.connected());
  for (const QByteArray& chunk : GetParam().chunks) {
    client.send(chunk);
    // Gives the server a turn to read this chunk by itself; without it, "4" and "2" could arrive
    // in one read and the split would go untested.
    spin(20);
  }
  EXPECT_TRUE(exits.isEmpty()) << "nothing happens before the connection ends";
  client.close();
  ASSERT_TRUE(spinUntil([&] { return !exits.isEmpty(); }));
  EXPECT_EQ(exits, QList<int>{GetParam().code});
  // After an exit the future stays pending: in the real launcher the process would be gone.
  EXPECT_FALSE(result.isFinished());
  EXPECT_FALSE(Client().connected()) << "the server accepts no further connections";
}

// Surrounding white space is ignored and a 0x prefix is honoured, so "0x10" gives 16. Text that is
// no number, or no text, gives 0. 300 reaches the exit callback whole, although a Unix exit status
// keeps only the low eight bits.
INSTANTIATE_TEST_SUITE_P(Codes, ReportTest,
                         ::testing::Values(ReportCase{"Zero", {"0"}, 0},
                                           ReportCase{"Three", {"3"}, 3},
                                           ReportCase{"SpacesAndLineEnd", {" 7\n"}, 7},
                                           ReportCase{"Hexadecimal", {"0x10"}, 16},
                                           ReportCase{"NotANumber", {"stop"}, 0},
                                           ReportCase{"NoData", {}, 0},
                                           ReportCase{"SplitAcrossChunks", {"4", "2"}, 42},
                                           ReportCase{"Large", {"300"}, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first client stays open after sending "1"; the second adds "5" and closes. That one close is
// enough to end the run, and the joined text "15" is read as 15.
TEST_F(RunPythonAppTest, SeveralConnectionsShareTheCollectedText) {
  start();
  Client first;
  Client second;
  ASSERT_TRUE(first.connected() && second.connected());
  first.send("1");
  // Lets "1" be collected before "5" is sent, which fixes the order of the digits.
  spin(50);
  second.send("5");
  second.close();
  ASSERT_TRUE(spinUntil([&] { return !exits.isEmpty(); }));
  EXPECT_EQ(exits, QList<int>{15});
}

struct FailureCodeCase {
  const char* name;
  // nullopt leaves the log file unwritten, while an empty array writes a file of no bytes.
  std::optional<QByteArray> consoleLog;
};

void PrintTo(const FailureCodeCase& c, std::ostream* os) { *os << c.name; }

class FailureCodeTest : public RunPythonAppTest,
                        public ::testing::WithParamInterface<FailureCodeCase> {};

// Code 100 is the exception among the codes: the process is not ended, and the future completes
// with the console log as its text.
TEST_P(FailureCodeTest, Code100CompletesWithTheConsoleLog) {
  if (GetParam().consoleLog) {
    writeConsoleLog(*GetParam().consoleLog);
  }
  const QFuture<std::optional<QString>> result = start();
  {
    Client client;
    client.send("100");
  }
  ASSERT_TRUE(waitFor(result));
  EXPECT_TRUE(exits.isEmpty());
  ASSERT_EQ(failureText(result), QString());
  // A missing log gives the same empty text as an empty one. The bytes are decoded as UTF-8, so
  // \xc3\xa9 comes back as one character.
  EXPECT_EQ(result.result(), QString::fromUtf8(GetParam().consoleLog.value_or(QByteArray())));
}

INSTANTIATE_TEST_SUITE_P(
    ConsoleLog, FailureCodeTest,
    ::testing::Values(
        FailureCodeCase{"WithLog",
                        QByteArray("Traceback (most recent call last):\n  caf\xc3\xa9\n")},
        FailureCodeCase{"EmptyLog", QByteArray()}, FailureCodeCase{"NoLogFile", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// bind fails on a name that already exists, whatever kind of file holds it, so the start has to
// remove this plain file first. A client could not connect to the plain file, so connecting proves
// the replacement.
TEST_F(RunPythonAppTest, AStaleSocketFileIsReplaced) {
  {
    QFile stale(kSocket);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("left over");
  }
  start();
  EXPECT_EQ(runner.runs, 1);
  Client client;
  EXPECT_TRUE(client.connected());
}

// Leaves a socket file at path, as a process that died without cleaning up.
void leaveSocketFile(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  // bind creates the file, and closing the descriptor does not remove it.
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
}

TEST_F(RunPythonAppTest, SocketFilesOfEndedProcessesAreSwept) {
  // The id of a process that has surely ended: a child that is reaped.
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  // Until it is reaped, an ended child remains a zombie whose id still counts as existing.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string gone = std::to_string(child);
  const std::string alive = std::to_string(::getpid());
  leaveSocketFile("stdout_" + gone + ".sock");
  leaveSocketFile("orvel_" + gone + ".sock");
  leaveSocketFile("orvel_" + alive + ".sock");  // another launcher's, still running
  leaveSocketFile("other_" + gone + ".sock");   // not ours
  {
    // The added 0 makes another name: for id 1234 this is stdout_12340.sock.
    QFile plain(QString::fromStdString("stdout_" + gone + "0.sock"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));  // not a socket
  }
  start();
  EXPECT_EQ(runner.runs, 1);
  // QDir::System is needed to list sockets, QDir::Files to list the plain file.
  const QStringList left = QDir().entryList({"*.sock"}, QDir::System | QDir::Files);
  const QStringList expected{QString::fromStdString("orvel_" + alive + ".sock"),
                             QString::fromStdString("other_" + gone + ".sock"), kSocket,
                             QString::fromStdString("stdout_" + gone + "0.sock")};
  QStringList sortedLeft = left;
  sortedLeft.sort();
  QStringList sortedExpected = expected;
  sortedExpected.sort();
  EXPECT_EQ(sortedLeft, sortedExpected);
}

TEST_F(RunPythonAppTest, ASocketPathThatCannotBeFreedFailsTheRun) {
  // A folder with something in it can be removed neither by unlink nor by rmdir, so the name stays
  // taken.
  ASSERT_TRUE(QDir().mkpath(QString(kSocket) + "/busy"));
  const QFuture<std::optional<QString>> result = start();
  // This failure is reported before start returns, without an event loop turn.
  ASSERT_TRUE(result.isFinished());
  EXPECT_TRUE(failureText(result).startsWith("Unable to delete stdout_777.sock"))
      << failureText(result).toStdString();
  EXPECT_EQ(runner.runs, 0);
  // The variable must not name a socket that was never bound.
  EXPECT_FALSE(state.environmentVariables.value("ORVEL_PYTHON_CALLBACK_SOCKET_ADDR").has_value());
}

struct ScriptEndCase {
  const char* name;
  // What the runner reports as the reason, and below it the text the future must deliver.
  const char* failure;
  const char* shown;
};

void PrintTo(const ScriptEndCase& c, std::ostream* os) { *os << c.name; }

class ScriptEndTest : public RunPythonAppTest,
                      public ::testing::WithParamInterface<ScriptEndCase> {};

TEST_P(ScriptEndTest, AScriptThatEndsWithoutReportingShowsWhyItStopped) {
  const QFuture<std::optional<QString>> result = start();
  Client client;  // connected, as a bootstrap that failed later would be
  ASSERT_TRUE(client.connected());
  runner.endScript(GetParam().failure);
  ASSERT_TRUE(waitFor(result));
  ASSERT_EQ(failureText(result), QString());
  EXPECT_EQ(result.result(), QString::fromUtf8(GetParam().shown));
  EXPECT_TRUE(exits.isEmpty());
  EXPECT_FALSE(Client().connected()) << "the server accepts no further connections";
}

// A reason is shown unchanged; an empty one is replaced by a fixed sentence, so the user never
// faces a blank screen.
INSTANTIATE_TEST_SUITE_P(
    Ends, ScriptEndTest,
    ::testing::Values(
        ScriptEndCase{"WithATraceback", "Traceback (most recent call last):\nIsADirectoryError\n",
                      "Traceback (most recent call last):\nIsADirectoryError\n"},
        ScriptEndCase{"Silently", "", "The program ended without reporting an exit code."}),
    [](const auto& info) { return std::string(info.param.name); });

// The client's bytes and its close wait in the kernel when the script ends, so the run has to take
// them in before it settles for "ended without reporting".
TEST_F(RunPythonAppTest, AReportSentJustBeforeTheScriptEndsStillDecides) {
  const QFuture<std::optional<QString>> result = start();
  {
    Client client;
    client.send("3");
  }
  // No event loop turn in between: the end of the script is handled first.
  runner.endScript(QString());
  ASSERT_TRUE(spinUntil([&] { return !exits.isEmpty(); }));
  // Leaves time for a second outcome, which would add another exit or finish the future.
  spin(50);
  EXPECT_EQ(exits, QList<int>{3});
  EXPECT_FALSE(result.isFinished());
}

// The same race with code 100: the log must win over the message for a silent end.
TEST_F(RunPythonAppTest, Code100ThenTheScriptsEndKeepsTheConsoleLog) {
  writeConsoleLog("the log");
  const QFuture<std::optional<QString>> result = start();
  {
    Client client;
    client.send("100");
  }
  runner.endScript(QString());
  ASSERT_TRUE(waitFor(result));
  EXPECT_EQ(result.result(), QString("the log"));
}

// Connects from a child process running as another user, sends "5" and
// reports the connect's errno as its exit status (0 when connected).
int connectAsOtherUser() {
  const pid_t child = ::fork();
  if (child == 0) {
    // The group is changed first, because a process that has given up root may no longer change
    // it.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
      ::_exit(100);
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, kSocket);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      ::_exit(errno);
    }
    if (::write(fd, "5", 1) != 1) {
      ::_exit(101);
    }
    ::close(fd);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // -1 stands for a child that did not exit by itself, such as one killed by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(RunPythonAppTest, PeersOfAnotherUserAreShutOut) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to act as another user";
  }
  // QTemporaryDir makes its folder private to its owner. Opened up, it lets the other user reach
  // the socket file, so the EACCES below comes from the file's own mode.
  ASSERT_EQ(::chmod(QFile::encodeName(program.path()).constData(), 0755), 0);
  start();
  EXPECT_EQ(connectAsOtherUser(), EACCES) << "the socket file is private to the user";

  // Even with the file opened up, the peer's credentials keep it out.
  ASSERT_EQ(::chmod(kSocket, 0666), 0);
  // The connect succeeds because the kernel queues it before the server looks at the peer; the
  // refusal follows during the spin.
  ASSERT_EQ(connectAsOtherUser(), 0);
  spin(200);
  EXPECT_TRUE(exits.isEmpty());
  EXPECT_EQ(log.filter("Connection from").size(), 0);

  {
    Client client;
    client.send("0");
  }
  ASSERT_TRUE(spinUntil([&] { return !exits.isEmpty(); }));
  // Had the "5" been kept, the text would be "50" and the exit code 50.
  EXPECT_EQ(exits, QList<int>{0}) << "the other user's bytes were not collected";
}

}  // namespace
