#pragma once

// The launcher's exit status when the user closes the window on a failure.
// The program's own codes pass through unchanged (the process ends with
// them at once); these are for the screens that stay until the user quits.

// The program reported failure (code 100) and its console log is shown:
// the launcher ends with the code the program gave.
inline constexpr int kProgramFailureStatus = 100;

// The launcher could not start the program, or the program never served its
// interface: the conventional failure status, as for any command that could
// not do its job.
inline constexpr int kStartFailureStatus = 1;
