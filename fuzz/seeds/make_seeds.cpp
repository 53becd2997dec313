// Writes the fuzz targets' seed corpora: small valid files of every
// container and sample format the ".wav" route accepts, a few MP3 variants,
// valid protocol lines and small archives. Usage: make_seeds FOLDER; the
// corpora go to FOLDER/{wav,mp3,protocol,archive}.
#include <sndfile.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "audio_fixtures.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::readFileBytes;
using test_support::sine;
using test_support::writeFileBytes;

// Short enough that the fuzzer's mutations reach every part of a file.
constexpr int kFrames = 48;

// Tries 6 containers x 12 encodings x 3 layouts, 216 combinations, and writes those libsndfile
// accepts. Every name ends in ".wav", even for W64 and AIFF content, because the targets reach the
// decoder through that extension.
void writeWavSeeds(const fs::path& folder) {
  const std::vector<std::pair<const char*, int>> containers = {
      {"riff", SF_FORMAT_WAV},    {"rifx", SF_FORMAT_WAV | SF_ENDIAN_BIG},
      {"wavex", SF_FORMAT_WAVEX}, {"rf64", SF_FORMAT_RF64},
      {"w64", SF_FORMAT_W64},     {"aiff", SF_FORMAT_AIFF}};
  const std::vector<std::pair<const char*, int>> encodings = {
      {"u8", SF_FORMAT_PCM_U8},     {"s8", SF_FORMAT_PCM_S8},   {"s16", SF_FORMAT_PCM_16},
      {"s24", SF_FORMAT_PCM_24},    {"s32", SF_FORMAT_PCM_32},  {"f32", SF_FORMAT_FLOAT},
      {"f64", SF_FORMAT_DOUBLE},    {"ulaw", SF_FORMAT_ULAW},   {"alaw", SF_FORMAT_ALAW},
      {"ima", SF_FORMAT_IMA_ADPCM}, {"ms", SF_FORMAT_MS_ADPCM}, {"gsm", SF_FORMAT_GSM610}};
  struct Layout {
    int rate;
    int channels;
  };
  const Layout layouts[] = {{8000, 1}, {44100, 2}, {96000, 3}};
  // Holds the intermediate MP3 outside the corpus, so that only the WAV wrapped around it becomes
  // a seed.
  test_support::TempDir scratch;
  for (const auto& [container, containerFormat] : containers) {
    for (const auto& [encoding, encodingFormat] : encodings) {
      for (const Layout& layout : layouts) {
        SF_INFO info{};
        info.format = containerFormat | encodingFormat;
        info.channels = layout.channels;
        info.samplerate = layout.rate;
        // Not every combination exists: RIFF WAV has no signed 8-bit samples, for instance, and
        // GSM 6.10 is mono. The check needs format, channels and rate filled in first, and a 0
        // skips the combination before a file is made.
        if (sf_format_check(&info) == 0) {
          continue;
        }
        const std::string name = std::string(container) + "-" + encoding + "-" +
                                 std::to_string(layout.rate) + "-" +
                                 std::to_string(layout.channels) + ".wav";
        // The duration is derived from the frame count, so files stay equally short at every rate:
        // 48 / 8000 is 6 ms, 48 / 96000 is 0.5 ms.
        test_support::writeSoundFile(
            (folder / name).string(),
            sine(440, 0.5, double(kFrames) / layout.rate, layout.rate, layout.channels),
            layout.channels, layout.rate, containerFormat | encodingFormat);
      }
    }
  }
  // MPEG inside a WAV, which must be refused quietly.
  test_support::writeMp3(scratch.file("x.mp3"), sine(440, 0.5, 0.1, 44100), 1, 44100, 32);
  writeFileBytes((folder / "mpeg-in-riff.wav").string(),
                 test_support::mpegInWavBytes(readFileBytes(scratch.file("x.mp3")), 0x55));
}

void writeMp3Seeds(const fs::path& folder) {
  struct Stream {
    int rate;
    int channels;
    int kbps;
  };
  // The rows {44100, 2, 64} and {8000, 1, 8} are read back by file name for the stitched seed
  // below; change either row and that name must change with it.
  const Stream streams[] = {{8000, 1, 8}, {22050, 2, 32}, {44100, 2, 64}, {48000, 1, 32}};
  for (const Stream& stream : streams) {
    const std::string name = std::to_string(stream.rate) + "-" + std::to_string(stream.channels) +
                             "-" + std::to_string(stream.kbps) + ".mp3";
    test_support::writeMp3((folder / name).string(),
                           sine(440, 0.5, 0.1, stream.rate, stream.channels), stream.channels,
                           stream.rate, stream.kbps);
  }
  // Two streams of different rates back to back.
  writeFileBytes((folder / "stitched.mp3").string(),
                 readFileBytes((folder / "44100-2-64.mp3").string()) +
                     readFileBytes((folder / "8000-1-8.mp3").string()));
}

