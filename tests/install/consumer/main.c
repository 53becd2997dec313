/* Calls the installed library: a missing file is reported as such. */
#include <stdio.h>
#include <string.h>
#include <tonalyx.h>

static char last_message[64];

static void remember(const char* message) {
  strncpy(last_message, message, sizeof last_message - 1);
}

int main(void) {
  setLogCallback(remember);
  const int32_t key = detectKey("no such file.wav", 0);
  if (key != -1 || strcmp(last_message, "file not found\n") != 0) {
    fprintf(stderr, "detectKey gave %d and \"%s\"\n", (int)key, last_message);
    return 1;
  }
  return 0;
}
