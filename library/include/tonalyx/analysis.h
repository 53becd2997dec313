/* The analysis interface of the tonalyx library: format, peaks, loudness by
 * the loudness standards (ITU-R BS.1770-4, EBU R 128 / Tech 3342) and the
 * musical key of an audio file or of samples in memory, in one pass.
 *
 * Every name starts with tlx_ (TLX_ for constants). Objects are opaque and
 * made and released by the library. Every function may be called from any
 * number of threads at once, on the same objects too, as long as no object
 * is freed while another thread still uses it: a result is read-only once
 * made, and an album or an options object serialises its own changes.
 * Working memory does not grow with the audio's length, apart from one
 * double per 100 ms kept for album gating and the loudness range. Link with
 * -ltonalyx-analysis (pkg-config tonalyx-analysis). */
#ifndef TONALYX_ANALYSIS_H
#define TONALYX_ANALYSIS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TLX_API __attribute__((visibility("default")))
#else
#define TLX_API
#endif

/* The version of this interface, and of the library loaded at run time. */
#define TLX_VERSION_MAJOR 1
#define TLX_VERSION_MINOR 2
TLX_API uint32_t tlx_version(void); /* major << 16 | minor */

/* ---- Status ---------------------------------------------------------- */

/* The interface's enumerations take every int in C++ as in C, so that a value
 * this version does not know (see tlx_status_message, tlx_key_name) reaches
 * the library as it was passed. */
#ifdef __cplusplus
#define TLX_ENUM_BASE : int
#else
#define TLX_ENUM_BASE
#endif

typedef enum tlx_status TLX_ENUM_BASE {
  TLX_OK = 0,
  TLX_INVALID_ARGUMENT = 1,  /* a null pointer, zero channels or rate, ... */
  TLX_NOT_FOUND = 2,         /* nothing at the path */
  TLX_PERMISSION_DENIED = 3, /* the file, or a folder on the way, is not readable */
  TLX_IS_FOLDER = 4,
  TLX_NOT_REGULAR_FILE = 5,  /* a device, FIFO or socket */
  TLX_EMPTY = 6,             /* a file of zero bytes */
  TLX_TRUNCATED = 7,         /* the header announces more audio than the file holds */
  TLX_NOT_AUDIO = 8,         /* no format the library reads */
  TLX_UNSUPPORTED_CODEC = 9, /* a known container with a codec the library cannot decode */
  TLX_DAMAGED = 10,          /* a known format that fails to decode */
  TLX_READ_ERROR = 11,       /* the file system failed otherwise */
  TLX_CANCELLED = 12,        /* the cancel callback asked to stop */
  TLX_OUT_OF_MEMORY = 13,
  TLX_INTERNAL_ERROR = 14
} tlx_status;

/* A constant lower-case text for the status ("file not found", "truncated",
 * ...); never null, also for values this version does not know. */
TLX_API const char* tlx_status_message(tlx_status status);

/* ---- Options --------------------------------------------------------- */

/* What to measure. The format (channels, rate, frames, duration, codec) is
 * always reported. */
typedef enum tlx_measure TLX_ENUM_BASE {
  TLX_MEASURE_PEAKS = 1u << 0,    /* sample peak, true peak */
  TLX_MEASURE_LOUDNESS = 1u << 1, /* integrated, maxima, range, gating blocks */
  TLX_MEASURE_KEY = 1u << 2,
  TLX_MEASURE_ALL = 0x17u
} tlx_measure;

/* Asked before every block of about 2048 frames; nonzero stops the analysis,
 * which then returns TLX_CANCELLED. */
typedef int (*tlx_cancel_fn)(void* user_data);

/* Told the frames decoded so far and the frames the file is expected to hold
 * (0 when the format does not say), after about every second of audio and
 * once at the end. Runs on the analysing thread. */
typedef void (*tlx_progress_fn)(void* user_data, uint64_t frames_done, uint64_t frames_expected);

typedef struct tlx_options tlx_options;

/* Measures everything, the key over the whole file, no callbacks. Null when
 * memory runs out. */
TLX_API tlx_options* tlx_options_new(void);
TLX_API void tlx_options_free(tlx_options* options); /* null accepted */

/* A combination of tlx_measure flags; unknown bits are ignored. */
TLX_API void tlx_options_set_measures(tlx_options* options, unsigned measures);
/* The key from the opening seconds only; 0 (the default) for all of it. When
 * the key is the only measure, decoding stops there. */
