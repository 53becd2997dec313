#pragma once

#include <sys/types.h>

#include <functional>

namespace encode_test {

// Runs `body` in a forked child and gives the child's exit status, or -1 when
// it did not exit normally. Whatever the child does to its limits, signals or
// identity stays in the child.
int runInChild(const std::function<int()>& body);

// A forked child running `body` (its result is the exit status), for tests
// that stop, resume or kill it part-way. Killed and reaped on destruction if
// still running.
class Child {
 public:
  explicit Child(const std::function<int()>& body);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  // Waits until the child stops on a signal: false when it ended instead.
  bool waitUntilStopped();
  void resume();
  // Waits for the end: the wait status as waitpid gives it, or -1.
  int waitForEnd();

 private:
  int waitFor(int options);

  pid_t pid_ = -1;
  bool ended_ = false;
};

// For use inside a child: gives up root (as CI runs the tests) for the
// unprivileged user "nobody", so that file permissions really apply. False
// when that fails. Without root there is nothing to give up. Supplementary
// groups are cleared unless `clearGroups` is false.
bool dropPrivileges(bool clearGroups = true);

}  // namespace encode_test
