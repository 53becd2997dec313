#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

// Why an archive could not be extracted.
class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What one archive may unpack to. A program archive holds compiled modules,
// libraries and assets: far below these, so only a damaged or hostile
// archive meets them.
struct ExtractLimits {
  std::uint64_t maxEntrySize = std::uint64_t{1} << 30;  // 1 GiB for one file
  std::uint64_t maxTotalSize = std::uint64_t{4} << 30;  // 4 GiB in all
  std::uint64_t maxLinkTargetSize = 4096;               // PATH_MAX
};

// Extracts a zip archive into folder, which is created when missing (its
// parent must exist) and must belong to the effective user. Everything
// extracted is the user's alone (folders 0700, files 0600, or 0700 when the
// archive marks them executable), whatever the umask. The archive is outside
// input: an entry with an absolute path or a ".." component, a symbolic link
// that does not resolve to something inside the folder, or sizes beyond the
// limits (declared in the archive, checked before anything is written, and
// counted again while writing) fail the extraction with ArchiveError instead
// of touching anything outside the folder. Everything is written through the
// folder opened once, so a folder removed or replaced while extracting fails
// the extraction. On failure the folder may hold part of the content: the
// caller removes it.
void extractZip(const QString& archivePath, const QString& folder,
                const ExtractLimits& limits = {});
