#pragma once

#include <memory>
#include <string>

#include "decode/block_reader.h"

namespace tonalyx {

// Why a file could not be opened for measuring.
enum class OpenFailure {
  None,
  NotFound,          // nothing at the path, or a folder on the way is missing
  PermissionDenied,  // the file or a folder on the way may not be read
  IsFolder,
  NotRegularFile,  // a device, FIFO or socket
  Empty,
  Truncated,         // a WAV-family header announces more than the file holds
  NotAudio,          // no format the library reads starts the file
  UnsupportedCodec,  // a known container holding a codec the library cannot decode
  Damaged,           // a known format that fails to decode
  ReadError,         // any other failure of the file system
  OutOfMemory,
};

// The file formats recognised by their first bytes, and which decoder reads them.
enum class AudioCodec {
  None,
  Pcm,
  Mp3,
  Flac,
  Vorbis,
  Opus,
  Aac,
  Alac,
  WavPack,
  Ape,
  Musepack,
  Wma,
  WmaPro,
  WmaLossless,
  Other,  // another codec a container holds, named by its decoder
};

// Lower-case codec name: "pcm", "mp3", "flac", "vorbis", "opus", "aac",
// "alac", "wavpack", "ape", "musepack", "wma", "wmapro", "wmalossless";
// "" for None and Other.
const char* codecName(AudioCodec codec) noexcept;

struct ContentReader {
  std::unique_ptr<BlockReader> reader;  // null when the content is not read
  AudioCodec codec = AudioCodec::None;
};

// Opens a file by its content alone, whatever its name: the WAV family
// (RIFF, RIFX, RF64, BW64, Wave64, AIFF, AIFC), MP3 as the decoder's floats
// without the encoder's delay and padding, FLAC, Ogg Vorbis and Ogg Opus;
// MP4/M4A, WavPack, APE, Musepack and WMA through the decoder installed by
// installMoreDecoder, when there is one.
// `codec` tells what the first bytes announce even when no reader opens.
// Logs nothing and never throws.
ContentReader openReaderByContent(const char* path) noexcept;

struct OpenedByContent {
  std::unique_ptr<BlockReader> reader;  // set when `failure` is None
  AudioCodec codec = AudioCodec::None;
  OpenFailure failure = OpenFailure::None;
  // The decoder's own name of the codec when `codec` is Other, or of the
  // codec that cannot be decoded on UnsupportedCodec; "" when none is known.
  std::string codecDetail;
};

// openReaderByContent with the reason of a failure: the file system's answer
// first, then what the content shows. A file named *.mp3 that starts with
// none of the known signatures is still searched for MP3 frames, as the
// exports do. Logs nothing and never throws.
OpenedByContent openAudioByContent(const char* path) noexcept;

}  // namespace tonalyx
