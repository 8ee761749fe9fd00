#pragma once
// The stand-in printer as a pure function of bytes: what arrives on a port is recorded with its
// time, and the answer table says what goes back. Later protocols plug in through Protocol, so
// the engine stays the one place where bytes in become bytes out.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace standin {

using Bytes = std::vector<std::uint8_t>;
using TimePoint = std::chrono::steady_clock::time_point;

// One answer: when the bytes received since the last answer end with `request`, send `reply`,
// whole or in pieces of `split` bytes (0: one burst).
struct AnswerRule {
  Bytes request;
  Bytes reply;
  std::size_t split = 0;
};

struct Received {
  TimePoint at;
  Bytes bytes;
};

// What to send back: pieces written one after another.
struct Reply {
  std::vector<Bytes> pieces;
  bool empty() const { return pieces.empty(); }
};

// A protocol beyond the answer table (the download protocol); it sees every byte first and may
// claim it by returning a reply (even an empty one).
class Protocol {
 public:
  virtual ~Protocol() = default;
  virtual bool Feed(std::span<const std::uint8_t> bytes, TimePoint at, Reply& reply) = 0;
};

inline const Bytes kPowerUp{0x11, 0x11};

class PrinterEngine {
 public:
  explicit PrinterEngine(std::vector<AnswerRule> answers = {}, std::unique_ptr<Protocol> protocol = {});

  Reply Feed(std::span<const std::uint8_t> bytes, TimePoint at);
  const std::vector<Received>& Record() const { return record_; }
  Bytes AllReceived() const;
  std::size_t ReceivedCount() const { return received_count_; }

 private:
  std::vector<AnswerRule> answers_;
  std::unique_ptr<Protocol> protocol_;
  std::vector<Received> record_;
  Bytes pending_;  // bytes since the last answer, bounded
  std::size_t received_count_ = 0;
};

// A reply as pieces.
Reply Split(const Bytes& bytes, std::size_t split);

}  // namespace standin
