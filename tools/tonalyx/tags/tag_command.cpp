/*
 * Tags or strips a list of files, and writes the tags that can follow an analysis. Tagging goes
 * album by album: files are grouped, albums already done are passed over, and the rest are
 * measured in full before their first tag is written, because album values depend on all the files
 * together. Stripping measures nothing and goes file by file. All paths share the interrupt flag,
 * which is looked at between files and handed to the calls that write. Failures and interruption
 * then decide the exit code or, after an analysis, the returned bool.
 */
#include "tags/tag_command.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <set>

#include "batch.h"
#include "file_analysis.h"
#include "interrupt.h"
#include "progress.h"
#include "tags/album_plan.h"
#include "tags/tag_format.h"
#include "tags/track_tagging.h"

namespace cli {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitSomeFailed = 1;
// 128 plus 2, the status a shell gives for a process ended by SIGINT. It takes precedence: an
// interrupted run returns it even when some files failed as well.
constexpr int kExitInterrupted = 130;

// Builds both renderings in one pass: fields BPM "128" and INITIALKEY "F#m" give the text
// "BPM=128, INITIALKEY=F#m" and a JSON object with those two names as keys.
Field tagsField(const std::vector<TagField>& fields) {
  std::string text;
  JsonObject json;
  for (const auto& field : fields) {
    text += (text.empty() ? "" : ", ") + field.name + "=" + field.value;
    json.string(field.name, field.value);
  }
  return {"tags", text, json.text()};
}

TagOutcome statusOnly(TagStatus status) {
  TagOutcome outcome;
  outcome.status = status;
  return outcome;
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
  const char* status = statusText(outcome.status);
  // A file that could not be measured has no values to show, so its JSON line holds the path, the
  // status and the reason only.
  if (options.json && report.error.failed()) {
    JsonObject line;
    bool escaped = false;
    line.string("file", report.path, &escaped);
    if (escaped) {
      line.literal("file_surrogateescape", "true");
    }
    std::fputs(line.string("status", status).string("error", report.error.text()).line().c_str(),
               stdout);
  } else if (options.json) {
    // The report is taken by value because fields are added to it here; the caller's copy stays as
    // measured.
    report.fields.insert(report.fields.begin(), textField("status", status));
    report.fields.push_back(albumLoudnessField(album));
    // Without an album, album_lufs is still present as null, while album_true_peak is left out
    // altogether.
    if (album != nullptr) {
      report.fields.push_back(numberField("album_true_peak", album->truePeak, 6));
    }
    report.fields.push_back(tagsField(outcome.fields));
    if (outcome.failure.failed()) {
      report.fields.push_back(textField("error", outcome.failure.text()));
    }
    std::fputs(jsonLine(report).c_str(), stdout);
  } else {
    // A failure to measure comes before a failure to write; with neither, the text is empty and
    // the colon is not printed.
    const std::string error = report.error.failed() ? report.error.text() : outcome.failure.text();
    std::printf("%-11s %s%s%s\n", status, printable(report.path).c_str(), error.empty() ? "" : ": ",
                error.c_str());
    if (outcome.status == TagStatus::wouldTag || outcome.status == TagStatus::wouldStrip) {
      std::fputs(describeChanges(outcome).c_str(), stdout);
    }
  }
  // Flushed after each file, so that the lines of finished files are already out if the run is
  // stopped, and can serve as a list to resume from.
  std::fflush(stdout);
}

// A file-size limit (ulimit -f) must fail the write that passes it, with
// EFBIG, rather than end the process and leave its copy behind.
void writeFailuresNotSignals() { std::signal(SIGXFSZ, SIG_IGN); }

void reportInterruptedWrites(std::size_t written, std::size_t total) {
  std::fprintf(stderr, "tonalyx: interrupted; tags were written to %zu of %zu files\n", written,
               total);
}

// What became of one album's files.
struct AlbumResult {
  std::size_t tagged = 0;  // or stripped; or would be, in a dry run
  std::size_t unchanged = 0;
  std::size_t failed = 0;
  // Set when a stop was requested before the album was finished or during its last file; the
  // counts still hold the files done until then.
  bool interrupted = false;

