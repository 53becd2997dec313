// The C interface of the analysis engine: opaque objects around the engine's
// C++ types, and every failure, exceptions included, turned into a status at
// this boundary.
#include "tonalyx/analysis.h"

#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "analysis/key_names.h"
#include "analysis/run_analysis.h"
#include "measure/album_loudness.h"
#include "tag_read/file_tags.h"

// The settings callers change through the setters. The mutex is mutable because snapshot() locks
// it through a const pointer.
struct tlx_options {
  mutable std::mutex mutex;
  tonalyx::AnalysisChoice choice;
  // Each callback and its user data are set and copied under one lock, so a function is never
  // paired with another call's data.
  tlx_cancel_fn cancel = nullptr;
  void* cancelData = nullptr;
  tlx_progress_fn progress = nullptr;
  void* progressData = nullptr;
  bool readTags = true;
};

// Owns everything its accessors point to: the codec name, tag texts and gating powers stay valid
// until tlx_result_free().
struct tlx_result {
  tonalyx::TrackAnalysis analysis;
  tonalyx::FileTags tags;
};

// Gathers the tracks of an album; the mutex lets several threads add their finished tracks to the
// same one.
struct tlx_album {
  mutable std::mutex mutex;
  tonalyx::AlbumLoudness loudness;
};

struct tlx_stream {
  std::mutex mutex;  // serialises reads; the layout never changes
  std::unique_ptr<tonalyx::BlockReader> reader;
  tonalyx::AudioCodec codec = tonalyx::AudioCodec::None;
};

