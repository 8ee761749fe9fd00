#pragma once
// The stand-in validator's byte-level behaviour, free of any line or thread: bytes received go in,
// the bytes it answers and what happens to the line come out. The pseudo-terminal stand-in drives
// one of these; a simulated USB device can drive another.
//
// Requests it understands (anything else is dropped one byte at a time, so it resynchronises on the
// next byte and never answers garbage):
//   D0 00 -> E0 01 s   s 1 (busy) for busy_polls_after_block polls after each block, else 0
//   D1 00 -> E1 01 00  and the stored image is cleared
//   D2 hi lo, then hi*256+lo bytes -> E2 01 00, the block appended to the image; a length of 0 or
//                      over 30720 is read past and refused with E2 01 01 (nothing stored)
//   D3 00 -> E3 03 00 hi lo   Crc16Kermit of the image
//   D4 00 -> E4 n text        the model's version text (at most 255 bytes)
//   DF 00 -> E5 01 FF
//   40 00 -> no answer; the device resets (the line hangs up)
//   FC LNG data CRClo CRChi -> an answer frame (see ValidatorModel::framed_answer / framed_fault);
//                      LNG under 4 is not a frame; a frame with a wrong CRC is dropped unanswered
// A two-byte request whose second byte is not 00 is not a request.
// With the information dialect on (ValidatorModel::info), AA requests are answered as
// devices/validator/info_dialect.h says.
// In statistics mode (model.statistics set) the statistics dialect answers instead (see
// devices/validator/statistics_dialect.h).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "devices/validator/adjust_dialect.h"
#include "devices/validator/standin_validator.h"
#include "devices/validator/statistics_dialect.h"

namespace standin {

inline constexpr std::uint8_t kFrameSync = 0xFC;
inline constexpr std::size_t kMaxBlockLength = 30720;

// What the device does in answer to a run of received bytes.
struct EngineOutput {
  std::vector<std::uint8_t> reply;  // bytes to send, in order
  bool reset = false;    // a reset request arrived: send reply, then reboot; later input is gone
  bool hang_up = false;  // disconnect_after_bytes reached: send reply, then hang up
  bool chatter = false;  // a framed request was answered with FramedFault::kChatter
  std::chrono::milliseconds reply_delay{0};     // send reply only this long after the request
  std::optional<std::size_t> reply_byte_rate;  // send reply at this many bytes per second
};

class ValidatorEngine {
 public:
  explicit ValidatorEngine(ValidatorModel model = {});

  // Takes effect from the next request; restarts the override and disconnect counts.
  void SetModel(ValidatorModel model);
  const ValidatorModel& Model() const { return model_; }

  EngineOutput Feed(std::span<const std::uint8_t> bytes);

  // True while a request has begun but is not complete.
  bool HasPartialRequest() const { return adjust_ ? adjust_->HasPartial() : !pending_.empty(); }
  // Forgets a half-received request (the line fell silent in the middle of it).
  void DropPartialRequest() {
    pending_.clear();
    if (adjust_) adjust_->DropPartial();
  }
  // In service mode 2 or 6 (ValidatorModel::adjust) the adjustment dialect answers instead.
  AdjustDialect* Adjust() { return adjust_ ? &*adjust_ : nullptr; }
  // A fresh line (new pseudo-terminal): no partial request, byte count for disconnect_after_bytes
  // from zero.
  void NewLine();

  // image, image_crc, block_headers, request_codes, framed_requests and resets; `present` is the
  // line's business and stays false here.
  const Observations& Observed() const { return observed_; }

 private:
  enum class Parse : std::uint8_t { kNeedMore, kGarbage, kComplete };
  struct ParseResult {
    Parse parse = Parse::kNeedMore;
    std::size_t length = 0;  // bytes of the complete request
  };

  ParseResult ParseRequest(std::span<const std::uint8_t> bytes) const;
  void Handle(std::span<const std::uint8_t> request, EngineOutput& out);
  std::vector<std::uint8_t> NormalReply(std::span<const std::uint8_t> request, EngineOutput& out);
  std::vector<std::uint8_t> BlockReply(std::span<const std::uint8_t> request);
  std::vector<std::uint8_t> FramedReply(std::span<const std::uint8_t> frame, EngineOutput& out);
  const ReplyOverride* TakeOverride(std::uint8_t code);
  void Reboot();
  EngineOutput FeedStatistics(EngineOutput& out);

  ValidatorModel model_;
  std::vector<int> override_seen_;  // requests seen per entry of model_.overrides
  std::vector<std::uint8_t> pending_;
  std::size_t line_bytes_ = 0;
  unsigned busy_polls_left_ = 0;
  Observations observed_;
  StatisticsDialect statistics_;
  std::optional<AdjustDialect> adjust_;
};

// FC LNG data CRClo CRChi with LNG = data + 4; data beyond 251 bytes is cut.
std::vector<std::uint8_t> MakeFrame(std::span<const std::uint8_t> data);

}  // namespace standin
