#pragma once

#include <map>
#include <string>
#include <vector>

#include "command_line.h"
#include "tags/album_collector.h"
#include "tags/replay_gain.h"

namespace cli {

// What writing one file's tags came to: "tagged", "unchanged" (the tags
// already held the values), "would-tag" (dry run), "unsupported" (a format
// whose tags are not written) or "failed", with the reason.
struct TagOutcome {
  std::string status;
  std::string error;
  std::vector<TagField> fields;
  std::map<std::string, std::string> before;
};

TagOutcome tagTrack(const AlbumCollector::Track& track, const AlbumCollector::Album* album,
                    const Options& options);

// The fields that changed or would change, as "NAME: old -> new" lines.
std::string describeChanges(const TagOutcome& outcome);

// The files to measure; with --skip-tagged, those of albums (or single
// files) that already carry gain and key tags are moved to `skipped`.
std::vector<std::string> withoutTaggedAlbums(const std::vector<std::string>& files, AlbumBy albumBy,
                                             std::vector<std::string>& skipped);

}  // namespace cli
