#pragma once

#include <QString>

#include <optional>

// Creates the folder and its missing parents, each with mode 0700 whatever
// the umask; folders that exist already are left as they are. Gives nothing
// on success, and otherwise the operating system's reason, naming the folder
// it could not create when that is a parent (for example "/home/ann:
// Permission denied").
std::optional<QString> makeFolders(const QString& path);
