#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "command_line.h"
#include "failure_reason.h"
#include "file_analysis.h"
#include "tags/album_collector.h"
#include "tags/replay_gain.h"

namespace cli {

// What became of one file: written, "unchanged" (the tags already held the
// values, or none were there to strip), a dry run's "would-tag" or
// "would-strip", "skipped" (left alone without measuring), "unsupported" (a
// format whose tags are not written) or "failed".
enum class TagStatus {
  tagged,
  unchanged,
  wouldTag,
  stripped,
  wouldStrip,
  skipped,
  unsupported,
  failed,
};

// The status as the file's line gives it ("tagged", "would-tag", ...).
const char* statusText(TagStatus status);

// What writing one file's tags came to, with the reason of a failure.
struct TagOutcome {
  TagStatus status = TagStatus::failed;
  Failure failure;
  std::vector<TagField> fields;
  std::map<std::string, std::string> before;
  // Gain fields of an APEv2 tag in an MP3 file, taken out by the write.
  std::map<std::string, std::string> staleTwins;
};

// Writes the track's tags, but only into the file that was measured
// (track.report.measured); stops and removes its copy once `stop` is set.
TagOutcome tagTrack(const AlbumCollector::Track& track, const AlbumCollector::Album* album,
                    const Options& options, const std::atomic<bool>* stop = nullptr);

// --strip: takes the gain and key fields out of the file (and their APEv2
// twins in MP3), measuring nothing: stripped, unchanged (none there),
// wouldStrip (dry run), unsupported or failed.
TagOutcome stripTrack(const std::string& path, const Options& options,
                      const std::atomic<bool>* stop = nullptr);

// analyzeFile for a file whose tags are to be written: the report also
// records which file was measured (FileReport::measured), and fails with
// "the file changed while it was measured" when the path led to another
// file, or the file changed, between the start and the end of measuring.
FileReport measureForTagging(const std::string& path, const AnalysisOptions& analysis,
                             const std::atomic<bool>& stop);

// Settles what killed tag writes left in the folders of these files: old
// bytes put back by the journals of writes in place (see region_journal.h),
// copies removed (see fileio's removeStaleTemporaries); says so on
// standard error.
void removeLeftoversBeside(const std::vector<std::string>& files);

// The fields that changed or would change, as "NAME: old -> new" lines.
std::string describeChanges(const TagOutcome& outcome);

// True when the file carries the gain and key fields a tagged file has
// (silent tracks never do: they get no gain).
bool carriesTags(const std::string& path);

// The files to measure; with --skip-tagged, those of albums (or single
// files) that already carry gain and key tags are moved to `skipped`.
std::vector<std::string> withoutTaggedAlbums(const std::vector<std::string>& files, AlbumBy albumBy,
                                             std::vector<std::string>& skipped);

}  // namespace cli
