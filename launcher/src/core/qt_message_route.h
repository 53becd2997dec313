#pragma once

#include <QtGlobal>

#include "core/launcher_state.h"

// While it lives, Qt's debug, info and warning messages (those of the
// platform services) go through the launcher's debug log routine, so they are
// dropped without "--debug" like every other log line. Critical and fatal
// messages keep Qt's own handling. Install it once the routine is settled.
class QtMessageRoute {
 public:
  explicit QtMessageRoute(const LauncherState& state);
  ~QtMessageRoute();
  QtMessageRoute(const QtMessageRoute&) = delete;
  QtMessageRoute& operator=(const QtMessageRoute&) = delete;

 private:
  QtMessageHandler previous_;
};
