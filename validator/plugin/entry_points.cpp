// The exported C entry points of libostrel.so; nothing else leaves the library.
#include "validator/plugin/ostrel.h"
#include "validator/plugin/plugin.h"

#define OSTREL_EXPORT __attribute__((visibility("default")))

namespace {

// The plug-in object is never destroyed: a host may call exit() or dlclose() while another of its
// threads is inside request(), and that request must neither meet a destroyed handler nor run on
// unmapped code. So the object is left to the end of the process on purpose, and the library is
// linked "nodelete" (dlclose leaves it loaded). unload() is what closes the port; at the end of the
// process the system closes it.
ostrel::Plugin& TheLibrary() {
  static ostrel::Plugin* const plugin = new ostrel::Plugin;
  return *plugin;
}

}  // namespace

extern "C" {

OSTREL_EXPORT bool load(void) { return TheLibrary().Load(); }

OSTREL_EXPORT void* request(void* block, int* length) { return TheLibrary().Request(block, length); }

OSTREL_EXPORT bool unload(void) { return TheLibrary().Unload(); }
}
