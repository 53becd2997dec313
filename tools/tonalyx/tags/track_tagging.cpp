#include "tags/track_tagging.h"

#include <algorithm>

#include "tags/album_grouping.h"
#include "tags/atomic_tag_write.h"
#include "tags/tag_format.h"
#include "tags/tag_io.h"
#include "tags/tag_key_text.h"

namespace cli {
namespace {

TrackTagValues tagValuesOf(const TrackLevels& levels, const AlbumCollector::Album* album,
                           KeyNotation notation) {
  TrackTagValues values;
  values.trackLoudness = levels.integratedLoudness;
  values.trackPeak = levels.truePeak;
  if (album != nullptr && album->loudness) {
    values.albumLoudness = album->loudness;
    values.albumPeak = album->truePeak;
  }
  if (levels.keyCode) {
    values.key = tagKeyText(*levels.keyCode, notation);
  }
  return values;
}

bool carriesTags(const std::string& path) {
  const auto format = tagFormatOf(path);
  if (!format) {
    return false;
  }
  try {
    const auto names = requiredFieldNames(*format);
    return readTagFields(path, *format, names).size() == names.size();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

TagOutcome tagTrack(const AlbumCollector::Track& track, const AlbumCollector::Album* album,
                    const Options& options) {
  TagOutcome outcome;
  const std::string& path = track.report.path;
  const auto format = tagFormatOf(path);
  if (!format) {
    outcome.status = "unsupported";
    return outcome;
  }
  outcome.fields = tagFieldsFor(*format, tagValuesOf(track.report.levels, album, options.notation));
  try {
    std::vector<std::string> names;
    for (const auto& field : outcome.fields) {
      names.push_back(field.name);
    }
    outcome.before = readTagFields(path, *format, names);
    const bool matches =
        std::all_of(outcome.fields.begin(), outcome.fields.end(), [&](const TagField& field) {
          const auto found = outcome.before.find(field.name);
          return found != outcome.before.end() && found->second == field.value;
        });
    if (matches) {
      outcome.status = "unchanged";
    } else if (options.dryRun) {
      outcome.status = "would-tag";
    } else {
      writeTagsAtomically(path, *format, outcome.fields,
                          options.id3v23 ? Id3Version::V23 : Id3Version::V24);
      outcome.status = "tagged";
    }
  } catch (const std::exception& error) {
    outcome.status = "failed";
    outcome.error = error.what();
  }
  return outcome;
}

std::string describeChanges(const TagOutcome& outcome) {
  std::string text;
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
  std::vector<std::string> keys;
  std::vector<bool> tagged;
  std::map<std::string, bool> albumTagged;
  for (const auto& path : files) {
    keys.push_back(albumKeyOf(path, albumBy));
    tagged.push_back(carriesTags(path));
    if (!keys.back().empty()) {
      auto [entry, inserted] = albumTagged.try_emplace(keys.back(), true);
      entry->second = entry->second && tagged.back();
    }
  }
  std::vector<std::string> remaining;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const bool skip = keys[i].empty() ? tagged[i] : albumTagged[keys[i]];
    (skip ? skipped : remaining).push_back(files[i]);
  }
  return remaining;
}

}  // namespace cli
