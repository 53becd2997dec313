// Runs the launcher tests inside a QApplication on Qt's offscreen platform
// (unless the caller chose another).
#include <QApplication>

#include <gtest/gtest.h>

namespace {

// Deletes what a test left to deleteLater before the next one starts, as an
// event loop would: widgets a test replaced do not outlive it.
class DeferredDeletes : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("launcher_tests"));
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new DeferredDeletes);  // owned by gtest
  return RUN_ALL_TESTS();
}
