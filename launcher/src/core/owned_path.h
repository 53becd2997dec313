#pragma once

#include <QString>

#include <optional>

// Checks that decide whether the launcher may trust what it finds on disk:
// an entry is trusted when the process's effective user owns it, no one else
// can write to it, and it is of the kind expected (never a symbolic link).
// Each check gives nothing when the entry passes, and otherwise why not, as a
// text for the log or an error screen ("belongs to another user").

enum class EntryKind { Folder, File };

std::optional<QString> untrustedReason(const QString& path, EntryKind kind);

// Makes an existing folder of the launcher's own private (mode 0700): it must
// be a real folder owned by the effective user. Opened once and changed
// through that descriptor, so a folder swapped in meanwhile is never changed.
std::optional<QString> makeFolderPrivate(const QString& path);
