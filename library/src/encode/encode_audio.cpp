#include "encode/encode_audio.h"

namespace tonalyx {

std::int32_t encodeAudioFile(const char*) { return 1; }

}  // namespace tonalyx