  void count(TagStatus status) {
    switch (status) {
      case TagStatus::tagged:
      case TagStatus::wouldTag:
      case TagStatus::stripped:
      case TagStatus::wouldStrip:
        ++tagged;
        break;
      case TagStatus::unchanged:
        ++unchanged;
        break;
      case TagStatus::failed:
        ++failed;
        break;
      // Neither belongs to an album's result: runTagCommand counts skipped files itself, and
      // unsupported ones show only in their own lines and in the exit code.
      case TagStatus::skipped:
      case TagStatus::unsupported:
        break;
    }
  }
};

// The counts of a run, for its last line on standard error.
class RunSummary {
 public:
  // Counted directly by runTagCommand, because an album that is passed over never produces an
  // AlbumResult.
  std::size_t skipped = 0;

  void add(const AlbumResult& album) {
    tagged_ += album.tagged;
    unchanged_ += album.unchanged;
    failed_ += album.failed;
  }

  void print(std::chrono::steady_clock::duration elapsed, bool interrupted,
             const Options& options) const {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const char* verb = options.strip ? (options.dryRun ? "would be stripped" : "stripped")
                                     : (options.dryRun ? "would be tagged" : "tagged");
    std::fprintf(stderr, "tonalyx: %s%zu %s, %zu unchanged, %zu skipped, %zu failed in %.1f s\n",
                 interrupted ? "interrupted; " : "", tagged_, verb, unchanged_, skipped, failed_,
                 seconds);
  }

 private:
  std::size_t tagged_ = 0;
  std::size_t unchanged_ = 0;
  std::size_t failed_ = 0;
};

// True when the whole album can be left alone without measuring it: with
// --resume, every file is in the earlier output with the size and
// modification time it still has (so neither its tags nor its audio changed
// since); with --skip-tagged, every file carries gain and key tags.
bool albumAlreadyDone(const PlannedAlbum& album, const Options& options,
                      const ResumeList* earlier) {
  // One file that is not done makes the whole album be measured again, since its album values need
  // every file. The search ends at the first such file.
  const auto all = [&](const auto& done) {
    return std::all_of(album.files.begin(), album.files.end(), done);
  };
  if (earlier != nullptr && all([&](const std::string& path) {
        // A file whose stamp cannot be taken counts as not done, so it is measured rather than
        // skipped.
        const auto stamp = stampOf(path);
        return stamp && earlier->alreadyDone(path, *stamp);
      })) {
    return true;
  }
  return options.skipTagged && all([](const std::string& path) { return carriesTags(path); });
}

// Measures an album's files and, unless interrupted meanwhile, writes their
// tags at once, so that an interruption later in the run loses nothing of
// this album. Album values come from all of its files or are not written.
AlbumResult tagAlbum(const PlannedAlbum& album, const Options& options, Progress& progress) {
  AlbumResult result;
  AnalysisOptions analysis;
  analysis.info = false;
  analysis.notation = options.notation;
  analysis.tempo = true;
  analysis.bpmRange = options.bpmRange;
  std::vector<FileReport> measured;
  std::vector<FileReport> failures;
  // Failed files are collected apart from measured ones instead of ending the batch: their number
  // decides below whether album values may be written at all.
  runBatch(
      album.files, options.jobs,
      [&](const std::string& path) {
        return measureForTagging(path, analysis, interruptRequested());
      },
      [&](const FileReport& report) {
        (report.error.failed() ? failures : measured).push_back(report);
        progress.finished(report.error.failed());
      },
      interruptRequested());
  // Stopped while measuring: what was measured is dropped. No tag of this album has been written
  // yet, so its files stay as they were, get no output line and enter no count.
  if (interruptRequested().load()) {
    result.interrupted = true;
    return result;
  }
  progress.clear();
  for (const auto& report : failures) {
    printOutcome(options, report, statusOnly(TagStatus::failed), nullptr);
    ++result.failed;
  }
  const bool whole = failures.empty();
  if (!whole && !album.key.empty() && !measured.empty()) {
    std::fprintf(stderr,
                 "tonalyx: album %s: album gain not written, %zu of its %zu files could not be "
                 "measured; its other files get track values only\n",
                 printable(album.key).c_str(), failures.size(), album.files.size());
  }
  // The collector is not asked to group: the key decided by the plan is passed with each report.
  // When a file failed, an empty key is passed instead, so that of 10 files with 1 failure the
  // other 9 are tagged with track values only.
  AlbumCollector collector(AlbumBy::none);
  for (const auto& report : measured) {
    collector.add(report, whole ? album.key : std::string{});
  }
  collector.finish();
  for (const auto& track : collector.tracks()) {
    // Checked before each file, so a stop leaves the remaining files untouched and uncounted,
    // while those already written keep their new tags.
    if (interruptRequested().load()) {
      result.interrupted = true;
      break;
    }
    const auto* values = collector.albumOf(track);
    const TagOutcome outcome = tagTrack(track, values, options, &interruptRequested());
    FileReport report = track.report;
    if (outcome.status == TagStatus::tagged || outcome.status == TagStatus::unchanged) {
      // What the file is now, so that this output can serve as a --resume list.
      report.stamp = stampOf(report.path);
    }
    result.count(outcome.status);
    printOutcome(options, report, outcome, values);
  }
  // Catches a stop that arrived during the last file, after the loop's final check.
  result.interrupted = result.interrupted || interruptRequested().load();
  return result;
}

// --strip: each file on its own, nothing measured.
int stripFiles(const Options& options, const std::vector<std::string>& unsupported,
               const std::vector<std::string>& taggable, bool anyProblem,
               std::chrono::steady_clock::time_point started) {
  for (const auto& path : unsupported) {
    printOutcome(options, FileReport{path, {}, {}, {}, {}, {}}, statusOnly(TagStatus::unsupported),
                 nullptr);
  }
  catchInterrupts();
  writeFailuresNotSignals();
  // A dry run must not change the directories, so it removes nothing either.
  if (!options.dryRun) {
    removeLeftoversBeside(taggable);
  }
  AlbumResult result;
  for (const auto& path : taggable) {
    if (interruptRequested().load()) {
      result.interrupted = true;
      break;
    }
    const TagOutcome outcome = stripTrack(path, options, &interruptRequested());
    result.count(outcome.status);
    FileReport report{path, {}, {}, {}, {}, {}};
    printOutcome(options, report, outcome, nullptr);
  }
  result.interrupted = result.interrupted || interruptRequested().load();
  RunSummary summary;
  summary.add(result);
  summary.print(std::chrono::steady_clock::now() - started, result.interrupted, options);
  if (result.interrupted) {
    return kExitInterrupted;
  }
  // The caller has already counted unsupported files into anyProblem, so they too make the exit
  // code nonzero.
  return anyProblem || result.failed > 0 ? kExitSomeFailed : kExitOk;
}

}  // namespace

