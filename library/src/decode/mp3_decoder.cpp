#include "decode/mp3_decoder.h"
namespace tonalyx {
std::optional<DecodedAudio> decodeMp3(const char*) noexcept { return std::nullopt; }
}