// Writes one message per file, line0 to line4, with no line end after it.
void writeProtocolSeeds(const fs::path& folder) {
  // The parentheses around the second element mark its two adjacent literals as one string; a
  // comma between them would split the message into two broken seeds.
  const char* lines[] = {
      R"({"type":"hello","version":1})",
      (R"({"type":"page","title":"Counter","root":{"type":"row","children":[)"
       R"({"type":"text","id":"count","value":"0"},{"type":"button","id":"inc","text":"+1"}]}})"),
      R"({"type":"page","root":{"type":"column","children":[]}})",
      R"({"type":"update","id":"count","props":{"value":"1"}})",
      R"({"type":"update","id":"name","props":{"value":"Ada","disabled":true,"size":[1,2.5]}})",
  };
  int n = 0;
  for (const char* line : lines) {
    writeFileBytes((folder / ("line" + std::to_string(n++))).string(), line);
  }
}

// Archives for the unpacker target: a leading even byte means "the rest is
// the zip file".
void writeArchiveSeeds(const fs::path& folder) {
  // For a symbolic link, content holds the link's target: "latest" points to data/file.txt. mode
  // carries both the file type and the permission bits.
  struct Entry {
    const char* name;
    const char* content;  // null for a folder
    mode_t mode;
  };
  const std::vector<std::vector<Entry>> archives = {
      {{"main.pyc", "code", S_IFREG | 0644}},
      {{"app/", nullptr, S_IFDIR | 0755},
       {"app/run.sh", "#!/bin/sh\n", S_IFREG | 0755},
       {"app/assets/icon.png", "png", S_IFREG | 0600}},
      {{"data/", nullptr, S_IFDIR | 0755},
       {"data/file.txt", "text", S_IFREG | 0644},
       {"latest", "data/file.txt", S_IFLNK | 0777}},
  };
  test_support::TempDir scratch;
  int n = 0;
  for (const auto& entries : archives) {
    // Each archive reuses this path; ZIP_TRUNCATE drops the previous one's entries, so they cannot
    // leak into the next seed.
    const std::string path = scratch.file("a.zip");
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const Entry& entry : entries) {
      zip_int64_t index = 0;
      if (entry.content == nullptr) {
        index = zip_dir_add(archive, entry.name, ZIP_FL_ENC_UTF_8);
      } else {
        const std::size_t length = std::char_traits<char>::length(entry.content);
        // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so the
        // content must live until then, as these string literals do.
        zip_source_t* source = zip_source_buffer(archive, entry.content, length, 0);
        index = zip_file_add(archive, entry.name, source, ZIP_FL_ENC_UTF_8);
      }
      // Unix zips keep the file mode in the upper 16 bits of the external attributes: S_IFLNK |
      // 0777 is 0xA1FF, stored as 0xA1FF0000. Without it the link entry would be an ordinary file
      // containing a path.
      zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       static_cast<zip_uint32_t>(entry.mode) << 16);
    }
    // zip_close writes the file and frees the handle only on success; after a failure the handle
    // is still owned here and must be discarded before throwing.
    if (zip_close(archive) != 0) {
      zip_discard(archive);
      throw std::runtime_error("cannot write a seed archive");
    }
    // The count-and-character constructor is needed for the zero byte: a "\0" literal would
    // convert to an empty string and the selector would be lost.
    writeFileBytes((folder / ("archive" + std::to_string(n++))).string(),
                   std::string(1, '\0') + readFileBytes(path));
  }
}

}  // namespace

// Returns 2 for wrong usage, 1 when a writer or the file system throws, and 0 when all four
// corpora are written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  const fs::path root = argv[1];
  const std::pair<const char*, void (*)(const fs::path&)> corpora[] = {
      {"wav", writeWavSeeds},
      {"mp3", writeMp3Seeds},
      {"protocol", writeProtocolSeeds},
      {"archive", writeArchiveSeeds}};
  try {
    for (const auto& [name, write] : corpora) {
      // Emptying the corpus folder first removes seeds left from earlier runs, along with anything
      // else put there, such as inputs a fuzzer added.
      fs::remove_all(root / name);
      fs::create_directories(root / name);
      write(root / name);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_seeds: %s\n", error.what());
    return 1;
  }
  return 0;
}
