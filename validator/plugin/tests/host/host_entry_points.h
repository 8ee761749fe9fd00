/* What every C test host of libostrel.so does first: take the library's path from the command
 * line and find its three entry points. */
#ifndef ZAV_VALIDATOR_PLUGIN_TESTS_HOST_ENTRY_POINTS_H
#define ZAV_VALIDATOR_PLUGIN_TESTS_HOST_ENTRY_POINTS_H

#include <dlfcn.h>
#include <stdbool.h>
#include <string.h>

#include "validator/plugin/ostrel.h"

#ifndef OSTREL_LIBRARY_PATH
#define OSTREL_LIBRARY_PATH "libostrel.so"
#endif

struct entry_points {
  ostrel_load_fn load;
  ostrel_request_fn request;
  ostrel_unload_fn unload;
};

/* "-l LIBRARY" as the first two arguments, or the library built beside the host; *first is the
 * index of the first argument after it. */
static const char* library_path(int argc, char** argv, int* first) {
  if (argc > 2 && strcmp(argv[1], "-l") == 0) {
    *first = 3;
    return argv[2];
  }
  *first = 1;
  return OSTREL_LIBRARY_PATH;
}

static bool find_entry_points(void* library, struct entry_points* entries) {
  /* Object to function pointer through memcpy: dlsym's result cannot be cast directly in ISO C. */
  void* symbol = dlsym(library, "load");
  if (symbol == NULL) return false;
  memcpy(&entries->load, &symbol, sizeof(symbol));
  symbol = dlsym(library, "request");
  if (symbol == NULL) return false;
  memcpy(&entries->request, &symbol, sizeof(symbol));
  symbol = dlsym(library, "unload");
  if (symbol == NULL) return false;
  memcpy(&entries->unload, &symbol, sizeof(symbol));
  return true;
}

#endif
