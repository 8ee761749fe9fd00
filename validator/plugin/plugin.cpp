/*
 * Carries a request from the host's block to a new response block, holding the lock that also
 * guards replacing the handler. Request has Respond copy the text out, free the block and call the
 * handler, and then copies the answer into a block of its own. Exceptions end here: Load falls
 * back to having no handler, Request to a fixed response.
 */
#include "validator/plugin/plugin.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/global_memory.h"

namespace ostrel {
namespace {

// Frees the host's block when the request is done with it, whatever happens on the way.
class BlockOwner {
 public:
  explicit BlockOwner(void* block) : block_(block) {}
  ~BlockOwner() { release(); }
  BlockOwner(const BlockOwner&) = delete;
  BlockOwner& operator=(const BlockOwner&) = delete;
  // Runs twice on the normal path, from Respond and from the destructor; the second call acts on
  // what GlobalFree returned to the first.
  void release() { block_ = platform::GlobalFree(block_); }

 private:
  void* block_;
};

}  // namespace

std::string TextFromBlock(const void* block, int length) {
  if (block == nullptr || length <= 0) return {};
  const std::size_t limit = std::min(static_cast<std::size_t>(length), platform::GlobalSize(block));
  const char* begin = static_cast<const char*>(block);
  const void* zero = std::memchr(begin, 0, limit);
  return std::string(begin, zero != nullptr ? static_cast<const char*>(zero) : begin + limit);
}

void* CopyToGlobalBlock(std::string_view text) noexcept {
  // The extra byte means that an empty text still asks for a block, one holding just the zero.
  void* block = platform::GlobalAlloc(platform::GMEM_ZEROINIT, text.size() + 1);
  if (block != nullptr && !text.empty()) std::memcpy(block, text.data(), text.size());
  return block;
}

bool Plugin::Load() noexcept {
  try {
    // Only the other overload locks: mutex_ is not recursive, so taking it here as well would
    // deadlock.
    return Load(std::make_unique<RequestHandler>());
  } catch (...) {
    return Load(nullptr);
  }
}

bool Plugin::Load(std::unique_ptr<RequestHandler> handler) noexcept {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
  return handler_ != nullptr;
}

bool Plugin::Unload() noexcept {
  std::lock_guard lock(mutex_);
  handler_.reset();
  return true;
}

void* Plugin::Request(void* block, int* length) noexcept {
  if (block == nullptr || length == nullptr) return nullptr;
  std::lock_guard lock(mutex_);
  // *length is input and output, so the given size is saved before the zero that stands if no
  // block can be had.
  const int given = *length;
  *length = 0;
  void* response = nullptr;
  std::size_t response_length = 0;
  try {
    const std::string text = Respond(block, given);
    response = CopyToGlobalBlock(text);
    response_length = text.size();
  } catch (...) {
    response = CopyToGlobalBlock(kMemoryFailureResponse);
    response_length = kMemoryFailureResponse.size();
  }
  if (response != nullptr) *length = static_cast<int>(std::min<std::size_t>(response_length, INT_MAX));
  return response;
}

std::string Plugin::Respond(void* block, int length) {
  BlockOwner owner(block);
  const std::string text = TextFromBlock(block, length);
  // Frees the block before the exchange, which works on the copy. If making the copy throws, the
  // destructor frees it instead.
  owner.release();
  if (!handler_) return {};
  return handler_->DispatchRequest(text);
}

}  // namespace ostrel
