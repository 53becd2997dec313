/*
 * tonalyx: audio file analysis.
 *
 * Six functions: decode WAV-family and MP3 files to interleaved 32-bit float
 * samples, detect the musical key, measure integrated loudness (LUFS) and
 * rewrite an MP3 in place as a trimmed mono 48 kHz 32 kbit/s MP3.
 *
 * Paths are narrow, NUL-terminated strings in the process's file-name
 * encoding. No function writes to standard output or standard error, throws,
 * or ends the process; failures are reported through return values and, as
 * fixed lower-case texts ending in "\n", through the optional log callback.
 */
#ifndef TONALYX_H
#define TONALYX_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(TONALYX_BUILDING)
#define TONALYX_API __declspec(dllexport)
#else
#define TONALYX_API __declspec(dllimport)
#endif
#else
#define TONALYX_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Receives one message per call, on the thread that called the library. */
typedef void (*LogCallback)(const char* message);

/* Installs the log callback; null switches logging off. */
TONALYX_API void setLogCallback(LogCallback callback);

/*
 * Decodes a ".wav" (RIFF, RIFX, RF64, Wave64, AIFF, AIFC) or ".mp3" file,
 * chosen by extension, into interleaved floats with full scale 1.0.
 * Returns null on failure; the out-values are written only on success and
 * each only when its pointer is not null. Release the buffer with freeAudio.
 */
TONALYX_API float* decodeAudio(const char* path, uint32_t* channels, uint32_t* sampleRate,
                               uint32_t* frames);

/* Releases a buffer returned by decodeAudio; null is accepted. */
TONALYX_API void freeAudio(float* samples);

/*
 * Musical key of a file: 0..23 (even major, odd minor, tonic A raised by
 * code/2 semitones), 24 for silence, -1 when nothing exists at path,
 * -2 when the file cannot be decoded or analysed. maxSeconds limits the
 * analysis to the opening seconds; 0 analyses the whole file.
 */
TONALYX_API int32_t detectKey(const char* path, uint32_t maxSeconds);

/*
 * Rewrites an MP3 file in place as a mono 48 kHz 32 kbit/s MP3 with the quiet
 * lead-in and tail trimmed. Returns 0 on success, 1 on any failure; on
 * failure the file is left as it was.
 */
TONALYX_API int32_t encodeAudio(const char* path);

/*
 * Integrated loudness in LUFS; -300.0 when nothing measurable was found,
 * 0.0 when the file cannot be decoded or measured.
 */
TONALYX_API float intgLoudness(const char* path);

#ifdef __cplusplus
}
#endif

#endif /* TONALYX_H */
