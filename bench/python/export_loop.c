/*
 * The reference for the Python layer's cost: the same export calls per file
 * as the package's analysis (decode with the peak, loudness, key), from a C
 * loop. Prints one line per file, tab-separated: path, channels, sample
 * rate, frames, peak, LUFS and key code, so the bench can check that both
 * did the same work; then the loop's CPU seconds on standard error.
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include <tonalyx.h>

static void analyse(const char* path, int print) {
  uint32_t channels = 0, sampleRate = 0, frames = 0;
  float* samples = decodeAudio(path, &channels, &sampleRate, &frames);
  float peak = 0.0f;
  if (samples != NULL) {
    const size_t count = (size_t)frames * channels;
    for (size_t s = 0; s < count; ++s) {
      peak = fmaxf(peak, fabsf(samples[s]));
    }
    freeAudio(samples);
  }
  const float lufs = intgLoudness(path);
  const int32_t key = detectKey(path, 0);
  if (print) {
    printf("%s\t%u\t%u\t%u\t%.9g\t%.9g\t%d\n", path, channels, sampleRate, frames, peak, lufs, key);
  }
}

static double cpuSeconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  // The key finder prepares its process-wide tables on first use; the
  // Python process measured against this one has them ready too.
  analyse(argv[1], 0);
  const double start = cpuSeconds();
  for (int i = 1; i < argc; ++i) {
    analyse(argv[i], 1);
  }
  fprintf(stderr, "%.6f\n", cpuSeconds() - start);
  return 0;
}