namespace {

// A copy taken under the options' lock, so that an analysis is not
// disturbed by changes made while it runs.
struct OptionsSnapshot {
  tonalyx::AnalysisChoice choice;
  tonalyx::AnalysisCallbacks callbacks;
  bool readTags = true;
};

// Without options the defaults apply: peaks, loudness and key are measured, tags are read and
// there are no callbacks.
OptionsSnapshot snapshot(const tlx_options* options) {
  OptionsSnapshot copy;
  if (options == nullptr) {
    return copy;
  }
  const std::lock_guard lock(options->mutex);
  copy.choice = options->choice;
  copy.readTags = options->readTags;
  if (options->cancel != nullptr) {
    // Captures the function and its data by value, so the callback does not touch the options
    // after the lock is released. The object behind `data` still belongs to the caller and must
    // last as long as the analysis. A null function leaves the std::function empty, which the
    // analysis takes as "not set".
    copy.callbacks.cancelRequested = [cancel = options->cancel, data = options->cancelData] {
      return cancel(data) != 0;
    };
  }
  if (options->progress != nullptr) {
    copy.callbacks.progress = [progress = options->progress, data = options->progressData](
                                  std::uint64_t done, std::uint64_t expected) {
      progress(data, done, expected);
    };
  }
  return copy;
}

tlx_status statusOf(tonalyx::OpenFailure failure) {
  using tonalyx::OpenFailure;
  // There is no default case, so compilers that check switches over enums can point out a failure
  // added without a status. The return below catches values outside the enum.
  switch (failure) {
    case OpenFailure::None:
      return TLX_OK;
    case OpenFailure::NotFound:
      return TLX_NOT_FOUND;
    case OpenFailure::PermissionDenied:
      return TLX_PERMISSION_DENIED;
    case OpenFailure::IsFolder:
      return TLX_IS_FOLDER;
    case OpenFailure::NotRegularFile:
      return TLX_NOT_REGULAR_FILE;
    case OpenFailure::Empty:
      return TLX_EMPTY;
    case OpenFailure::Truncated:
      return TLX_TRUNCATED;
    case OpenFailure::NotAudio:
      return TLX_NOT_AUDIO;
    case OpenFailure::UnsupportedCodec:
      return TLX_UNSUPPORTED_CODEC;
    case OpenFailure::Damaged:
      return TLX_DAMAGED;
    case OpenFailure::ReadError:
      return TLX_READ_ERROR;
    case OpenFailure::OutOfMemory:
      return TLX_OUT_OF_MEMORY;
  }
  return TLX_INTERNAL_ERROR;
}

// Writes `*result` only on success. The callers have set it to null beforehand, so it stays null
// on every other path. On success the caller owns the object.
tlx_status deliver(tonalyx::AnalysisOutcome&& outcome, tlx_result** result) {
  if (outcome.cancelled) {
    return TLX_CANCELLED;
  }
  if (outcome.failure != tonalyx::OpenFailure::None) {
    return statusOf(outcome.failure);
  }
  *result = new tlx_result{std::move(outcome.analysis), {}};
  return TLX_OK;
}

// Runs an analysis with every exception, a callback's included, turned into
// a status.
template <typename Analysis>
tlx_status guarded(tlx_result** result, Analysis&& analysis) noexcept {
  try {
    // deliver() runs inside the try as well, so failing to allocate the result is also reported as
    // a status.
    return deliver(analysis(), result);
  } catch (const std::bad_alloc&) {
    return TLX_OUT_OF_MEMORY;
  } catch (...) {
    return TLX_INTERNAL_ERROR;
  }
}

// Common body of the three in-memory entry points. `*result` is cleared before the other arguments
// are checked, so a rejected call leaves null behind and not a stale pointer.
template <typename Sample>
tlx_status analyzeInMemory(const Sample* samples, uint64_t frames, uint32_t channels,
                           uint32_t sampleRate, const tlx_options* options,
                           tlx_result** result) noexcept {
  if (result == nullptr) {
    return TLX_INVALID_ARGUMENT;
  }
  *result = nullptr;
  // A null buffer is accepted when there are no frames, as nothing is read from it.
  if ((samples == nullptr && frames > 0) || channels == 0 || sampleRate == 0) {
    return TLX_INVALID_ARGUMENT;
  }
  return guarded(result, [&] {
    // Taken inside guarded() because locking a mutex can throw, and this function is noexcept.
    const OptionsSnapshot copy = snapshot(options);
    return tonalyx::analyzeSamples(samples, frames, channels, sampleRate, copy.choice,
                                   copy.callbacks);
  });
}

// Returns 1 and writes the value when it was measured; otherwise returns 0 and leaves `*value`
// untouched.
int give(const std::optional<double>& measured, double* value) {
  if (!measured || value == nullptr) {
    return 0;
  }
  *value = *measured;
  return 1;
}

// The message of this thread's last failed analysis of a file.
std::string& lastErrorMessage() {
  // Each thread has its own string, so failures on parallel threads do not overwrite each other
  // and no lock is needed.
  thread_local std::string message;
  return message;
}

// Joins status and detail as "unsupported codec: detail", or keeps the status text alone when the
// detail is empty. If memory runs out while building the text, the message is cleared, as the
// function must not throw.
void rememberMessage(const char* status, const std::string& detail) noexcept {
  try {
    lastErrorMessage() = detail.empty() ? std::string(status) : std::string(status) + ": " + detail;
  } catch (const std::bad_alloc&) {
    lastErrorMessage().clear();
  }
}

// Must run before the outcome goes to deliver(), which keeps only the status and drops the detail.
void rememberFailure(const tonalyx::AnalysisOutcome& outcome) {
  if (outcome.failure != tonalyx::OpenFailure::None) {
    rememberMessage(tlx_status_message(statusOf(outcome.failure)), outcome.failureDetail);
  }
}

}  // namespace

