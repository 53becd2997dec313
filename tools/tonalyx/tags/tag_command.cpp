#include "tags/tag_command.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <thread>

#include "measure/album_loudness.h"
#include "measure/true_peak_meter.h"
#include "report.h"
#include "tags/album_grouping.h"
#include "tags/atomic_tag_write.h"
#include "tags/key_notation.h"
#include "tags/replay_gain.h"
#include "tags/tag_format.h"
#include "tags/tag_options.h"
#include "tags/track_analysis.h"

namespace cli {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitUsage = 2;

struct AlbumValues {
  std::optional<double> loudness;
  double peak = 0.0;
};

struct TrackJob {
  std::string path;
  std::optional<TagFormat> format;
  std::string albumKey;
  bool alreadyTagged = false;
  bool skipped = false;
  std::optional<TrackAnalysis> analysis;
  std::string error;
};

std::vector<std::string> collectFiles(const std::vector<std::string>& arguments,
                                      std::vector<std::string>& problems) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  for (const auto& argument : arguments) {
    std::error_code error;
    if (!fs::is_directory(argument, error)) {
      files.push_back(argument);
      continue;
    }
    std::vector<std::string> found;
    fs::recursive_directory_iterator walk(argument, fs::directory_options::skip_permission_denied,
                                          error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
      std::error_code typeError;
      const std::string path = walk->path().string();
      if (walk->is_regular_file(typeError) && !walk->path().filename().string().starts_with(".") &&
          tagFormatOf(path)) {
        found.push_back(path);
      }
    }
    if (error) {
      problems.push_back(argument + ": " + error.message());
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

bool carriesTags(const TrackJob& job) {
  try {
    const auto names = requiredFieldNames(*job.format);
    return readTagFields(job.path, *job.format, names).size() == names.size();
  } catch (const std::exception&) {
    return false;
  }
}

// With --skip-tagged an album is skipped only when all of its files carry
// tags: a track added to a tagged album changes the album's gain.
void markSkipped(std::vector<TrackJob>& jobs) {
  std::map<std::string, bool> albumTagged;
  for (auto& job : jobs) {
    job.alreadyTagged = job.format && carriesTags(job);
    if (!job.albumKey.empty()) {
      auto [entry, inserted] = albumTagged.try_emplace(job.albumKey, true);
      entry->second = entry->second && job.alreadyTagged;
    }
  }
  for (auto& job : jobs) {
    job.skipped = job.albumKey.empty() ? job.alreadyTagged : albumTagged[job.albumKey];
  }
}

// Largest files first, so that a long file does not start last.
void analyzeAll(std::vector<TrackJob>& jobs, unsigned threadCount) {
  std::vector<std::pair<std::uintmax_t, TrackJob*>> bySize;
  for (auto& job : jobs) {
    if (job.format && !job.skipped) {
      std::error_code error;
      bySize.emplace_back(std::filesystem::file_size(job.path, error), &job);
    }
  }
  std::stable_sort(bySize.begin(), bySize.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<TrackJob*> queue;
  for (const auto& entry : bySize) {
    queue.push_back(entry.second);
  }
  std::atomic<std::size_t> next{0};
  const auto work = [&]() {
    for (std::size_t i = next++; i < queue.size(); i = next++) {
      try {
        queue[i]->analysis = analyzeTrack(queue[i]->path);
      } catch (const std::exception& error) {
        queue[i]->error = error.what();
      }
    }
  };
  std::vector<std::jthread> threads;
  const unsigned count = std::min<unsigned>(threadCount, static_cast<unsigned>(queue.size()));
  for (unsigned t = 1; t < count; ++t) {
    threads.emplace_back(work);
  }
  work();
}

std::map<std::string, AlbumValues> albumValuesOf(const std::vector<TrackJob>& jobs) {
  std::map<std::string, tonalyx::AlbumLoudness> albums;
  for (const auto& job : jobs) {
    if (job.analysis && !job.albumKey.empty()) {
      albums[job.albumKey].addTrack(job.analysis->gatingBlockPowers, job.analysis->truePeak);
    }
  }
  std::map<std::string, AlbumValues> values;
  for (const auto& [key, album] : albums) {
    values[key] = {album.integratedLoudness(), album.peak()};
  }
  return values;
}

TrackTagValues tagValuesOf(const TrackAnalysis& analysis, const AlbumValues* album,
                           KeyNotation notation) {
  TrackTagValues values;
  values.trackLoudness = analysis.integratedLoudness;
  values.trackPeak = analysis.truePeak;
  if (album != nullptr && album->loudness) {
    values.albumLoudness = album->loudness;
    values.albumPeak = album->peak;
  }
  values.key = keyText(analysis.keyCode, notation);
  return values;
}

std::string jsonNumber(std::optional<double> value, int decimals) {
  if (!value || !std::isfinite(*value)) {
    return "null";
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, *value);
  return text;
}

struct Outcome {
  std::string status;  // tagged, unchanged, skipped, would-tag, failed
  std::vector<TagField> fields;
  std::map<std::string, std::string> before;
};

void printJson(const TrackJob& job, const Outcome& outcome, const AlbumValues* album) {
  std::string line = "{\"file\": " + jsonString(job.path) + ", \"status\": \"" + outcome.status +
                     "\"";
  if (!job.error.empty()) {
    line += ", \"error\": " + jsonString(job.error);
  }
  if (const auto& a = job.analysis) {
    line += ", \"integrated_lufs\": " + jsonNumber(a->integratedLoudness, 2) +
            ", \"sample_peak\": " + jsonNumber(a->samplePeak, 6) +
            ", \"true_peak\": " + jsonNumber(a->truePeak, 6) +
            ", \"true_peak_dbtp\": " + jsonNumber(tonalyx::peakDecibels(a->truePeak), 2) +
            ", \"max_momentary_lufs\": " + jsonNumber(a->maxMomentaryLoudness, 2) +
            ", \"max_short_term_lufs\": " + jsonNumber(a->maxShortTermLoudness, 2) +
            ", \"loudness_range_lu\": " + jsonNumber(a->loudnessRange, 2) +
            ", \"key_code\": " + std::to_string(a->keyCode);
    if (album != nullptr) {
      line += ", \"album_lufs\": " + jsonNumber(album->loudness, 2) +
              ", \"album_true_peak\": " + jsonNumber(album->peak, 6);
    }
  }
  if (!outcome.fields.empty()) {
    line += ", \"tags\": {";
    for (std::size_t i = 0; i < outcome.fields.size(); ++i) {
      line += (i == 0 ? "" : ", ") + jsonString(outcome.fields[i].name) + ": " +
              jsonString(outcome.fields[i].value);
    }
    line += "}";
  }
  line += "}\n";
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

void printText(const TrackJob& job, const Outcome& outcome) {
  std::printf("%-10s %s", outcome.status.c_str(), job.path.c_str());
  if (!job.error.empty()) {
    std::printf(": %s", job.error.c_str());
  }
  std::printf("\n");
  if (outcome.status == "would-tag") {
    for (const auto& field : outcome.fields) {
      const auto old = outcome.before.find(field.name);
      if (old == outcome.before.end()) {
        std::printf("    %s: (none) -> %s\n", field.name.c_str(), field.value.c_str());
      } else if (old->second != field.value) {
        std::printf("    %s: %s -> %s\n", field.name.c_str(), old->second.c_str(),
                    field.value.c_str());
      }
    }
  }
  std::fflush(stdout);
}

Outcome tagOne(TrackJob& job, const AlbumValues* album, const TagOptions& options) {
  Outcome outcome;
  if (!job.format) {
    if (job.error.empty()) {
      job.error = "not a file whose tags this tool writes";
    }
    outcome.status = "failed";
    return outcome;
  }
  if (job.skipped) {
    outcome.status = "skipped";
    return outcome;
  }
  if (!job.analysis) {
    outcome.status = "failed";
    return outcome;
  }
  outcome.fields = tagFieldsFor(*job.format, tagValuesOf(*job.analysis, album, options.keyNotation));
  try {
    std::vector<std::string> names;
    for (const auto& field : outcome.fields) {
      names.push_back(field.name);
    }
    outcome.before = readTagFields(job.path, *job.format, names);
    const bool matches = std::all_of(outcome.fields.begin(), outcome.fields.end(), [&](const auto& f) {
      const auto found = outcome.before.find(f.name);
      return found != outcome.before.end() && found->second == f.value;
    });
    if (matches) {
      outcome.status = "unchanged";
    } else if (options.dryRun) {
      outcome.status = "would-tag";
    } else {
      writeTagsAtomically(job.path, *job.format, outcome.fields, options.id3Version);
      outcome.status = "tagged";
    }
  } catch (const std::exception& error) {
    job.error = error.what();
    outcome.status = "failed";
  }
  return outcome;
}

}  // namespace

int runTagCommand(const std::vector<std::string>& arguments) {
  if (std::find_if(arguments.begin(), arguments.end(), [](const std::string& a) {
        return a == "-h" || a == "--help";
      }) != arguments.end()) {
    std::fputs(kTagUsage, stdout);
    return kExitOk;
  }
  std::string error;
  const auto options = parseTagOptions(arguments, error);
  if (!options) {
    std::fprintf(stderr, "tonalyx: %s\n\n%s", error.c_str(), kTagUsage);
    return kExitUsage;
  }

  std::vector<std::string> problems;
  std::vector<TrackJob> jobs;
  for (auto& path : collectFiles(options->paths, problems)) {
    TrackJob job;
    std::error_code missing;
    if (!std::filesystem::exists(path, missing)) {
      job.error = "file not found";
    } else {
      job.format = tagFormatOf(path);
    }
    job.albumKey = job.format ? albumKeyOf(path, options->albumBy) : std::string{};
    job.path = std::move(path);
    jobs.push_back(std::move(job));
  }
  for (const auto& problem : problems) {
    std::fprintf(stderr, "tonalyx: %s\n", problem.c_str());
  }
  if (jobs.empty()) {
    std::fprintf(stderr, "tonalyx: no files to tag\n");
    return problems.empty() ? kExitUsage : kExitSomeFailed;
  }
  if (options->skipTagged) {
    markSkipped(jobs);
  }
  analyzeAll(jobs, options->jobs != 0 ? options->jobs
                                      : std::max(1u, std::thread::hardware_concurrency()));
  const auto albums = albumValuesOf(jobs);

  bool anyFailed = !problems.empty();
  for (auto& job : jobs) {
    const auto album = albums.find(job.albumKey);
    const AlbumValues* albumValues = album == albums.end() ? nullptr : &album->second;
    const Outcome outcome = tagOne(job, albumValues, *options);
    anyFailed = anyFailed || outcome.status == "failed";
    if (options->json) {
      printJson(job, outcome, albumValues);
    } else {
      printText(job, outcome);
    }
  }
  return anyFailed ? kExitSomeFailed : kExitOk;
}

}  // namespace cli
