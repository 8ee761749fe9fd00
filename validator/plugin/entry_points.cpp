// The exported C entry points of libostrel.so; nothing else leaves the library.
#include "validator/plugin/ostrel.h"
#include "validator/plugin/plugin.h"

#define OSTREL_EXPORT __attribute__((visibility("default")))

namespace {

ostrel::Plugin& TheLibrary() {
  static ostrel::Plugin plugin;
  return plugin;
}

}  // namespace

extern "C" {

OSTREL_EXPORT bool load(void) { return TheLibrary().Load(); }

OSTREL_EXPORT void* request(void* block, int* length) { return TheLibrary().Request(block, length); }

OSTREL_EXPORT bool unload(void) { return TheLibrary().Unload(); }

}
