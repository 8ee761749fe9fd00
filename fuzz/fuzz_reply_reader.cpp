// The download protocol's frame reader and reply parsers on an arbitrary reply stream. The first
// input byte chooses the buffer capacity and how the stream is cut into reads; the rest is what the
// device sends.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz/chunked_stream.h"
#include "validator/common/download_protocol.h"

namespace {

constexpr std::uint8_t kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 32;


void CheckGuard(const std::vector<std::uint8_t>& memory, std::size_t capacity) {
  for (std::size_t i = capacity; i < memory.size(); ++i) {
    if (memory[i] != kGuard) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t shape = data[0];
  const std::size_t capacity = zav::kReplyBufferSize - 4 + (shape & 0x0F) * 16u;  // 96 to 336
  fuzzing::ChunkedStream stream{std::span(data + 1, size - 1), 1u + (shape >> 4) * 20u};

  std::vector<std::uint8_t> memory(capacity + kGuardBytes, kGuard);
  const std::span<std::uint8_t> buffer = std::span(memory).first(capacity);
  const zav::FrameRead read = zav::ReadFrameFrom(
      [&stream](std::span<std::uint8_t> into) { return stream.Read(into); }, buffer);
  CheckGuard(memory, capacity);
  if (read.bytes_read > capacity) std::abort();
  if (capacity < zav::kReplyBufferSize && read.result != zav::FrameResult::kBufferTooSmall) std::abort();

  const std::span<const std::uint8_t> reply = buffer;
  const auto status = zav::ParseStatusReply(reply, read);
  if (status.result == zav::RequestResult::kDone && status.status > 1) std::abort();
  zav::ParseDownloadStartReply(reply, read);
  zav::ParseBlockAckReply(reply, read);
  zav::ParseDownloadEndReply(reply, read);
  zav::ParseConnectionCheckReply(reply, read);
  std::array<std::uint8_t, 16> small_output{};
  std::array<std::uint8_t, zav::kVersionBufferSize> version{};
  zav::ParseVersionReply(reply, read, small_output);
  zav::ParseVersionReply(reply, read, version);
  // The parsers also hold against a FrameRead that claims more than the buffer.
  zav::ParseVersionReply(reply, zav::FrameRead{zav::FrameResult::kOk, capacity + 1}, version);
  return 0;
}
