#include "core/process_exit.h"

#include <unistd.h>

#include <cstdio>

void exitProcessNow(int status) {
  std::fflush(nullptr);
  ::_exit(status);
}
