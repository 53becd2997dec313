#pragma once

#include <optional>
#include <string>

namespace cli {

// The containers whose tags the tool writes.
enum class TagFormat { Mp3, Flac, OggVorbis, OggOpus, Wav, Aiff, Mp4, WavPack, Ape, Musepack, Asf };

// From the file name's extension; for Ogg files, from the codec of the first
// stream. Nothing for files the tag writer does not handle.
std::optional<TagFormat> tagFormatOf(const std::string& path);

// True for containers that carry Vorbis comments rather than ID3v2 frames.
bool usesVorbisComments(TagFormat format);

// True for containers whose only tag the tool writes is an APEv2 tag at the
// end of the file (WavPack, Monkey's Audio, Musepack).
bool usesApeTag(TagFormat format);

}  // namespace cli