int runTagCommand(const Options& options, const std::vector<std::string>& files, bool anyProblem,
                  const ResumeList* earlier) {
  const auto started = std::chrono::steady_clock::now();
  // Files whose tags are not written are not measured either; files that
  // cannot be read are, so that the reason is reported.
  std::vector<std::string> unsupported;
  std::vector<std::string> taggable;
  for (const auto& path : files) {
    // With an error code, exists() returns false instead of throwing, so a path that is missing or
    // cannot be examined goes on with the taggable files.
    std::error_code missing;
    const bool exists = std::filesystem::exists(path, missing);
    (exists && !tagFormatOf(path) ? unsupported : taggable).push_back(path);
  }
  if (options.strip) {
    return stripFiles(options, unsupported, taggable, anyProblem || !unsupported.empty(), started);
  }
  // The plan can hold more files than were asked for, because it adds the others of an album. The
  // cleanup and the progress total below therefore go by the albums, not by taggable.
  const std::vector<PlannedAlbum> albums = planAlbums(taggable, albumGrouping(options));

  RunSummary summary;
  for (const auto& path : unsupported) {
    printOutcome(options, FileReport{path, {}, {}, {}, {}, {}}, statusOnly(TagStatus::unsupported),
                 nullptr);
  }
  catchInterrupts();
  writeFailuresNotSignals();
  if (!options.dryRun) {
    std::vector<std::string> all;
    for (const auto& album : albums) {
      all.insert(all.end(), album.files.begin(), album.files.end());
    }
    removeLeftoversBeside(all);
  }

  std::size_t toMeasure = 0;
  for (const auto& album : albums) {
    toMeasure += album.files.size();
  }
  Progress progress(toMeasure);
  // A file the tool cannot tag is a failure of the run, not a silent skip.
  bool anyFailed = anyProblem || !unsupported.empty();
  bool interrupted = false;
  for (const auto& album : albums) {
    if (interruptRequested().load()) {
      interrupted = true;
      break;
    }
    if (albumAlreadyDone(album, options, earlier)) {
      progress.clear();
      for (const auto& path : album.files) {
        FileReport report{path, {}, {}, {}, {}, {}};
        // Still done: a later run may resume from this run's output too.
        report.stamp = earlier != nullptr ? stampOf(path) : std::nullopt;
        printOutcome(options, report, statusOnly(TagStatus::skipped), nullptr);
        ++summary.skipped;
        // Skipped files are part of the total given to Progress, so they have to be reported as
        // finished too.
        progress.finished(false);
      }
      continue;
    }
    if (album.added > 0) {
      progress.clear();
      std::fprintf(stderr,
                   "tonalyx: album %s: also tagging its %zu other file%s, so that its album gain "
                   "covers all its tracks\n",
                   printable(album.key).c_str(), album.added, album.added == 1 ? "" : "s");
    }
    const AlbumResult result = tagAlbum(album, options, progress);
    summary.add(result);
    anyFailed = anyFailed || result.failed > 0;
    if (result.interrupted) {
      interrupted = true;
      break;
    }
  }
  progress.clear();
  summary.print(std::chrono::steady_clock::now() - started, interrupted, options);
  if (interrupted) {
    return kExitInterrupted;
  }
  return anyFailed ? kExitSomeFailed : kExitOk;
}

