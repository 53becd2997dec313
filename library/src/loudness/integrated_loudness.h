#pragma once

namespace tonalyx {

// Integrated loudness of a WAV or MP3 file in LUFS; -300.0 when nothing was
// measured, 0.0 when the file cannot be decoded or its sample rate cannot be
// measured (below 10 Hz, or beyond what LoudnessMeter::canMeasure accepts).
// May throw (memory); the export turns that into 0.0.
float integratedLoudnessOfFile(const char* path);

}  // namespace tonalyx
