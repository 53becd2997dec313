#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "report.h"

namespace cli {

using Work = std::function<FileReport(const std::string& path)>;
using Emit = std::function<void(const FileReport& report)>;

// Runs `work` on every file with `jobs` threads, the largest files first so
// that a long one does not start last, and hands each report to `emit` as
// soon as it is done (one at a time, never concurrently). Once `stop` is
// set, no further file is started; reports of files cut short by it are not
// emitted. Returns the number of reports emitted.
std::size_t runBatch(const std::vector<std::string>& files, unsigned jobs, const Work& work,
                     const Emit& emit, const std::atomic<bool>& stop);

// The size and modification time of a file, when it can be read.
std::optional<FileStamp> stampOf(const std::string& path);

}  // namespace cli
