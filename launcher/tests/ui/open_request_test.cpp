// Opening files and links for the program: which targets pass, and the
// "open" message through the view to a stand-in opener and back as an answer.
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include "program_side.h"
#include "qt_printers.h"
#include "ui/client/open_request.h"
#include "ui/client/ui_client_view.h"

namespace {

// Checks what stands between a program's wish to open something and the desktop. The first test
// runs checkOpenTarget() over a table of targets. The second puts a real UiClientView on a socket
// to ProgramSide and replaces its openUrl option with a lambda that records each URL and returns a
// preset result, so nothing is opened on the machine. There the order counts: the view must exist
// before accept() can take its connection, and accept() must succeed before send() and next() have
// a socket to use.
struct TargetCase {
  const char* name;
  QString target;  // "@" stands for the test folder
  bool opens;
  const char* problemPart;  // a piece of the refusal's text
};

// Every test gets a fresh folder with one file in it. The space in the file's name makes the path
// and its URL form differ, so the decoding of %20 is tested as well.
class OpenTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    QFile track(folder_.filePath(QStringLiteral("a track.mp3")));
    ASSERT_TRUE(track.open(QIODevice::WriteOnly));
  }
  QString resolved(QString target) const {
    return target.replace(QLatin1Char('@'), folder_.path());
  }
  QTemporaryDir folder_;
};

TEST_F(OpenTargetTest, OnlyExistingFilesAndWebOrMailLinksPass) {
  // Some rows sit on an edge: an upper-case scheme still passes, spaces alone count as empty, and
  // a file URL that names another host is refused although its scheme is allowed.
  const TargetCase cases[] = {
      {"absolute path", "@/a track.mp3", true, ""},
      {"file URL", "file://@/a%20track.mp3", true, ""},
      {"https link", "https://example.org/album?id=3", true, ""},
      {"http link", "HTTP://example.org/", true, ""},
      {"mail link", "mailto:someone@example.org", true, ""},
      {"missing file", "@/gone.mp3", false, "no such file"},
      {"folder", "@", false, "not a file"},
      {"relative path", "a track.mp3", false, "only local files"},
      {"other scheme", "ftp://example.org/a.mp3", false, "only local files"},
      {"script link", "javascript:alert(1)", false, "only local files"},
      {"file on another host", "file://elsewhere/a.mp3", false, "only local files"},
      {"link without host", "https:///a", false, "only local files"},
      {"empty", "  ", false, "empty"},
  };
  for (const TargetCase& each : cases) {
    SCOPED_TRACE(each.name);
    const OpenTarget checked = checkOpenTarget(resolved(each.target));
    EXPECT_EQ(checked.url.isValid(), each.opens);
    // Together with the check above: a target yields either a valid URL or a problem text, not
    // both and not neither.
    EXPECT_EQ(checked.problem.isEmpty(), each.opens);
    // Every text contains the empty string, so rows that pass need no case of their own.
    EXPECT_TRUE(checked.problem.contains(QLatin1String(each.problemPart)))
        << checked.problem.toStdString();
  }
  EXPECT_EQ(checkOpenTarget(resolved("file://@/a%20track.mp3")).url.toLocalFile(),
            folder_.filePath(QStringLiteral("a track.mp3")));
}

TEST_F(OpenTargetTest, TheViewHandsAllowedTargetsToTheOpenerAndAnswersTheProgram) {
  ProgramSide program;
  UiClientOptions options = program.viewOptions();
  QList<QUrl> opened;
  // The lambda holds this and the list by reference, so changing the flag later changes the
  // opener's next result. Both are declared before the view and so outlive it.
  bool desktopCanOpen = true;
  options.openUrl = [&](const QUrl& url) {
    opened.append(url);
    return desktopCanOpen;
  };
  UiClientView view(options);
  ASSERT_TRUE(program.accept());
  program.send(R"({"type":"page","root":{"type":"text","value":"x"}})");

  const QString track = folder_.filePath(QStringLiteral("a track.mp3"));
  program.send(QJsonDocument(QJsonObject{{"type", "open"}, {"id", "o1"}, {"target", track}})
                   .toJson(QJsonDocument::Compact));
  QJsonObject answer = program.next();
  // The whole object is compared, so an additional key in the answer would fail too.
  EXPECT_EQ(answer, (QJsonObject{{"type", "event"},
                                 {"id", "o1"},
                                 {"event", "answer"},
                                 {"value", QJsonObject{{"opened", true}}}}));
  EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(track)});

  // A refused scheme never reaches the opener; the program hears why.
  program.send(R"({"type":"open","id":"o2","target":"smb://server/share/a.mp3"})");
  answer = program.next();
  EXPECT_EQ(answer.value("id").toString(), "o2");
  EXPECT_FALSE(answer.value("value")["opened"].toBool());
  EXPECT_TRUE(answer.value("value")["error"].toString().contains("smb://server/share/a.mp3"));
  // Still only the first request, which shows that the refusal came before the opener was called.
  EXPECT_EQ(opened.size(), 1);

  // A desktop with nothing to open the file with is an error too.
  desktopCanOpen = false;
  program.send(R"({"type":"open","id":"o3","target":"https://example.org/"})");
  answer = program.next();
  EXPECT_TRUE(answer.value("value")["error"].toString().contains("no program to open"));

  // Without an id there is no one to answer: the view names the refusal.
  program.send(R"({"type":"open","target":"ftp://example.org/"})");
  // With no answer to read, the test runs the event loop until the view has received the line and
  // shows the problem.
  EXPECT_TRUE(ProgramSide::waitUntil([&] { return view.problemText().contains("ftp://"); }))
      << view.problemText().toStdString();
  program.send(R"({"type":"open","id":7,"target":"x"})");
  // The target "x" would be refused as well, so this text shows that the bad id is what gets
  // reported.
  EXPECT_TRUE(ProgramSide::waitUntil([&] {
    return view.problemText().contains("\"id\" must be a string");
  })) << view.problemText().toStdString();
  // The first and third requests reached the opener; the third counts although the opener returned
  // false.
  EXPECT_EQ(opened.size(), 2);
}

}  // namespace
