// Linked into the analysis library only: once it is loaded, the content
// detection hands the containers the core does not read to FFmpeg.
#include "decode/ffmpeg/ffmpeg_reader.h"

namespace tonalyx {
namespace {

[[maybe_unused]] const bool kInstalled = (installMoreDecoder(&openFfmpegReader), true);

}  // namespace
}  // namespace tonalyx
