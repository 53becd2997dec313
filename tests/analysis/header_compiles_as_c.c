/* The analysis header is C: this file includes it, names every function and
 * runs the calls that need no audio. */
#include <stdio.h>
#include <string.h>

#include "tonalyx/analysis.h"

/* Returns 1 at the first check that fails and 0 only after the last one, so the exit status alone
   gives the outcome and the closing line is printed only on success. */
int main(void) {
  double value = 0.0;
  int code = 0;
  const double* blocks = NULL;
  size_t count = 0;
  tlx_options* options;
  tlx_album* album;
  tlx_result* result = NULL;
  float silence[2] = {0.0f, 0.0f};

  /* Every getter takes a null result and gives nothing. */
  if (tlx_result_channels(NULL) != 0 || tlx_result_sample_rate(NULL) != 0 ||
      tlx_result_frames(NULL) != 0 || tlx_result_duration_seconds(NULL) != 0.0 ||
      strcmp(tlx_result_codec(NULL), "") != 0 || tlx_result_sample_peak(NULL, &value) ||
      tlx_result_true_peak(NULL, &value) || tlx_result_integrated_loudness(NULL, &value) ||
      tlx_result_max_momentary_loudness(NULL, &value) ||
      tlx_result_max_short_term_loudness(NULL, &value) || tlx_result_loudness_range(NULL, &value) ||
      tlx_result_key(NULL, &code, &value) || tlx_result_gating_blocks(NULL, &blocks, &count)) {
    return 1;
  }
  /* The result pointer is valid in these three calls, so the refusal has to come from the other
     arguments. */
  if (tlx_analyze_file(NULL, NULL, &result) != TLX_INVALID_ARGUMENT ||
      tlx_analyze_f64(NULL, 1, 1, 1, NULL, &result) != TLX_INVALID_ARGUMENT ||
      tlx_analyze_s16(NULL, 1, 1, 1, NULL, &result) != TLX_INVALID_ARGUMENT) {
    return 1;
  }
  /* These setters return nothing to compare; the check is that they come back at all when given no
     options. */
  tlx_options_set_key_max_seconds(NULL, 1);
  tlx_options_set_cancel(NULL, NULL, NULL);
  tlx_options_set_progress(NULL, NULL, NULL);
  if (tlx_album_add_blocks(NULL, NULL, 0, 0.0) != TLX_INVALID_ARGUMENT ||
      tlx_album_integrated_loudness(NULL, &value) || tlx_album_peak(NULL) != 0.0) {
    return 1;
  }
  /* The major version sits above the low 16 bits, so 0x20005 would give 2. The linked library's
     number is held against the macro the header was compiled with. */
  if (tlx_version() >> 16 != TLX_VERSION_MAJOR) {
    return 1;
  }
  if (strcmp(tlx_status_message(TLX_NOT_FOUND), "file not found") != 0) {
    return 1;
  }
  options = tlx_options_new();
  album = tlx_album_new();
  if (options == NULL || album == NULL) {
    return 1;
  }
  tlx_options_set_measures(options, TLX_MEASURE_PEAKS | TLX_MEASURE_LOUDNESS);
  /* The count is in frames, not floats: 1 frame of 2 channels uses both entries of silence. */
  if (tlx_analyze_f32(silence, 1, 2, 48000, options, &result) != TLX_OK) {
    return 1;
  }
  if (tlx_album_add(album, result) != TLX_OK || tlx_album_track_count(album) != 1) {
    return 1;
  }
  tlx_result_free(result);
  tlx_album_free(album);
  tlx_options_free(options);
  puts("analysis header compiled and linked as C");
  return 0;
}
