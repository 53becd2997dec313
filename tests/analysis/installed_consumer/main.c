/* Calls the installed analysis library: a missing file is reported as such,
 * and a second of a full-scale sine peaks at full scale. */
#include <math.h>
#include <stdio.h>
#include <tonalyx/analysis.h>

int main(void) {
  static float tone[48000];
  tlx_result* result = NULL;
  double peak = 0.0;
  int i;
  tlx_status status = tlx_analyze_file("no such file.flac", NULL, &result);
  if (status != TLX_NOT_FOUND || result != NULL) {
    fprintf(stderr, "missing file gave \"%s\"\n", tlx_status_message(status));
    return 1;
  }
  for (i = 0; i < 48000; ++i) {
    tone[i] = (float)sin(2.0 * 3.14159265358979 * 1000.0 * i / 48000.0 + 0.3);
  }
  status = tlx_analyze_f32(tone, 48000, 1, 48000, NULL, &result);
  if (status != TLX_OK || !tlx_result_sample_peak(result, &peak) || peak < 0.99) {
    fprintf(stderr, "tone gave \"%s\", peak %f\n", tlx_status_message(status), peak);
    return 1;
  }
  tlx_result_free(result);
  return 0;
}
