// The launcher's information reply reader and its acceptance rules on an arbitrary reply stream.
// The first input byte chooses the buffer capacity and how the stream is cut into reads; the rest
// is what the device sends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz/chunked_stream.h"
#include "validator/toolsuite/core/info_protocol.h"

namespace {

constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 32;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zav::suite;
  if (size == 0) return 0;
  const std::uint8_t shape = data[0];
  // The low four bits move the capacity around kInfoBufferSize: 0 to 3 give 96 to 99, which the
  // reader must refuse as too small, and 4 to 15 give 100 to 111.
  const std::size_t capacity = kInfoBufferSize - 4 + (shape & 0x0F);  // 96 to 111
  // The high four bits give 1 to 301 in steps of 20; a first byte of 0x35 makes 61 here and a
  // capacity of 101.
  fuzzing::ChunkedStream stream{std::span(data + 1, size - 1), 1u + (shape >> 4) * 20u};

  // The guard lies in the same allocation, just past the span the reader gets, so a write beyond
  // the capacity shows as a changed byte.
  std::vector<std::uint8_t> memory(capacity + kGuardBytes, kGuard);
  const std::span<std::uint8_t> buffer = std::span(memory).first(capacity);
  const InfoFrameRead read =
      ReadInfoFrameFrom([&stream](std::span<std::uint8_t> into) { return stream.Read(into); }, buffer);
  for (std::size_t i = capacity; i < memory.size(); ++i) {
    if (memory[i] != kGuard) std::abort();
  }
  if (read.bytes_read > capacity) std::abort();
  if (capacity < kInfoBufferSize && read.result != InfoReadResult::kBufferTooSmall) std::abort();

  const InfoReply reply = buffer;
  if (const auto mode = ParseServiceModeReply(reply, read); mode && *mode >= 3 && *mode != 6) {
    std::abort();
  }
  // 0x47 is bits 0, 1, 2 and 6, the same numbers that pass as service modes above; flags with none
  // of them set must be refused.
  if (const auto flags = ParseApplicationsReply(reply, read); flags && (*flags & 0x47) == 0) {
    std::abort();
  }
  if (const auto mode = ParseSwitchModeReply(reply, read); mode && (*mode == 5 || *mode > 6)) {
    std::abort();
  }
  // The result has no rule to check here; the call is made for the reads it does.
  ParseDeviceTypeReply(reply, read);
  if (const auto text = ParseBootRomVersionReply(reply, read); text && text->size() != 5) {
    std::abort();
  }
  if (const auto status = ParseFlashStatusReply(reply, read); status && *status == 2) std::abort();
  ParseSerialNumberReply(reply, read);
  // The text can be no longer than what the buffer holds after the header.
  if (const auto text = ParseFlashVersionReply(reply, read);
      text && text->size() > capacity - kInfoHeaderSize) {
    std::abort();
  }
  ParseFlashCrcReply(reply, read);
  ParseProtocolIdReply(reply, read);
  return 0;
}
