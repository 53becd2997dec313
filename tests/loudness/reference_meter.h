#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace loudness_test {

// The meter written the plain way: de-interleave the block, run each
// filter stage over each channel sample by sample, square, then walk the
// sub-blocks. Slow and obvious, so that the real meter's faster schedule
// can be checked against it bit for bit.
class ReferenceMeter {
 public:
  ReferenceMeter(double sampleRate, int channels, int requestRate);
  void addInterleaved(const float* samples, std::uint32_t channels, std::uint32_t frames);

  float integrated = -300.0f;
  float shortTerm = -300.0f;
  float momentary = -300.0f;
  // Per channel: the ring of sub-block sums and the last window powers.
  std::vector<std::vector<double>> rings;
  std::vector<double> shortTermPower, momentaryPower;

 private:
  struct Stage {
    double b0, b1, b2, a1, a2;
    std::vector<double> z1, z2;
  };
  void completeSubBlock(std::uint32_t n);
  void step(std::uint32_t n);

  Stage shelf_;
  Stage highPass_;
  std::uint32_t channels_;
  int subBlockCount_, subBlockLength_, subBlocksPerStep_, momentarySubBlocks_;
  int subBlocksSinceStep_ = 1;
  int current_ = 0;
  int fill_ = 0;
  std::vector<double> weights_;
  int gatedCount_ = 0;
  double gatedSum_ = 0.0;
  double gate_ = -70.0;
  std::map<int, int> histogram_;
};

}  // namespace loudness_test
