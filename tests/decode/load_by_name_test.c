/* A C host that loads the shared library at run time, as host programs do,
 * resolves the six exports by name and calls them. Compiling this file as C
 * also checks that the public header is plain C. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "tonalyx.h"

static int messages = 0;
static void countMessage(const char* message) {
  if (strcmp(message, "file not found\n") == 0) {
    ++messages;
  }
}

/* Each export's own declaration gives the pointer type. */
#define RESOLVE(name)                                                    \
  __typeof__(&name) name##Fn = (__typeof__(&name))dlsym(library, #name); \
  if (name##Fn == NULL) {                                                \
    fprintf(stderr, "missing export %s\n", #name);                       \
    return 1;                                                            \
  }

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: load_by_name_test LIBRARY\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  RESOLVE(setLogCallback)
  RESOLVE(decodeAudio)
  RESOLVE(freeAudio)
  RESOLVE(detectKey)
  RESOLVE(encodeAudio)
  RESOLVE(intgLoudness)

  const char* missing = "/nonexistent-folder/missing.wav";
  uint32_t frames = 7;
  decodeAudioFn(missing, NULL, NULL, &frames); /* before any callback: silent */
  setLogCallbackFn(countMessage);
  int failures = 0;
  failures += decodeAudioFn(missing, NULL, NULL, &frames) != NULL;
  failures += detectKeyFn(missing, 0) != -1;
  failures += encodeAudioFn(missing) != 1;
  failures += intgLoudnessFn(missing) != 0.0f;
  freeAudioFn(NULL);
  setLogCallbackFn(NULL);
  failures += frames != 7;
  failures += messages != 4;
  dlclose(library);
  if (failures != 0) {
    fprintf(stderr, "%d checks failed (%d messages)\n", failures, messages);
    return 1;
  }
  printf("all six exports resolved and behaved\n");
  return 0;
}
