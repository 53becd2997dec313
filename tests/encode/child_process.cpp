/*
 * Forks on construction, runs the body in the child and leaves through `_exit`, so the child never
 * returns into the test runner's code. The parent's waits share one wrapper around `waitpid`,
 * which notes when the child is gone. From then on waits give -1 and no signal is sent, since the
 * pid could belong to another process. Giving up root is a separate step that a body takes for
 * itself.
 */
#include "child_process.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace encode_test {

namespace {

// Runs the child's body and ends the child with its status: 126 when it
// throws.
[[noreturn]] void runBody(const std::function<int()>& body) {
  int status = 125;
  try {
    status = body();
  } catch (...) {
    status = 126;
  }
  ::_exit(status);
}

}  // namespace

int runInChild(const std::function<int()>& body) {
  Child child(body);
  const int status = child.waitForEnd();
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Child::Child(const std::function<int()>& body) : pid_(::fork()) {
  if (pid_ == 0) {
    runBody(body);
  }
}

Child::~Child() {
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    // Reaps the killed child, which would otherwise stay behind as a zombie.
    waitFor(0);
  }
}

int Child::waitFor(int options) {
  if (pid_ <= 0 || ended_) {
    return -1;
  }
  int status = 0;
  while (::waitpid(pid_, &status, options) < 0) {
    // A signal that interrupts the wait only repeats it. Any other error counts as the end, so the
    // destructor won't signal this pid.
    if (errno != EINTR) {
      ended_ = true;
      return -1;
    }
  }
  // A stopped child can still be resumed and has yet to be reaped. An exit or a fatal signal is
  // final.
  ended_ = !WIFSTOPPED(status);
  return status;
}

bool Child::waitUntilStopped() {
  const int status = waitFor(WUNTRACED);
  return status != -1 && WIFSTOPPED(status);
}

void Child::resume() {
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGCONT);
  }
}

int Child::waitForEnd() { return waitFor(0); }

bool dropPrivileges(bool clearGroups) {
  if (::geteuid() != 0) {
    return true;
  }
  uid_t uid = 65534;
  gid_t gid = 65534;
  if (const passwd* nobody = ::getpwnam("nobody")) {
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
  }
  // The order matters: once `setuid` has given up root, the process may no longer change its
  // groups. The first step that fails skips the rest and gives false.
  return (!clearGroups || ::setgroups(0, nullptr) == 0) && ::setgid(gid) == 0 &&
         ::setuid(uid) == 0 && ::geteuid() == uid;
}

}  // namespace encode_test
