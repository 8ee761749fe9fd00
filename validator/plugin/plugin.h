#pragma once
// What the C entry points do, with the handler's life, the hand-over of the text blocks and the
// guard that keeps every C++ failure inside the library.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "validator/plugin/request_handler.h"

namespace ostrel {

// The request text of a host block: at most `length` bytes, never more than the block holds
// (GlobalSize), cut at the first zero byte; nothing for a length of 0 or less. GlobalSize may exceed
// the size the host asked for: a length longer than the text, with no zero after it (a host
// error), may take in the allocation's uninitialised spare bytes, but never reads outside it.
std::string TextFromBlock(const void* block, int length);

// A new zero-filled block of text.size() + 1 bytes holding the text and a terminating zero;
// nullptr when the heap refuses.
void* CopyToGlobalBlock(std::string_view text) noexcept;

// The library's one Plugin is never destroyed (see entry_points.cpp); every call takes its lock,
// so Load and Unload wait for a running request.
class Plugin {
 public:
  // Creates the request handler (takes the given one, for tests). A handler held before is deleted,
  // which closes its port. False when none can be created; then there is no handler.
  bool Load() noexcept;
  bool Load(std::unique_ptr<RequestHandler> handler) noexcept;

  // Copies the request text out of `block`, frees the block, handles the request and returns the
  // response in a new block, *length set to its length. Without a handler the response is empty.
  // A null block or length: nullptr, and nothing is touched. A failure inside gives the 401
  // response; only when no block can be had at all: nullptr with *length 0.
  void* Request(void* block, int* length) noexcept;

  // Deletes the handler, closing its link.
  bool Unload() noexcept;

 private:
  std::string Respond(void* block, int length);

  std::mutex mutex_;
  std::unique_ptr<RequestHandler> handler_;
};

}  // namespace ostrel