// Ends an analysis: prints the album lines to standard output and, when asked to, writes the tags
// from the values already measured, reporting each file on standard error. Returns false when a
// write failed or the writing was interrupted, and true when no tags were wanted.
bool finishAnalyze(const Options& options, AlbumCollector& collector,
                   const std::vector<std::string>& skipped) {
  // Has to come before albums and tracks are read, as in tagAlbum.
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
  std::vector<std::string> paths;
  for (const auto& track : collector.tracks()) {
    paths.push_back(track.report.path);
  }
  if (!options.dryRun) {
    removeLeftoversBeside(paths);
  }
  // An album measured in part (files left out, resumed or failed) gets no
  // album values: they would be the part's.
  std::set<std::string> partial;
  // Planning again from the measured paths shows what is absent: if 8 files of an album of 10 were
  // measured, added is 2 and the key goes into partial. Tracks without an album have an empty key
  // and are passed over.
  for (const auto& planned : planAlbums(paths, albumGrouping(options))) {
    if (!planned.key.empty() && planned.added > 0) {
      partial.insert(planned.key);
      std::fprintf(stderr,
                   "tonalyx: album %s: %zu of its files were not measured in this run, so its "
                   "files get track values only ('tag' measures whole albums)\n",
                   printable(planned.key).c_str(), planned.added);
    }
  }
  std::size_t written = 0;
  for (const auto& track : collector.tracks()) {
    if (interruptRequested().load()) {
      reportInterruptedWrites(written, collector.tracks().size());
      return false;
    }
    // A null album makes tagTrack work from track values alone. The lookup relies on the plan and
    // the collector giving an album the same key.
    const auto* album = partial.count(track.albumKey) != 0 ? nullptr : collector.albumOf(track);
    const TagOutcome outcome = tagTrack(track, album, options, &interruptRequested());
    // Only files really changed count towards the interruption message; unchanged files and
    // dry-run results do not.
    written += outcome.status == TagStatus::tagged ? 1 : 0;
    allWritten = allWritten && outcome.status != TagStatus::failed;
    const std::string error = outcome.failure.text();
    std::fprintf(stderr, "tonalyx: %s: %s%s%s\n", statusText(outcome.status),
                 printable(track.report.path).c_str(), error.empty() ? "" : ": ", error.c_str());
    if (outcome.status == TagStatus::wouldTag) {
      std::fputs(describeChanges(outcome).c_str(), stderr);
    }
  }
  return allWritten;
}

}  // namespace cli
