#pragma once

#include <QString>

// Deletes the socket files "stdout_PID.sock" and "orvel_PID.sock" in
// `folder` whose process has gone: a launcher killed outright, or a program
// that ended with os._exit, leaves them behind. Files of live processes,
// other files and sockets of other names are left alone. Returns how many
// were deleted.
int removeStaleSockets(const QString& folder);
