#pragma once

#include <functional>

namespace encode_test {

// Runs `body` in a forked child and gives the child's exit status, or -1 when
// it did not exit normally. Whatever the child does to its limits, signals or
// identity stays in the child.
int runInChild(const std::function<int()>& body);

// For use inside a child: gives up root (as CI runs the tests) for the
// unprivileged user "nobody", so that file permissions really apply. False
// when that fails. Without root there is nothing to give up. Supplementary
// groups are cleared unless `clearGroups` is false.
bool dropPrivileges(bool clearGroups = true);

}  // namespace encode_test
