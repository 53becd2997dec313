/*
 * The reference for the Python layer's cost: the same export calls per file
 * as the package's analysis (decode with the peak, loudness, key), from a C
 * loop. Prints one line per file, tab-separated: path, channels, sample
 * rate, frames, peak, LUFS and key code, so the bench can check that both
 * did the same work.
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <tonalyx.h>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    uint32_t channels = 0, sampleRate = 0, frames = 0;
    float* samples = decodeAudio(argv[i], &channels, &sampleRate, &frames);
    float peak = 0.0f;
    if (samples != NULL) {
      const size_t count = (size_t)frames * channels;
      for (size_t s = 0; s < count; ++s) {
        peak = fmaxf(peak, fabsf(samples[s]));
      }
      freeAudio(samples);
    }
    const float lufs = intgLoudness(argv[i]);
    const int32_t key = detectKey(argv[i], 0);
    printf("%s\t%u\t%u\t%u\t%.9g\t%.9g\t%d\n", argv[i], channels, sampleRate, frames, peak, lufs,
           key);
  }
  return 0;
}
