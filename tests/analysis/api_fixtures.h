#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tonalyx/analysis.h"

namespace api_test {

struct ResultFree {
  void operator()(tlx_result* result) const { tlx_result_free(result); }
};
using Result = std::unique_ptr<tlx_result, ResultFree>;

struct OptionsFree {
  void operator()(tlx_options* options) const { tlx_options_free(options); }
};
using Options = std::unique_ptr<tlx_options, OptionsFree>;

struct AlbumFree {
  void operator()(tlx_album* album) const { tlx_album_free(album); }
};
using Album = std::unique_ptr<tlx_album, AlbumFree>;

// Analyses a file; fails the test unless the status is TLX_OK.
Result analyzeFile(const std::string& path, const tlx_options* options = nullptr);

// A measure of a result, or NaN when the result does not give it.
using Getter = int (*)(const tlx_result*, double*);
double valueOf(const tlx_result* result, Getter getter);

// Every field of two results, compared to the bit.
void expectSameFields(const tlx_result* a, const tlx_result* b);

// Interleaved frames of a file as libsndfile decodes them.
std::vector<float> readWithSndfile(const std::string& path);

// Six seconds of chords in C major at `sampleRate`, on `channels` channels
// (the right channel 3 dB lower than the left), peaking near -3 dBFS.
std::vector<float> musicInCMajor(int sampleRate, int channels, double seconds = 6.0);

// Sets the output gain of an Ogg Opus file's header (Q7.8 dB) and fixes the
// page's checksum.
void setOpusHeaderGain(const std::string& path, double decibels);

}  // namespace api_test
