#pragma once

#include <QFuture>
#include <QString>

#include "core/launcher_state.h"
#include "startup/startup_services.h"

// Prepares the launcher: window set-up, then developer mode (arguments given)
// or normal mode (program unpacked, folders and environment ready). Completes
// with "" or fails with the StepError of the first step that failed. state
// and services must outlive the result.
QFuture<QString> prepareApp(LauncherState& state, StartupServices& services);

// Initialises the window manager service and shows, hides or takes the
// window off the task bar as the launcher's environment asks.
QFuture<void> setupDesktop(LauncherState& state, StartupServices& services);
