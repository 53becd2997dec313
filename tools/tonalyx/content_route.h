#pragma once

#include <string>

#include "decode/open_audio_file.h"

namespace cli {

// Opens a file for the measuring commands. Names ending in .wav or .mp3
// follow the library's own rules and messages; any other file is recognised
// by its content: the WAV family (also as .aif, .aiff, .aifc, .w64, .rf64),
// MP3, and FLAC, Ogg Vorbis and Opus. For those, `failureMessage` stays null
// and nothing is logged. MP3 frames come as the decoder's floats, gapless, so
// that the true peak sees what 16-bit samples would clip.
tonalyx::OpenedAudio openForMeasuring(const std::string& path);

// True for the names a folder walk picks up.
bool isAudioFileName(const std::string& path);

}  // namespace cli
