/* A host program for libostrel.so, written in plain C as a host outside the suite would be.
 *
 *   ostrel_host [-l LIBRARY] REQUEST...
 *
 * Loads the library by path (default: the one built beside it), calls load(), hands it each
 * REQUEST text in a block from malloc, prints "length=N" and the response text for each, frees
 * every response with free(), and calls unload(). Exit status 0 when every call succeeded.
 */
#include <dlfcn.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "validator/plugin/tests/host/host_entry_points.h"

/* One request: the block belongs to the library once request() is called. */
static bool send_request(const struct entry_points* entries, const char* text) {
  size_t size = strlen(text);
  char* block = malloc(size > 0 ? size : 1);
  if (block == NULL) return false;
  memcpy(block, text, size);
  int length = (int)size;
  char* response = entries->request(block, &length);
  if (response == NULL) {
    printf("no response\n");
    return false;
  }
  printf("length=%d\n", length);
  fwrite(response, 1, (size_t)length, stdout);
  printf("--\n");
  free(response);
  return true;
}

int main(int argc, char** argv) {
  int first = 1;
  const char* path = library_path(argc, argv, &first);
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "ostrel_host: %s\n", dlerror());
    return 2;
  }
  struct entry_points entries;
  if (!find_entry_points(library, &entries)) {
    fprintf(stderr, "ostrel_host: entry point missing\n");
    dlclose(library);
    return 2;
  }
  bool ok = entries.load();
  for (int i = first; i < argc && ok; ++i) ok = send_request(&entries, argv[i]);
  if (!entries.unload()) ok = false;
  fflush(stdout);
  dlclose(library);
  return ok ? 0 : 1;
}