TLX_API void tlx_options_set_key_max_seconds(tlx_options* options, uint32_t seconds);
TLX_API void tlx_options_set_cancel(tlx_options* options, tlx_cancel_fn cancel, void* user_data);
TLX_API void tlx_options_set_progress(tlx_options* options, tlx_progress_fn progress,
                                      void* user_data);

/* ---- Analysis -------------------------------------------------------- */

typedef struct tlx_result tlx_result;

/* Analyses the file at `path` in one decode, recognised by its content: the
 * WAV family (WAV, RF64, Wave64, AIFF, AIFC), MP3, FLAC, Ogg Vorbis, Opus.
 * `options` may be null for the defaults. On TLX_OK, *result is a new result
 * for tlx_result_free; otherwise *result is null. */
TLX_API tlx_status tlx_analyze_file(const char* path, const tlx_options* options,
                                    tlx_result** result);

/* The same for interleaved samples in memory: frames x channels values,
 * frame after frame, full scale 1.0 (32768 for int16). The samples are only
 * read, and only during the call. The codec of the result is "". */
TLX_API tlx_status tlx_analyze_f32(const float* samples, uint64_t frames, uint32_t channels,
                                   uint32_t sample_rate, const tlx_options* options,
                                   tlx_result** result);
TLX_API tlx_status tlx_analyze_f64(const double* samples, uint64_t frames, uint32_t channels,
                                   uint32_t sample_rate, const tlx_options* options,
                                   tlx_result** result);
TLX_API tlx_status tlx_analyze_s16(const int16_t* samples, uint64_t frames, uint32_t channels,
                                   uint32_t sample_rate, const tlx_options* options,
                                   tlx_result** result);

TLX_API void tlx_result_free(tlx_result* result); /* null accepted */

/* ---- Result ---------------------------------------------------------- */

TLX_API uint32_t tlx_result_channels(const tlx_result* result);
TLX_API uint32_t tlx_result_sample_rate(const tlx_result* result);
/* Frames of audio, without an MP3 encoder's delay and padding where the
 * stream states them. When the key is the only measure and limited in
 * time, the frames decoded up to that limit. */
TLX_API uint64_t tlx_result_frames(const tlx_result* result);
TLX_API double tlx_result_duration_seconds(const tlx_result* result);
/* "pcm", "mp3", "flac", "vorbis", "opus"; "" for samples from memory. Valid
 * as long as the result. */
TLX_API const char* tlx_result_codec(const tlx_result* result);

/* The measures below return 1 and store the value when it exists, and
 * return 0 and leave *value alone when it was not asked for or cannot be
 * given (the reason is noted with each). */

/* Linear, full scale 1.0; 0 for silence. */
TLX_API int tlx_result_sample_peak(const tlx_result* result, double* value);
/* Linear, by 4x oversampling below 96 kHz, 2x below 192 kHz. */
TLX_API int tlx_result_true_peak(const tlx_result* result, double* value);
/* LUFS, over complete 400 ms gating blocks; 0 when no block passes the
 * gates (silence, or less than 400 ms of audio) or the rate is below 10 Hz. */
TLX_API int tlx_result_integrated_loudness(const tlx_result* result, double* lufs);
/* LUFS, the loudest 400 ms and 3 s windows; 0 while the audio is shorter
 * than the window or silent. */
TLX_API int tlx_result_max_momentary_loudness(const tlx_result* result, double* lufs);
TLX_API int tlx_result_max_short_term_loudness(const tlx_result* result, double* lufs);
/* LU; 0.0 for audio shorter than 3 s. */
TLX_API int tlx_result_loudness_range(const tlx_result* result, double* lu);

/* Key code 0..23: the tonic is A raised by code / 2 semitones, even codes
 * major, odd minor; 24 for no tonal content. Confidence in 0..1: the cosine
 * similarity of the recording's chroma with the key's profile (0 for 24).
 * 0 when the key was not asked for, the rate is below 4348 Hz or above
 * 768 kHz, or a sample is not finite. `confidence` may be null. */
TLX_API int tlx_result_key(const tlx_result* result, int* code, double* confidence);

/* What an album needs of the track: the mean-square power (K-weighted,
 * channel-weighted) of each 400 ms gating block, one every 100 ms. Stores
 * the count and a pointer valid as long as the result; 0 when loudness was
 * not measured. Hosts that compute album figures elsewhere carry these and
 * the true peak, and give them to tlx_album_add_blocks. */
