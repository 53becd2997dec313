#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace tonalyx {

// The tags a file may already carry that the analysis reports.
enum class TagField : std::size_t {
  Title,
  Artist,
  Album,
  AlbumArtist,
  TrackNumber,  // the number alone, without "/total"
  DiscNumber,   // likewise
  Year,         // the year of the date, four digits
  ReplayGainTrackGain,
  ReplayGainTrackPeak,
  ReplayGainAlbumGain,
  ReplayGainAlbumPeak,
  Key,  // as written: "Am", "8A", ...
  Bpm,  // as written: "128", "127.5"
};
inline constexpr std::size_t kTagFieldCount = 13;

// UTF-8 text of each field, empty where the file has none.
using FileTags = std::array<std::optional<std::string>, kTagFieldCount>;

// Reads the tags of the file at `path`, whose format is told by its content:
// ID3v2/ID3v1 (MP3, and WAV/AIFF chunks), Vorbis comments (FLAC, Ogg
// Vorbis, Opus), MP4 items (freeform iTunes ones included), APEv2 (WavPack,
// APE, Musepack) and ASF attributes (WMA). No field at all when the file
// cannot be read or holds no tags. Reads the tags only, not the audio.
// Never throws.
FileTags readFileTags(const char* path) noexcept;

}  // namespace tonalyx
