/*
 * Decides, one file at a time, whether the gain and key tags have to change, and leaves the change
 * itself to writeTagsAtomically. measureForTagging records which file it analysed, and tagTrack
 * later refuses to write when the path leads to another one; stripTrack works without any
 * measurement. Both first read the current tags, so that a file already as wanted is not
 * rewritten, and return a TagOutcome that describeChanges can turn into text. Before measuring,
 * withoutTaggedAlbums can drop albums that are already tagged, and removeLeftoversBeside settles
 * what killed writes left behind.
 */
#include "tags/track_tagging.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <stdexcept>

#include "fileio/file_replace.h"
#include "tags/album_grouping.h"
#include "tags/atomic_tag_write.h"
#include "tags/tag_format.h"
#include "tags/tag_io.h"
#include "tags/tag_key_text.h"

namespace cli {
namespace {

// A number the report holds as a JSON literal; nothing for null.
std::optional<double> reportedNumber(const FileReport& report, const std::string& name) {
  for (const Field& field : report.fields) {
    if (field.name == name && !field.json.empty() && field.json != "null") {
      try {
        // stod throws on text that does not start with a number and on values out of range; such a
        // field counts as absent.
        return std::stod(field.json);
      } catch (const std::exception&) {
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

// The tempo to tag: a beat found, and found clearly enough.
std::optional<double> bpmToTag(const FileReport& report) {
  const auto bpm = reportedNumber(report, "bpm");
  const auto confidence = reportedNumber(report, "bpm_confidence");
  // A tempo reported without a confidence is treated as not found; a confidence exactly at
  // kMinBpmConfidence is enough.
  if (!bpm || *bpm <= 0.0 || !confidence || *confidence < kMinBpmConfidence) {
    return std::nullopt;
  }
  return bpm;
}

TrackTagValues tagValuesOf(const FileReport& report, const AlbumCollector::Album* album,
                           const Options& options) {
  const TrackLevels& levels = report.levels;
  TrackTagValues values;
  values.bpm = bpmToTag(report);
  values.bpmDecimals = options.bpmDecimals;
  values.reference = options.referenceLufs.value_or(kReplayGainReference);
  values.maxTruePeak = options.maxTruePeak;
  values.trackLoudness = levels.integratedLoudness;
  values.trackPeak = levels.truePeak;
  // A silent track has no gain of its own, and an album gain would play it
  // at another level than a track gain would: it gets neither.
  if (levels.integratedLoudness && album != nullptr && album->loudness) {
    values.albumLoudness = album->loudness;
    values.albumPeak = album->truePeak;
  }
  if (levels.keyCode) {
    // For code 24 (silence) tagKeyText gives an empty text, so the key then names nothing.
    values.key = tagKeyText(*levels.keyCode, options.notation);
  }
  return values;
}

}  // namespace

const char* statusText(TagStatus status) {
  // There is no default label, so a compiler can warn when a new status has no case. The failed
  // status leaves the switch and shares the last return, which also gives values outside the enum
  // a text.
  switch (status) {
    case TagStatus::tagged:
      return "tagged";
    case TagStatus::unchanged:
      return "unchanged";
    case TagStatus::wouldTag:
      return "would-tag";
    case TagStatus::stripped:
      return "stripped";
    case TagStatus::wouldStrip:
      return "would-strip";
    case TagStatus::skipped:
      return "skipped";
    case TagStatus::unsupported:
      return "unsupported";
    case TagStatus::failed:
      break;
  }
  return "failed";
}

bool carriesTags(const std::string& path) {
  const auto format = tagFormatOf(path);
  if (!format) {
    return false;
  }
  try {
    const auto names = requiredFieldNames(*format);
    // readTagFields leaves absent fields out, so equal sizes mean that each required field is
    // there, whatever its value.
    return readTagFields(path, *format, names).size() == names.size();
  } catch (const std::exception&) {
    // An unreadable file counts as untagged, so withoutTaggedAlbums keeps it, and the rest of its
    // album, among the files to measure.
    return false;
  }
}

TagOutcome tagTrack(const AlbumCollector::Track& track, const AlbumCollector::Album* album,
                    const Options& options, const std::atomic<bool>* stop) {
  TagOutcome outcome;
  const std::string& path = track.report.path;
  const auto format = tagFormatOf(path);
  if (!format) {
    outcome.status = TagStatus::unsupported;
    return outcome;
  }
  outcome.fields = tagFieldsFor(*format, tagValuesOf(track.report, album, options));
  try {
    // Whatever the path leads to now must be the file measured, before its
    // tags are even read (writeTagsAtomically checks again on the file it
    // opens).
    const auto measured = track.report.measured;
    // An empty result from identityOf differs from the recorded identity too, and so fails here. A
    // report that recorded no identity skips this check.
    if (measured && identityOf(path) != measured) {
      throw std::runtime_error("the file changed after it was measured");
    }
    std::vector<std::string> names;
    for (const auto& field : outcome.fields) {
      names.push_back(field.name);
    }
    outcome.before = readTagFields(path, *format, names);
    outcome.staleTwins = apeGainFields(path, *format);
    // The stored text must equal the new text exactly: "-6.5 dB" against "-6.50 dB" counts as a
    // difference and leads to a write. A stale APEv2 field forces a write even when all the fields
    // match. With no fields to write and no stale ones, all_of is true and the file stays
    // unchanged.
    const bool matches =
        outcome.staleTwins.empty() &&
        std::all_of(outcome.fields.begin(), outcome.fields.end(), [&](const TagField& field) {
          const auto found = outcome.before.find(field.name);
          return found != outcome.before.end() && found->second == field.value;
        });
    if (matches) {
      outcome.status = TagStatus::unchanged;
    } else if (options.dryRun) {
      outcome.status = TagStatus::wouldTag;
    } else {
      TagWriteOptions how;
      how.id3Version = options.id3v23 ? Id3Version::V23 : Id3Version::keep;
      how.measured = measured;
      how.preserveTimes = options.preserveMtime;
      how.stop = stop;
      writeTagsAtomically(path, *format, outcome.fields, how);
      outcome.status = TagStatus::tagged;
    }
  } catch (const std::exception& error) {
    outcome.status = TagStatus::failed;
    // A failure ends in the outcome instead of leaving the function; the new fields, and whatever
    // was read before the throw, stay in it.
    outcome.failure = Failure{Reason::described, 0, error.what()};
  }
  return outcome;
}

TagOutcome stripTrack(const std::string& path, const Options& options,
                      const std::atomic<bool>* stop) {
  TagOutcome outcome;
  const auto format = tagFormatOf(path);
  if (!format) {
    outcome.status = TagStatus::unsupported;
    return outcome;
  }
  try {
    // Asks for the names used in any format, not just this one's, so that fields written under
    // another format's names are found as well.
    outcome.before = readTagFields(path, *format, gainAndKeyFieldNames());
    outcome.staleTwins = apeGainFields(path, *format);
    if (outcome.before.empty() && outcome.staleTwins.empty()) {
      outcome.status = TagStatus::unchanged;
    } else if (options.dryRun) {
      outcome.status = TagStatus::wouldStrip;
    } else {
      TagWriteOptions how;
      how.id3Version = options.id3v23 ? Id3Version::V23 : Id3Version::keep;
      how.preserveTimes = options.preserveMtime;
      how.stop = stop;
      // Only the fields found are named for removal. The APEv2 twins need no entry, since the
      // write takes them out of an MP3 file by itself.
      for (const auto& [name, value] : outcome.before) {
        how.remove.push_back(name);
      }
      writeTagsAtomically(path, *format, {}, how);
      outcome.status = TagStatus::stripped;
    }
  } catch (const std::exception& error) {
    outcome.status = TagStatus::failed;
    outcome.failure = Failure{Reason::described, 0, error.what()};
  }
  return outcome;
}

FileReport measureForTagging(const std::string& path, const AnalysisOptions& analysis,
                             const std::atomic<bool>& stop) {
  const auto before = identityOf(path);
  FileReport report = analyzeFile(path, analysis, stop);
  // A failed analysis keeps its own reason, which the comparison below would otherwise replace
  // when the file had changed too.
  if (report.error.failed()) {
    return report;
  }
  const auto after = identityOf(path);
  // Without the test of before, two empty identities would compare equal and the report would pass
  // with nothing recorded, which makes tagTrack skip its own check.
  if (!before || after != before) {
    report.error = Failure{Reason::changedWhileMeasured};
    return report;
  }
  report.measured = before;
  return report;
}

void removeLeftoversBeside(const std::vector<std::string>& files) {
  // A set, so that a folder is settled once however many of the files lie in it.
  std::set<std::string> folders;
  for (const auto& path : files) {
    // Copies are made beside the file a link leads to.
    const std::unique_ptr<char, decltype(&std::free)> resolved{::realpath(path.c_str(), nullptr),
                                                               &std::free};
    // realpath gives null for a path that does not resolve; such a file adds no folder.
    if (resolved) {
      const std::string target = resolved.get();
      const auto slash = target.find_last_of('/');
      // The resolved path is absolute, so a slash is always found. "/music/a.mp3" gives "/music",
      // while "/a.mp3" has its slash at 0 and would give an empty name without the special case.
      folders.insert(slash == 0 ? std::string{"/"} : target.substr(0, slash));
    }
  }
  for (const auto& folder : folders) {
    // A write in place that was killed: its journal puts the old bytes back
    // (unless the new ones are wholly there) and goes.
    const tonalyx::SettledFolder settled = tonalyx::settleFolder(folder);
    for (const auto& restored : settled.restored) {
      std::fprintf(stderr,
                   "tonalyx: put back the old tags of a file an interrupted tag write "
                   "left half written: %s\n",
                   printable(folder + "/" + restored).c_str());
    }
    for (const auto& removed : settled.removed) {
      std::fprintf(stderr, "tonalyx: removed a copy left by an interrupted tag write: %s\n",
                   printable(removed).c_str());
    }
  }
}

std::string describeChanges(const TagOutcome& outcome) {
  std::string text;
  for (const auto& [twin, value] : outcome.staleTwins) {
    text += "    APEv2 " + twin + ": " + value + " -> (none)\n";
  }
  // A strip sets no new fields, so the loop further down would find nothing to show: the old
  // fields are listed here instead.
  if (outcome.status == TagStatus::wouldStrip) {
    for (const auto& [name, value] : outcome.before) {
      text += "    " + name + ": " + value + " -> (none)\n";
    }
    return text;
  }
  // A field whose text stays the same gives no line, so an outcome with nothing to change gives an
  // empty text.
  for (const auto& field : outcome.fields) {
    const auto old = outcome.before.find(field.name);
    if (old == outcome.before.end()) {
      text += "    " + field.name + ": (none) -> " + field.value + "\n";
    } else if (old->second != field.value) {
      text += "    " + field.name + ": " + old->second + " -> " + field.value + "\n";
    }
  }
  return text;
}

// A track added to a tagged album changes the album's gain, so an album is
// skipped only when every one of its files carries tags.
std::vector<std::string> withoutTaggedAlbums(const std::vector<std::string>& files, AlbumBy albumBy,
                                             std::vector<std::string>& skipped) {
  // keys and tagged run parallel to files. Two passes are needed because the last file of an album
  // can still turn the whole album untagged, after its earlier files have been seen.
  std::vector<std::string> keys;
  std::vector<bool> tagged;
  std::map<std::string, bool> albumTagged;
  for (const auto& path : files) {
    keys.push_back(albumKeyOf(path, albumBy));
    tagged.push_back(carriesTags(path));
    if (!keys.back().empty()) {
      // An album starts as tagged and one untagged file settles it for good: files that are
      // tagged, untagged and tagged take the entry through true, false and false, so all three are
      // measured again.
      auto [entry, inserted] = albumTagged.try_emplace(keys.back(), true);
      entry->second = entry->second && tagged.back();
    }
  }
  std::vector<std::string> remaining;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // An empty key means that the file belongs to no album and is judged by its own tags alone.
    // Both lists keep the order of files.
    const bool skip = keys[i].empty() ? tagged[i] : albumTagged[keys[i]];
    (skip ? skipped : remaining).push_back(files[i]);
  }
  return remaining;
}

}  // namespace cli