TLX_API int tlx_result_gating_blocks(const tlx_result* result, const double** powers,
                                     size_t* count);

/* ---- Album ----------------------------------------------------------- */

/* The tracks' gating blocks gated together, as if the tracks were played one
 * after the other, and the largest of their peaks. */
typedef struct tlx_album tlx_album;

TLX_API tlx_album* tlx_album_new(void); /* null when memory runs out */
TLX_API void tlx_album_free(tlx_album* album);

/* Adds a track analysed with TLX_MEASURE_LOUDNESS and TLX_MEASURE_PEAKS;
 * TLX_INVALID_ARGUMENT otherwise. */
TLX_API tlx_status tlx_album_add(tlx_album* album, const tlx_result* track);
/* Adds a track by its gating-block powers and (true) peak. */
TLX_API tlx_status tlx_album_add_blocks(tlx_album* album, const double* powers, size_t count,
                                        double peak);

TLX_API size_t tlx_album_track_count(const tlx_album* album);
/* LUFS; 0 when no block of any track passes the gates. */
TLX_API int tlx_album_integrated_loudness(const tlx_album* album, double* lufs);
/* The largest true peak of the tracks, linear. */
TLX_API double tlx_album_peak(const tlx_album* album);

/* ---- Since 1.1 ------------------------------------------------------ */

/* A measure flag: the sample peak alone, without the oversampled true peak
 * (cheaper; tlx_result_true_peak then returns 0). TLX_MEASURE_PEAKS gives
 * both. */
#define TLX_MEASURE_SAMPLE_PEAK (1u << 3)

/* The format of the file at `path` from its headers, without decoding the
 * audio: channels, sample rate, codec, and as frames what the headers
 * announce (0 when they do not say). The file is recognised as
 * tlx_analyze_file recognises it, and fails with the same statuses for the
 * same reasons (a cut WAV-family file is TLX_TRUNCATED here too). No measure
 * is set. On TLX_OK, *result is a new result for tlx_result_free; otherwise
 * *result is null. */
TLX_API tlx_status tlx_probe_file(const char* path, tlx_result** result);

/* How tlx_key_name spells a key. */
typedef enum tlx_key_style TLX_ENUM_BASE {
  TLX_KEY_STYLE_STANDARD = 0,    /* "B♭ major", "C♯ minor" (UTF-8) */
  TLX_KEY_STYLE_SHARPS = 1,      /* every tonic with sharps: "A♯ major" */
  TLX_KEY_STYLE_CAMELOT = 2,     /* "8B" for C major, "8A" for A minor */
  TLX_KEY_STYLE_OPEN_KEY = 3,    /* "1d" for C major, "1m" for A minor */
  TLX_KEY_STYLE_SHORT = 4,       /* ASCII, as key tags carry it: "Bb", "F#m" */
  TLX_KEY_STYLE_SHORT_SHARPS = 5 /* ASCII with sharps: "A#", "D#m" */
} tlx_key_style;

/* The name of key code 0..23 (see tlx_result_key) in the given style: a
 * constant string, never null; "" for other codes and unknown styles. */
TLX_API const char* tlx_key_name(int code, tlx_key_style style);
/* ---- Since 1.2 ------------------------------------------------------ */

/* A measure flag: beats per minute and its confidence (tlx_result_bpm). Part
 * of TLX_MEASURE_ALL and of the defaults. */
#define TLX_MEASURE_TEMPO (1u << 4)

/* The tempi a result may take, in beats per minute; 60 to 200 by default.
 * A beat found outside is folded in by halving, doubling or a factor of
 * three, and where a beat and its double both fit, the faster is reported
 * when the music marks it about as strongly. TLX_INVALID_ARGUMENT, with the
 * range unchanged, unless 20 <= min_bpm < max_bpm <= 400; a range of at
 * least an octave (max >= 2 min) lets every beat be folded in. */
TLX_API tlx_status tlx_options_set_bpm_range(tlx_options* options, double min_bpm, double max_bpm);

/* Beats per minute, and a confidence in 0..1 for how clearly the beat
 * stands out (a click track near 1, a beat-less drone near 0). The tempo is
 * measured over the whole file, so a piece that changes tempo reports the
 * one that prevails. 0.0 BPM with confidence 0 for silence or audio shorter
 * than 4 s. 0 when the tempo was not asked for or the rate is below 4000 Hz.
 * `confidence` may be null. */
