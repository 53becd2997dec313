#include "encode/encode_audio.h"

#include <utility>

#include "core/log.h"
#include "decode/mp3_decoder.h"
#include "decode/whole_file.h"
#include "encode/mono_mix.h"
#include "encode/mp3_encoder.h"
#include "encode/trim_range.h"
#include "fileio/file_replace.h"

namespace tonalyx {

std::int32_t encodeAudioFile(const char* path) {
  // A file left torn by a call that died is restored before it is read.
  settleInterruptedReplacements(path);
  // What the file is as it is read, so that a change another program makes
  // while it is encoded is not overwritten.
  struct stat asRead {};
  const bool known = ::stat(path, &asRead) == 0;
  // Whatever the file is called, it is read as MP3.
  // The file is closed again before it is rewritten.
  std::optional<DecodedAudio> decoded;
  if (const std::unique_ptr<BlockReader> reader = openMp3Reader(path)) {
    decoded = readWholeFile(*reader);
  }
  if (!decoded) {
    logMessage(messages::kFileNotFound);
    return 1;
  }
  return rewriteTrimmedMono(
      path, std::move(*decoded),
      [](std::span<const float> kept, std::uint32_t sampleRate) {
        return encodeMonoMp3(kept, sampleRate);
      },
      known ? &asRead : nullptr);
}

std::int32_t rewriteTrimmedMono(const char* path, DecodedAudio audio, const MonoMp3Encoder& encode,
                                const struct stat* asRead) {
  meanOfStereoInFloatInPlace(audio.samples.get(), audio.frames, audio.channels);
  const std::span<const float> mono{audio.samples.get(), static_cast<std::size_t>(audio.frames)};
  const TrimRange kept = findTrimRange(mono, audio.sampleRate);

  std::optional<std::vector<unsigned char>> encoded =
      encode(mono.subspan(kept.start, kept.count), audio.sampleRate);
  // The decoded audio is not needed any more; give its memory back before
  // the file is written.
  audio.samples.reset();
  if (!encoded) {
    return 1;
  }
  if (!replaceFileContent(path, *encoded, asRead)) {
    logMessage(messages::kFailedToOpenOutputFile);
    return 1;
  }
  return 0;
}

}  // namespace tonalyx
