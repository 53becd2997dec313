#pragma once

#include <memory>
#include <string>

#include "decode/block_reader.h"
#include "decode/open_by_content.h"

namespace tonalyx {

// The containers that the core's own decoders do not read, recognised by
// their first bytes. A decoder for them lives in a library of its own, so
// that the core, and the six exports built from it, gain no dependency.
enum class MoreContainer {
  Mp4,  // MP4 / M4A: AAC, ALAC, ...
  WavPack,
  Ape,
  Musepack,  // SV7 and SV8
  Asf,       // WMA
  Adts,      // raw AAC frames, as .aac files hold them
};

struct MoreOpened {
  std::unique_ptr<BlockReader> reader;  // set when `failure` is None
  AudioCodec codec = AudioCodec::None;
  // The decoder's name for the codec: the one that cannot be decoded, or
  // the one decoded when `codec` is Other.
  std::string codecName;
  OpenFailure failure = OpenFailure::None;
};

// Opens `path` as `container`. Must never throw.
using MoreDecoderOpener = MoreOpened (*)(const char* path, MoreContainer container) noexcept;

// Installs the decoder that openAudioByContent offers these containers to;
// null removes it. Without one, such a file is reported as an unsupported
// codec. Safe to call from any thread.
void installMoreDecoder(MoreDecoderOpener opener) noexcept;
MoreDecoderOpener installedMoreDecoder() noexcept;

}  // namespace tonalyx