TLX_API int tlx_result_bpm(const tlx_result* result, double* bpm, double* confidence);

/* ---- Formats and tags ------------------------------------------------ */

/* Besides the formats named at tlx_analyze_file: AAC and ALAC in MP4/M4A,
 * WavPack, APE, Musepack and WMA, also recognised by their content; their
 * codecs are reported as "aac", "alac", "wavpack", "ape", "musepack", "wma",
 * "wmapro", "wmalossless", or by the decoder's own name for another codec
 * such a container holds. */

/* The message of this thread's last tlx_analyze_file, tlx_probe_file or
 * tlx_stream_open that failed: the status's message, with what was found
 * where that tells more, e.g. "unsupported codec: mpegh_3d_audio". "" after
 * a call that succeeded. Valid until the thread's next call of one of them. */
TLX_API const char* tlx_last_error_message(void);

/* The tags a file already carries, as tlx_analyze_file reads them. */
typedef enum tlx_tag TLX_ENUM_BASE {
  TLX_TAG_TITLE = 0,
  TLX_TAG_ARTIST = 1,
  TLX_TAG_ALBUM = 2,
  TLX_TAG_ALBUM_ARTIST = 3,
  TLX_TAG_TRACK_NUMBER = 4,          /* the number alone: "3" of "3/12" */
  TLX_TAG_DISC_NUMBER = 5,           /* likewise */
  TLX_TAG_YEAR = 6,                  /* four digits, from the date */
  TLX_TAG_REPLAYGAIN_TRACK_GAIN = 7, /* as written, e.g. "-6.20 dB" */
  TLX_TAG_REPLAYGAIN_TRACK_PEAK = 8,
  TLX_TAG_REPLAYGAIN_ALBUM_GAIN = 9,
  TLX_TAG_REPLAYGAIN_ALBUM_PEAK = 10,
  TLX_TAG_KEY = 11, /* as written: "Am", "8A", ... */
  TLX_TAG_BPM = 12  /* as written: "128", "127.5" */
} tlx_tag;

/* Whether tlx_analyze_file also reads the file's tags; on (nonzero) by
 * default. Reading them reads the file's tags only, not its audio. */
TLX_API void tlx_options_set_read_tags(tlx_options* options, int read_tags);

/* The tag's text in UTF-8, or null when the file has none, the tags were
 * not read (samples from memory, or turned off) or `tag` is unknown. Valid
 * as long as the result. */
TLX_API const char* tlx_result_tag(const tlx_result* result, tlx_tag tag);

/* ---- Streaming decode ----------------------------------------------- */

/* A file decoded block by block, for hosts that want the samples of files
 * larger than their memory. The file is recognised by its content as
 * tlx_analyze_file recognises it, and gives the same frames (an MP3
 * encoder's delay and padding left out). Memory stays that of one block. */
typedef struct tlx_stream tlx_stream;

/* Opens the file at `path`. On TLX_OK, *stream is a new stream for
 * tlx_stream_free; otherwise *stream is null and the status says why, as
 * tlx_analyze_file's would. */
TLX_API tlx_status tlx_stream_open(const char* path, tlx_stream** stream);
TLX_API void tlx_stream_free(tlx_stream* stream); /* null accepted; closes the file */

TLX_API uint32_t tlx_stream_channels(const tlx_stream* stream);
TLX_API uint32_t tlx_stream_sample_rate(const tlx_stream* stream);
/* About how many frames the file holds, 0 when the format does not say; for
 * sizing buffers and showing progress only. */
TLX_API uint64_t tlx_stream_frames_hint(const tlx_stream* stream);
/* As tlx_result_codec; valid as long as the stream. */
TLX_API const char* tlx_stream_codec(const tlx_stream* stream);

/* Reads up to `max_frames` frames into `samples`, which has room for
 * max_frames x channels floats, interleaved, full scale 1.0, and stores in
 * *frames_read how many it read: fewer than max_frames only at the end of
 * the audio, 0 once it has ended. TLX_DAMAGED when decoding fails part-way:
 * the file as a whole is then undecodable, as tlx_analyze_file would say,
 * and every later read fails the same way. */
TLX_API tlx_status tlx_stream_read(tlx_stream* stream, float* samples, size_t max_frames,
                                   size_t* frames_read);

#ifdef __cplusplus
}
#endif

#endif /* TONALYX_ANALYSIS_H */
