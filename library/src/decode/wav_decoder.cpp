#include "decode/wav_decoder.h"
namespace tonalyx {
std::optional<DecodedAudio> decodeWav(const char*) noexcept { return std::nullopt; }
}
