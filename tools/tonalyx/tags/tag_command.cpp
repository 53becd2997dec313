#include "tags/tag_command.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "batch.h"
#include "file_analysis.h"
#include "interrupt.h"
#include "progress.h"
#include "tags/tag_format.h"
#include "tags/track_tagging.h"

namespace cli {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitSomeFailed = 1;
constexpr int kExitInterrupted = 130;

Field tagsField(const std::vector<TagField>& fields) {
  std::string text;
  std::string json = "{";
  for (const auto& field : fields) {
    text += (text.empty() ? "" : ", ") + field.name + "=" + field.value;
    json +=
        (json.size() == 1 ? "" : ", ") + jsonString(field.name) + ": " + jsonString(field.value);
  }
  return {"tags", text, json + "}"};
}

Field albumLoudnessField(const AlbumCollector::Album* album) {
  if (album == nullptr || !album->loudness) {
    return nullField("album_lufs", "-");
  }
  return numberField("album_lufs", *album->loudness, 2, "LUFS");
}

// One file's line: its status first, then what was measured and written.
void printOutcome(const Options& options, FileReport report, const TagOutcome& outcome,
                  const AlbumCollector::Album* album) {
  if (options.json && !report.error.empty()) {
    bool escaped = false;
    const std::string file = jsonString(report.path, &escaped);
    std::printf("{\"file\": %s%s, \"status\": \"%s\", \"error\": %s}\n", file.c_str(),
                escaped ? ", \"file_surrogateescape\": true" : "", outcome.status.c_str(),
                jsonString(report.error).c_str());
  } else if (options.json) {
    report.fields.insert(report.fields.begin(), textField("status", outcome.status));
    report.fields.push_back(albumLoudnessField(album));
    if (album != nullptr) {
      report.fields.push_back(numberField("album_true_peak", album->truePeak, 6));
    }
    report.fields.push_back(tagsField(outcome.fields));
    if (!outcome.error.empty()) {
      report.fields.push_back(textField("error", outcome.error));
    }
    std::fputs(jsonLine(report).c_str(), stdout);
  } else {
    const std::string& error = report.error.empty() ? outcome.error : report.error;
    std::printf("%-11s %s%s%s\n", outcome.status.c_str(), printable(report.path).c_str(),
                error.empty() ? "" : ": ", error.c_str());
    if (outcome.status == "would-tag") {
      std::fputs(describeChanges(outcome).c_str(), stdout);
    }
  }
  std::fflush(stdout);
}

// A file-size limit (ulimit -f) must fail the write that passes it, with
// EFBIG, rather than end the process and leave its copy behind.
void writeFailuresNotSignals() { std::signal(SIGXFSZ, SIG_IGN); }

void reportInterruptedWrites(std::size_t written, std::size_t total) {
  std::fprintf(stderr, "tonalyx: interrupted; tags were written to %zu of %zu files\n", written,
               total);
}

}  // namespace

int runTagCommand(const Options& options, const std::vector<std::string>& files, bool anyProblem) {
  // Files whose tags are not written are not measured either; files that
  // cannot be read are, so that the reason is reported.
  std::vector<std::string> unsupported;
  std::vector<std::string> taggable;
  for (const auto& path : files) {
    std::error_code missing;
    const bool exists = std::filesystem::exists(path, missing);
    (exists && !tagFormatOf(path) ? unsupported : taggable).push_back(path);
  }
  std::vector<std::string> skipped;
  const std::vector<std::string> toMeasure =
      options.skipTagged ? withoutTaggedAlbums(taggable, albumGrouping(options), skipped)
                         : taggable;

  AnalysisOptions analysis;
  analysis.info = false;
  analysis.notation = options.notation;
  AlbumCollector collector(albumGrouping(options));
  std::vector<FileReport> failures;
  catchInterrupts();
  writeFailuresNotSignals();
  if (!options.dryRun) {
    removeLeftoversBeside(taggable);
  }
  {
    Progress progress(toMeasure.size());
    runBatch(
        toMeasure, options.jobs,
        [&](const std::string& path) {
          return measureForTagging(path, analysis, interruptRequested());
        },
        [&](const FileReport& report) {
          if (report.error.empty()) {
            collector.add(report);
          } else {
            failures.push_back(report);
          }
          progress.finished(!report.error.empty());
        },
        interruptRequested());
  }
  if (interruptRequested().load()) {
    std::fprintf(stderr, "tonalyx: interrupted; no tags were written\n");
    return kExitInterrupted;
  }
  collector.finish();

  bool anyFailed = anyProblem || !failures.empty();
  for (const auto& path : unsupported) {
    printOutcome(options, FileReport{path, {}, {}, {}, {}, {}}, {"unsupported", {}, {}, {}},
                 nullptr);
  }
  for (const auto& path : skipped) {
    printOutcome(options, FileReport{path, {}, {}, {}, {}, {}}, {"skipped", {}, {}, {}}, nullptr);
  }
  for (const auto& report : failures) {
    printOutcome(options, report, {"failed", {}, {}, {}}, nullptr);
  }
  std::size_t written = 0;
  for (const auto& track : collector.tracks()) {
    if (interruptRequested().load()) {
      break;
    }
    const auto* album = collector.albumOf(track);
    const TagOutcome outcome = tagTrack(track, album, options, &interruptRequested());
    anyFailed = anyFailed || outcome.status == "failed";
    written += outcome.status == "tagged" ? 1 : 0;
    printOutcome(options, track.report, outcome, album);
  }
  if (interruptRequested().load()) {
    reportInterruptedWrites(written, collector.tracks().size());
    return kExitInterrupted;
  }
  return anyFailed ? kExitSomeFailed : kExitOk;
}

bool finishAnalyze(const Options& options, AlbumCollector& collector,
                   const std::vector<std::string>& skipped) {
  collector.finish();
  if (options.albumBy && *options.albumBy != AlbumBy::none) {
    for (const auto& album : collector.albums()) {
      std::fputs((options.json ? albumJsonLine(album) : albumTextLine(album)).c_str(), stdout);
    }
    std::fflush(stdout);
  }
  if (!options.writeTags) {
    return true;
  }
  bool allWritten = true;
  for (const auto& path : skipped) {
    std::fprintf(stderr, "tonalyx: skipped (already tagged): %s\n", printable(path).c_str());
  }
  writeFailuresNotSignals();
  if (!options.dryRun) {
    std::vector<std::string> paths;
    for (const auto& track : collector.tracks()) {
      paths.push_back(track.report.path);
    }
    removeLeftoversBeside(paths);
  }
  std::size_t written = 0;
  for (const auto& track : collector.tracks()) {
    if (interruptRequested().load()) {
      reportInterruptedWrites(written, collector.tracks().size());
      return false;
    }
    const TagOutcome outcome =
        tagTrack(track, collector.albumOf(track), options, &interruptRequested());
    written += outcome.status == "tagged" ? 1 : 0;
    allWritten = allWritten && outcome.status != "failed";
    std::fprintf(stderr, "tonalyx: %s: %s%s%s\n", outcome.status.c_str(),
                 printable(track.report.path).c_str(), outcome.error.empty() ? "" : ": ",
                 outcome.error.c_str());
    if (outcome.status == "would-tag") {
      std::fputs(describeChanges(outcome).c_str(), stderr);
    }
  }
  return allWritten;
}

}  // namespace cli
