// Runs the UI test classes; with a class name as the first argument, only
// that one (each class is its own ctest entry). Further arguments go to QTest.
#include <QApplication>
#include <QTest>

#include <cstring>

#include "ui_test_registry.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const char* only = argc > 1 && argv[1][0] != '-' ? argv[1] : nullptr;
  std::vector<char*> qtestArgs{argv[0]};
  for (int i = only ? 2 : 1; i < argc; ++i) {
    qtestArgs.push_back(argv[i]);
  }

  int failures = 0;
  bool ran = false;
  for (const UiTestEntry& entry : uiTestRegistry()) {
    if (only && std::strcmp(only, entry.name) != 0) {
      continue;
    }
    ran = true;
    std::unique_ptr<QObject> test = entry.make();
    failures += QTest::qExec(test.get(), static_cast<int>(qtestArgs.size()), qtestArgs.data());
  }
  if (!ran) {
    qCritical("No test class named %s", only);
    return 2;
  }
  return failures == 0 ? 0 : 1;
}
