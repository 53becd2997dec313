#include "child_process.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace encode_test {

int runInChild(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child < 0) {
    return -1;
  }
  if (child == 0) {
    int status = 125;
    try {
      status = body();
    } catch (...) {
      status = 126;
    }
    ::_exit(status);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
  return (!clearGroups || ::setgroups(0, nullptr) == 0) && ::setgid(gid) == 0 &&
         ::setuid(uid) == 0 && ::geteuid() == uid;
}

}  // namespace encode_test
