/*
 * Serves the Windows block calls straight from the C heap, with no header or table of its own.
 */
#include "platform/global_memory.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>

namespace platform {

void* GlobalAlloc(unsigned flags, std::size_t bytes) {
  // malloc(0) may return nullptr, which would look like a refusal.
  const std::size_t size = std::max<std::size_t>(bytes, 1);
  if ((flags & GMEM_ZEROINIT) != 0) return std::calloc(1, size);
  return std::malloc(size);
}

void* GlobalFree(void* block) {
  std::free(block);
  return nullptr;
}

std::size_t GlobalSize(const void* block) {
  if (block == nullptr) return 0;
  return ::malloc_usable_size(const_cast<void*>(block));
}

}  // namespace platform