extern "C" {

// Major version in the upper 16 bits, minor in the lower: 1 and 2 would give 65538. Versions
// therefore compare correctly as plain integers while the minor fits in 16 bits.
uint32_t tlx_version(void) { return (TLX_VERSION_MAJOR << 16) | TLX_VERSION_MINOR; }

// Returns string literals, which the caller must not free. A value outside the enum gets a text
// too, never null.
const char* tlx_status_message(tlx_status status) {
  switch (status) {
    case TLX_OK:
      return "ok";
    case TLX_INVALID_ARGUMENT:
      return "invalid argument";
    case TLX_NOT_FOUND:
      return "file not found";
    case TLX_PERMISSION_DENIED:
      return "permission denied";
    case TLX_IS_FOLDER:
      return "is a folder";
    case TLX_NOT_REGULAR_FILE:
      return "not a regular file";
    case TLX_EMPTY:
      return "empty";
    case TLX_TRUNCATED:
      return "truncated";
    case TLX_NOT_AUDIO:
      return "not audio";
    case TLX_UNSUPPORTED_CODEC:
      return "unsupported codec";
    case TLX_DAMAGED:
      return "damaged audio";
    case TLX_READ_ERROR:
      return "read error";
    case TLX_CANCELLED:
      return "cancelled";
    case TLX_OUT_OF_MEMORY:
      return "out of memory";
    case TLX_INTERNAL_ERROR:
      return "internal error";
  }
  return "unknown status";
}

// The nothrow form returns null when memory runs out, so no exception crosses the C boundary.
tlx_options* tlx_options_new(void) { return new (std::nothrow) tlx_options; }

void tlx_options_free(tlx_options* options) { delete options; }

// Replaces the whole selection: a measure whose bit is missing is switched off, including those on
// by default. Analyses already running keep their snapshot.
void tlx_options_set_measures(tlx_options* options, unsigned measures) {
  if (options == nullptr) {
    return;
  }
  const std::lock_guard lock(options->mutex);
  options->choice.peaks = (measures & TLX_MEASURE_PEAKS) != 0;
  options->choice.loudness = (measures & TLX_MEASURE_LOUDNESS) != 0;
  options->choice.key = (measures & TLX_MEASURE_KEY) != 0;
  options->choice.samplePeak = (measures & TLX_MEASURE_SAMPLE_PEAK) != 0;
  options->choice.tempo = (measures & TLX_MEASURE_TEMPO) != 0;
}

// Limits only the key; 0 lifts the limit. Other chosen measures still read the whole track.
void tlx_options_set_key_max_seconds(tlx_options* options, uint32_t seconds) {
  if (options == nullptr) {
    return;
  }
  const std::lock_guard lock(options->mutex);
  options->choice.keyMaxSeconds = seconds;
}

// A null function removes the callback. The function is called on the thread that runs the
// analysis, and any nonzero return stops it.
void tlx_options_set_cancel(tlx_options* options, tlx_cancel_fn cancel, void* user_data) {
  if (options == nullptr) {
    return;
  }
  const std::lock_guard lock(options->mutex);
  options->cancel = cancel;
  options->cancelData = user_data;
}

// A null function removes the callback, and analyses already started go on with the one they
// copied.
void tlx_options_set_progress(tlx_options* options, tlx_progress_fn progress, void* user_data) {
  if (options == nullptr) {
    return;
  }
  const std::lock_guard lock(options->mutex);
  options->progress = progress;
  options->progressData = user_data;
}

// Returns TLX_OK with a new result, or another status with `*result` null and this thread's
// message set. Calls rejected for their arguments return before the message is touched, so an
// earlier one remains.
tlx_status tlx_analyze_file(const char* path, const tlx_options* options, tlx_result** result) {
  if (result == nullptr) {
    return TLX_INVALID_ARGUMENT;
  }
  *result = nullptr;
  if (path == nullptr) {
    return TLX_INVALID_ARGUMENT;
  }
  lastErrorMessage().clear();
  // Declared outside the lambda to carry the snapshot's setting past guarded(), so the options are
  // not read a second time after another thread may have changed them.
  bool readTags = true;
  const tlx_status status = guarded(result, [&] {
    const OptionsSnapshot copy = snapshot(options);
    readTags = copy.readTags;
    tonalyx::AnalysisOutcome outcome = tonalyx::analyzeAudioFile(path, copy.choice, copy.callbacks);
    rememberFailure(outcome);
    return outcome;
  });
  // Tags are read only after a successful analysis, straight into the result that deliver() has
  // just created.
  if (status == TLX_OK && readTags) {
    (*result)->tags = tonalyx::readFileTags(path);
  } else if (status != TLX_OK && lastErrorMessage().empty()) {
    // Reached when no outcome recorded a failure: a cancelled analysis, or an exception that
    // guarded() turned into a status. The detailed message of a failed open is kept.
    rememberMessage(tlx_status_message(status), "");
  }
  return status;
}

// Follows tlx_analyze_file() but takes no options, runs no measures and reads no tags. The
// accessors for measures therefore return 0 on its result, while format, codec and frames are
// filled from the headers.
tlx_status tlx_probe_file(const char* path, tlx_result** result) {
  if (result == nullptr) {
    return TLX_INVALID_ARGUMENT;
  }
  *result = nullptr;
  if (path == nullptr) {
    return TLX_INVALID_ARGUMENT;
  }
  lastErrorMessage().clear();
  const tlx_status status = guarded(result, [&] {
    tonalyx::AnalysisOutcome outcome = tonalyx::probeAudioFile(path);
    rememberFailure(outcome);
    return outcome;
  });
  if (status != TLX_OK && lastErrorMessage().empty()) {
    rememberMessage(tlx_status_message(status), "");
  }
  return status;
}

// The style is passed on as a plain int, and keyName() checks its range, so an unknown style gives
// "".
const char* tlx_key_name(int code, tlx_key_style style) {
  return tonalyx::keyName(code, static_cast<int>(style));
}

// The three typed entry points exist because C has no templates; the sample type picks the
// conversion in analyzeSamples().
tlx_status tlx_analyze_f32(const float* samples, uint64_t frames, uint32_t channels,
                           uint32_t sample_rate, const tlx_options* options, tlx_result** result) {
  return analyzeInMemory(samples, frames, channels, sample_rate, options, result);
}

tlx_status tlx_analyze_f64(const double* samples, uint64_t frames, uint32_t channels,
                           uint32_t sample_rate, const tlx_options* options, tlx_result** result) {
  return analyzeInMemory(samples, frames, channels, sample_rate, options, result);
}

tlx_status tlx_analyze_s16(const int16_t* samples, uint64_t frames, uint32_t channels,
                           uint32_t sample_rate, const tlx_options* options, tlx_result** result) {
  return analyzeInMemory(samples, frames, channels, sample_rate, options, result);
}

void tlx_result_free(tlx_result* result) { delete result; }

uint32_t tlx_result_channels(const tlx_result* result) {
  return result != nullptr ? result->analysis.channels : 0;
}

uint32_t tlx_result_sample_rate(const tlx_result* result) {
  return result != nullptr ? result->analysis.sampleRate : 0;
}

uint64_t tlx_result_frames(const tlx_result* result) {
  return result != nullptr ? result->analysis.frames : 0;
}

// Returns 0 for a null result or a rate of 0, which would otherwise be the divisor. 441000 frames
// at 44100 Hz give 10.0 seconds; for a probed file this rests on the announced length.
double tlx_result_duration_seconds(const tlx_result* result) {
  if (result == nullptr || result->analysis.sampleRate == 0) {
    return 0.0;
  }
  return static_cast<double>(result->analysis.frames) / result->analysis.sampleRate;
}

// Empty for samples analysed in memory, which have no codec. The pointer belongs to the result.
const char* tlx_result_codec(const tlx_result* result) {
  return result != nullptr ? result->analysis.codec.c_str() : "";
}

int tlx_result_sample_peak(const tlx_result* result, double* value) {
  return result != nullptr ? give(result->analysis.samplePeak, value) : 0;
}

int tlx_result_true_peak(const tlx_result* result, double* value) {
  return result != nullptr ? give(result->analysis.truePeak, value) : 0;
}

int tlx_result_integrated_loudness(const tlx_result* result, double* lufs) {
  return result != nullptr ? give(result->analysis.integratedLoudness, lufs) : 0;
}

int tlx_result_max_momentary_loudness(const tlx_result* result, double* lufs) {
  return result != nullptr ? give(result->analysis.maxMomentaryLoudness, lufs) : 0;
}

int tlx_result_max_short_term_loudness(const tlx_result* result, double* lufs) {
  return result != nullptr ? give(result->analysis.maxShortTermLoudness, lufs) : 0;
}

int tlx_result_loudness_range(const tlx_result* result, double* lu) {
  return result != nullptr ? give(result->analysis.loudnessRange, lu) : 0;
}

// `code` is required and `confidence` optional. A return of 1 does not promise a tonal key: the
// code can be 24, for no tonal content, and tlx_key_name() gives "" for it.
int tlx_result_key(const tlx_result* result, int* code, double* confidence) {
  if (result == nullptr || !result->analysis.key || code == nullptr) {
    return 0;
  }
  *code = result->analysis.key->code;
  if (confidence != nullptr) {
    *confidence = result->analysis.key->confidence;
  }
  return 1;
}

// Lends the powers without copying, so the pointer ends with the result. A measured track without
// any blocks still returns 1, with a count of 0, which sets it apart from a track whose loudness
// was not measured.
int tlx_result_gating_blocks(const tlx_result* result, const double** powers, size_t* count) {
  if (result == nullptr || !result->analysis.loudnessMeasured || powers == nullptr ||
      count == nullptr) {
    return 0;
  }
  *powers = result->analysis.gatingBlockPowers.data();
  *count = result->analysis.gatingBlockPowers.size();
  return 1;
}

tlx_album* tlx_album_new(void) { return new (std::nothrow) tlx_album; }

void tlx_album_free(tlx_album* album) { delete album; }

// Needs a track analysed with both loudness and peaks, as the album combines gating powers with
// true peaks. A null album is caught by tlx_album_add_blocks().
tlx_status tlx_album_add(tlx_album* album, const tlx_result* track) {
  if (track == nullptr || !track->analysis.loudnessMeasured || !track->analysis.truePeak) {
    return TLX_INVALID_ARGUMENT;
  }
  const std::vector<double>& powers = track->analysis.gatingBlockPowers;
  return tlx_album_add_blocks(album, powers.data(), powers.size(), *track->analysis.truePeak);
}

// Takes a track's powers and peak directly, so an album can be built from stored values without
// the results. The peak must be finite and not negative; 0 is accepted for silence, and null
// powers are accepted with a count of 0.
tlx_status tlx_album_add_blocks(tlx_album* album, const double* powers, size_t count, double peak) {
  if (album == nullptr || (powers == nullptr && count > 0) || !std::isfinite(peak) || peak < 0.0) {
    return TLX_INVALID_ARGUMENT;
  }
  try {
    // Locked inside the try, so an exception from the mutex also becomes a status.
    const std::lock_guard lock(album->mutex);
    album->loudness.addTrack({powers, count}, peak);
    return TLX_OK;
  } catch (const std::bad_alloc&) {
    return TLX_OUT_OF_MEMORY;
  } catch (...) {
    return TLX_INTERNAL_ERROR;
  }
}

size_t tlx_album_track_count(const tlx_album* album) {
  if (album == nullptr) {
    return 0;
  }
  const std::lock_guard lock(album->mutex);
  return album->loudness.trackCount();
}

int tlx_album_integrated_loudness(const tlx_album* album, double* lufs) {
  if (album == nullptr) {
    return 0;
  }
  // Copied out under the lock and handed over after it is released. An exception counts as "not
  // measured", since this function has no status to return.
  std::optional<double> measured;
  try {
    const std::lock_guard lock(album->mutex);
    measured = album->loudness.integratedLoudness();
  } catch (...) {
    return 0;
  }
  return give(measured, lufs);
}

double tlx_album_peak(const tlx_album* album) {
  if (album == nullptr) {
    return 0.0;
  }
  const std::lock_guard lock(album->mutex);
  return album->loudness.peak();
}

// Checks the range before locking, so a rejected one leaves the previous range in force.
tlx_status tlx_options_set_bpm_range(tlx_options* options, double min_bpm, double max_bpm) {
  const tonalyx::tempo::BpmRange range{min_bpm, max_bpm};
  if (options == nullptr || !range.valid()) {
    return TLX_INVALID_ARGUMENT;
  }
  const std::lock_guard lock(options->mutex);
  options->choice.bpmRange = range;
  return TLX_OK;
}

// Like the key, the value is required and the confidence optional; returns 0 when no tempo was
// estimated.
int tlx_result_bpm(const tlx_result* result, double* bpm, double* confidence) {
  if (result == nullptr || !result->analysis.tempo || bpm == nullptr) {
    return 0;
  }
  *bpm = result->analysis.tempo->bpm;
  if (confidence != nullptr) {
    *confidence = result->analysis.tempo->confidence;
  }
  return 1;
}

// Never null, but empty when nothing has failed. The text belongs to the calling thread and can
// change with its next file analysis, probe or stream opening, so copy it to keep it.
const char* tlx_last_error_message(void) { return lastErrorMessage().c_str(); }

void tlx_options_set_read_tags(tlx_options* options, int read_tags) {
  if (options == nullptr) {
    return;
  }
  const std::lock_guard lock(options->mutex);
  options->readTags = read_tags != 0;
}

const char* tlx_result_tag(const tlx_result* result, tlx_tag tag) {
  // The unsigned conversion turns a negative tag into a huge index, so the single upper bound
  // check rejects both ends.
  const auto index = static_cast<std::size_t>(tag);
  // Null means the tag is absent, which keeps it apart from a tag that is present but empty.
  if (result == nullptr || index >= result->tags.size() || !result->tags[index]) {
    return nullptr;
  }
  return result->tags[index]->c_str();
}

// Opens a file for reading decoded frames block by block, without measuring. On success the caller
// owns the stream; `*stream` is null on every other path past the first check.
tlx_status tlx_stream_open(const char* path, tlx_stream** stream) {
  if (stream == nullptr) {
    return TLX_INVALID_ARGUMENT;
  }
  *stream = nullptr;
  if (path == nullptr) {
    return TLX_INVALID_ARGUMENT;
  }
  lastErrorMessage().clear();
  try {
    tonalyx::OpenedByContent opened = tonalyx::openAudioByContent(path);
    if (opened.failure != tonalyx::OpenFailure::None) {
      const tlx_status status = statusOf(opened.failure);
      rememberMessage(tlx_status_message(status), {});
      return status;
    }
    // Held by a unique_ptr until it is complete; release() then passes ownership to the caller.
    auto made = std::make_unique<tlx_stream>();
    made->reader = std::move(opened.reader);
    made->codec = opened.codec;
    *stream = made.release();
    return TLX_OK;
  } catch (const std::bad_alloc&) {
    return TLX_OUT_OF_MEMORY;
  } catch (...) {
    return TLX_INTERNAL_ERROR;
  }
}

void tlx_stream_free(tlx_stream* stream) { delete stream; }

uint32_t tlx_stream_channels(const tlx_stream* stream) {
  return stream != nullptr ? stream->reader->channels() : 0;
}

uint32_t tlx_stream_sample_rate(const tlx_stream* stream) {
  return stream != nullptr ? stream->reader->sampleRate() : 0;
}

// The length the reader expects, which may be 0 when unknown; read until no frames come back and
// do not rely on it.
uint64_t tlx_stream_frames_hint(const tlx_stream* stream) {
  return stream != nullptr ? stream->reader->lengthHint() : 0;
}

const char* tlx_stream_codec(const tlx_stream* stream) {
  return stream != nullptr ? tonalyx::codecName(stream->codec) : "";
}

// Fills up to `max_frames` interleaved frames, so `samples` needs room for that many times the
// channel count. TLX_OK with fewer frames means the end was reached, and further calls then give
// 0.
tlx_status tlx_stream_read(tlx_stream* stream, float* samples, size_t max_frames,
                           size_t* frames_read) {
  // Zeroed before any check, so every failing path reports no frames.
  if (frames_read != nullptr) {
    *frames_read = 0;
  }
  if (stream == nullptr || frames_read == nullptr || (samples == nullptr && max_frames > 0)) {
    return TLX_INVALID_ARGUMENT;
  }
  // Held for the whole call, so two threads sharing a stream each get an unbroken run of frames.
  const std::lock_guard lock(stream->mutex);
  tonalyx::BlockReader& reader = *stream->reader;
  if (reader.failed()) {
    return TLX_DAMAGED;
  }
  // The reader stops short only at the end; asking on after that is fine.
  std::size_t got = 0;
  while (got < max_frames && !reader.ended()) {
    // Continues behind the frames already read: after 1000 stereo frames it writes from sample
    // 2000 and asks for 1000 fewer.
    const std::size_t read = reader.read(samples + got * reader.channels(), max_frames - got);
    if (reader.failed()) {
      // `*frames_read` is still 0 here, even if earlier passes of the loop filled part of the
      // buffer.
      return TLX_DAMAGED;
    }
    got += read;
    // Without this a reader that returns nothing but has not yet reported its end would keep the
    // loop running forever.
    if (read == 0) {
      break;
    }
  }
  *frames_read = got;
  return TLX_OK;
}

}  // extern "C"
