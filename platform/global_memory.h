#pragma once
// GlobalAlloc, GlobalFree and GlobalSize on the C heap. A block from GlobalAlloc is a plain
// malloc block: a C program that shares blocks with the suite allocates them with malloc (or
// calloc) and frees them with free, and the suite does the same with the program's blocks.
// Threads: any thread, as malloc and free; a block is freed once, by whichever thread owns it.
#include <cstddef>

namespace platform {

inline constexpr unsigned GMEM_FIXED = 0x0000;
inline constexpr unsigned GMEM_ZEROINIT = 0x0040;
inline constexpr unsigned GPTR = GMEM_FIXED | GMEM_ZEROINIT;

// A block of at least `bytes` bytes (a request for 0 bytes still gives a block), zero-filled with
// GMEM_ZEROINIT; nullptr when the heap refuses.
void* GlobalAlloc(unsigned flags, std::size_t bytes);

// Frees a block (nullptr is allowed); returns nullptr, as the Windows call does on success.
void* GlobalFree(void* block);

// The usable size of a block from malloc, calloc, realloc or GlobalAlloc: at least what was asked
// for, possibly more. 0 for nullptr.
std::size_t GlobalSize(const void* block);

}  // namespace platform
