// Real Python programs through the real runner, in the probe host, which
// prints what runPythonApp completes with on code 100.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "files.h"
#include "launched_app.h"
#include "qt_printers.h"

namespace {

class RunProbeTest : public ::testing::Test {
 protected:
  // Runs main.py in the program folder; the probe's standard output.
  QString runMain(const QByteArray& source, const QProcessEnvironment& environment =
                                                QProcessEnvironment::systemEnvironment()) {
    return runMainLogging(source, cache.filePath("console.log"), environment);
  }
  // The same, with the console log at consoleLog.
  QString runMainLogging(
      const QByteArray& source, const QString& consoleLog,
      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    writeFile(program.filePath("main.py"), source);
    const AppRun run = runProgram(QStringLiteral(LAUNCHER_RUN_PROBE_PATH),
                                  {program.path(), consoleLog}, environment);
    EXPECT_TRUE(run.finished) << run.errors.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(run.errors, QString()) << "nothing reaches standard error";
    return run.output;
  }

  QTemporaryDir program;
  QTemporaryDir cache;
};

TEST_F(RunProbeTest, AnExceptionGivesTheTracebackFromTheConsoleLog) {
  const QString output = runMain("print('starting')\nraise RuntimeError('boom')\n");
  EXPECT_TRUE(output.startsWith("completed:starting\nTraceback (most recent call last):\n"))
      << output.toStdString();
  EXPECT_TRUE(output.contains("RuntimeError: boom")) << output.toStdString();
}

TEST_F(RunProbeTest, Exit100GivesTheConsoleLogWrittenSoFar) {
  EXPECT_EQ(runMain("import sys\nprint('partial', 'output')\nsys.exit(100)\n"),
            "completed:partial output\n");
}

TEST_F(RunProbeTest, RaisingSystemExit100IsCode100) {
  EXPECT_EQ(runMain("print('raised')\nraise SystemExit(100)\n"), "completed:raised\n");
}

TEST_F(RunProbeTest, AnEscapingExceptionIsShownWithItsTraceback) {
  // Not an Exception: the bootstrap does not catch it, so the script ends
  // without a report.
  const QString output = runMain("raise KeyboardInterrupt('stopped')\n");
  EXPECT_TRUE(output.startsWith("completed:Traceback (most recent call last):\n"))
      << output.toStdString();
  EXPECT_TRUE(output.contains("KeyboardInterrupt: stopped")) << output.toStdString();
}

TEST_F(RunProbeTest, ABootstrapThatFailsBeforeConnectingIsShownWithItsTraceback) {
  const QString output = runMainLogging("open('ran', 'w').close()\n", cache.path());
  EXPECT_TRUE(output.startsWith("completed:Traceback (most recent call last):\n"))
      << output.toStdString();
  EXPECT_TRUE(output.contains("IsADirectoryError")) << output.toStdString();
  EXPECT_FALSE(QFileInfo::exists(program.filePath("ran")));
}

TEST_F(RunProbeTest, AConsoleLogPathIsUsedAsItStands) {
  // Placeholder names and control characters in the path stay what they are.
  const QString consoleLog = cache.filePath("{argv} {module_name}\tlog\n");
  EXPECT_EQ(runMainLogging("import sys\nprint('logged')\nsys.exit(100)\n", consoleLog),
            "completed:logged\n");
  EXPECT_EQ(readFile(consoleLog), "logged\n");
}

TEST_F(RunProbeTest, Exit100WithoutAConsoleLogGivesAnEmptyText) {
  EXPECT_EQ(runMain("import os, sys\nos.remove(os.environ['ORVEL_APP_CONSOLE'])\nsys.exit(100)\n"),
            "completed:");
}

TEST_F(RunProbeTest, WithoutCertifiTheBootstrapReportsCode100) {
  // Start-up code may import certifi before the bootstrap runs; a
  // sitecustomize that blocks the module makes it unimportable for the run.
  QTemporaryDir site;
  writeFile(site.filePath("sitecustomize.py"), "import sys\nsys.modules['certifi'] = None\n");
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("PYTHONPATH", site.path());
  const QString output = runMain("open('ran', 'w').close()\n", environment);
  EXPECT_TRUE(output.startsWith("completed:Traceback")) << output.toStdString();
  EXPECT_TRUE(output.contains("Error: import of certifi halted")) << output.toStdString();
  EXPECT_FALSE(QFileInfo::exists(program.filePath("ran"))) << "the program does not run";
}

TEST_F(RunProbeTest, TheProgramIsGivenWhatTheContractSays) {
  const QString output = runMain(R"(import os, sys
checks = {
    "name": __name__ == "__main__",
    "argv": sys.argv == [""],
    "cwd": os.getcwd() == os.path.dirname(os.path.abspath(__file__)),
    "legacy": os.environ["CRYPTOGRAPHY_OPENSSL_NO_LEGACY"] == "1",
    "openblas": os.environ["OPENBLAS_NUM_THREADS"] == "1",
    "bundle": os.path.isfile(os.environ["SSL_CERT_FILE"]) and os.environ["REQUESTS_CA_BUNDLE"] == os.environ["SSL_CERT_FILE"],
    "platform": os.environ["ORVEL_PLATFORM"] == "linux",
    "callback": os.environ["ORVEL_PYTHON_CALLBACK_SOCKET_ADDR"] == "stdout_%d.sock" % os.getpid(),
    "inherited": os.environ.get("PATH") is not None,
    "stdout": sys.stdout is sys.stderr and sys.stdout.line_buffering,
}
print(sorted(name for name, ok in checks.items() if not ok))
sys.exit(100)
)");
  EXPECT_EQ(output, "completed:[]\n");
}

TEST_F(RunProbeTest, TheProgramsEnvironmentChangesReachTheProcessWhileTheLauncherReadsIt) {
  // The probe reads the environment all the while, as the App's UI thread
  // does: hundreds of new names must not free a table under it.
  const QString output = runMain(R"(import ctypes, os, subprocess, sys
libc = ctypes.CDLL(None)
libc.getenv.restype = ctypes.c_char_p
for i in range(400):
    os.environ[f"ORVEL_TEST_{i}"] = str(i)
os.environ["PATH"] += ":/nowhere"
os.putenv("ORVEL_TEST_PUT", "put")
os.environ["ORVEL_TEST_GONE"] = "soon"
del os.environ["ORVEL_TEST_GONE"]
refused = []
for name, value in [("A=B", "x"), ("", "x"), ("ORVEL_TEST_NUL", "a\0b")]:
    try:
        os.environ[name] = value
    except ValueError:
        refused.append(name)
print(all(libc.getenv(f"ORVEL_TEST_{i}".encode()) == str(i).encode() for i in range(400)),
      libc.getenv(b"PATH").endswith(b":/nowhere"), libc.getenv(b"ORVEL_TEST_PUT"),
      libc.getenv(b"ORVEL_TEST_GONE"))
print(subprocess.run(["/bin/sh", "-c", 'echo "$ORVEL_TEST_399 $ORVEL_TEST_PUT ${ORVEL_TEST_GONE-unset}"'],
                     capture_output=True, text=True).stdout, end="")
print(refused)
sys.exit(100)
)");
  EXPECT_EQ(output,
            "completed:True True b'put' None\n399 put unset\n['A=B', '', 'ORVEL_TEST_NUL']\n");
}

TEST_F(RunProbeTest, ALibraryBesideTheProgramLoadsByItsBareName) {
  // The dynamic loader never searches the current folder for a bare name, so
  // the lookup must hand ctypes a path to the file it found there.
  const QString output = runMain(R"(import ctypes, shutil, sys
mapped = [line.split()[-1] for line in open("/proc/self/maps") if ".so" in line]
shutil.copy(next(path for path in mapped if "/libm." in path), "libbeside.so")
ctypes.CDLL("libbeside.so")
print(ctypes.util.find_library("libbeside.so") == __import__("os").path.abspath("libbeside.so"))
sys.exit(100)
)");
  EXPECT_EQ(output, "completed:True\n");
}

}  // namespace
