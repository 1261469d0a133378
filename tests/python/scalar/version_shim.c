/* Preloaded (LD_PRELOAD) into a CPython 3.12 process, this Py_GetVersion answers with the string
 * in QUORVANT_FAKE_VERSION, so that the extension's version check meets any version string
 * without another interpreter. Without the variable it defers to the real function. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>

const char* Py_GetVersion(void) {
  const char* fake = getenv("QUORVANT_FAKE_VERSION");
  if (fake != NULL) {
    return fake;
  }
  const char* (*real)(void) = (const char* (*)(void))dlsym(RTLD_NEXT, "Py_GetVersion");
  return real != NULL ? real() : "";
}
