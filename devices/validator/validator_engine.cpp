/*
 * Cuts a received byte stream into requests and builds the reply bytes for them. Feed is the
 * entry: the adjustment dialect, when active, takes the bytes first; otherwise they join pending_,
 * which either the statistics dialect or the loop over ParseRequest and Handle works through.
 * ParseRequest only measures a request, while Handle runs it, records it in observed_ and lets an
 * override replace the answer. Unfinished requests stay in pending_ between calls, so a request
 * may arrive in pieces.
 */
#include "devices/validator/validator_engine.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "validator/common/crc16_kermit.h"

namespace standin {
namespace {

constexpr std::uint8_t kStatus = 0xD0;
constexpr std::uint8_t kDownloadStart = 0xD1;
constexpr std::uint8_t kDataBlock = 0xD2;
constexpr std::uint8_t kDownloadEnd = 0xD3;
constexpr std::uint8_t kVersion = 0xD4;
constexpr std::uint8_t kConnectionCheck = 0xDF;
constexpr std::uint8_t kReset = 0x40;

constexpr std::size_t kMinFrameLength = 4;    // sync, LNG, CRC low, CRC high
// LNG is one byte and counts the four framing bytes too, which leaves 251 for data.
constexpr std::size_t kMaxFrameData = 255 - kMinFrameLength;
constexpr std::size_t kMaxVersionText = 255;  // one count byte
constexpr std::uint8_t kNoise[] = {0x00, 0x55, 0xAA, 0x03};

bool IsTwoByteRequest(std::uint8_t code) {
  switch (code) {
    case kStatus:
    case kDownloadStart:
    case kDownloadEnd:
    case kVersion:
    case kConnectionCheck:
    case kReset:
      return true;
    default:
      return false;
  }
}

// Big-endian length from bytes 1 and 2, so the caller must have three bytes: 78 00 gives 0x7800,
// which is 30720.
std::size_t BlockLength(std::span<const std::uint8_t> header) {
  return static_cast<std::size_t>(header[1]) << 8 | header[2];
}

// The CRC covers sync, LNG and data and is stored low byte first. The frame needs at least two
// bytes or the subtraction wraps; ParseRequest lets none under four through.
bool FrameCrcOk(std::span<const std::uint8_t> frame) {
  const std::size_t body = frame.size() - 2;
  const std::uint16_t crc = zav::Crc16Kermit(0, frame.first(body));
  return frame[body] == (crc & 0xFFu) && frame[body + 1] == (crc >> 8);
}

}  // namespace

std::vector<std::uint8_t> MakeFrame(std::span<const std::uint8_t> data) {
  const std::size_t length = std::min(data.size(), kMaxFrameData);
  std::vector<std::uint8_t> frame{kFrameSync, static_cast<std::uint8_t>(length + kMinFrameLength)};
  frame.insert(frame.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(length));
  // Taken before the CRC bytes are appended, so it covers just sync, LNG and data. Three data
  // bytes give LNG 7.
  const std::uint16_t crc = zav::Crc16Kermit(0, frame);
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFFu));
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  return frame;
}

ValidatorEngine::ValidatorEngine(ValidatorModel model) { SetModel(std::move(model)); }

// Observations, pending bytes and remaining busy polls survive a model change. The override
// counters are resized here because TakeOverride indexes them in parallel with model_.overrides.
void ValidatorEngine::SetModel(ValidatorModel model) {
  model_ = std::move(model);
  if (model_.statistics) statistics_ = StatisticsDialect(*model_.statistics);
  override_seen_.assign(model_.overrides.size(), 0);
  if (model_.adjust) {
    adjust_.emplace(*model_.adjust);
  } else {
    // Also ends an adjustment dialect that an information request had switched on.
    adjust_.reset();
  }
  line_bytes_ = 0;
}

void ValidatorEngine::NewLine() {
  pending_.clear();
  line_bytes_ = 0;
}

EngineOutput ValidatorEngine::Feed(std::span<const std::uint8_t> bytes) {
  EngineOutput out;
  if (adjust_) {
    std::vector<std::uint8_t> reply = adjust_->Feed(bytes);
    if (!model_.silent) out.reply = std::move(reply);
    return out;
  }
  std::size_t take = bytes.size();
  if (model_.disconnect_after_bytes && !bytes.empty()) {
    const std::size_t limit = *model_.disconnect_after_bytes;
    // With a limit of 10 and 8 bytes already counted, a run of 5 has 2 taken and hangs up; landing
    // exactly on the limit hangs up as well. The comparison keeps the unsigned subtraction from
    // wrapping.
    const std::size_t remaining = limit > line_bytes_ ? limit - line_bytes_ : 0;
    if (take >= remaining) {
      take = remaining;
      out.hang_up = true;
    }
  }
  line_bytes_ += take;
  pending_.insert(pending_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
  if (model_.statistics) return FeedStatistics(out);

  std::size_t pos = 0;
  while (pos < pending_.size() && !out.reset) {
    const ParseResult result = ParseRequest(std::span(pending_).subspan(pos));
    if (result.parse == Parse::kNeedMore) break;
    if (result.parse == Parse::kGarbage) {
      // Only one byte is skipped, since a real request may start at the very next one.
      ++pos;
      out.chatter = false;
      continue;
    }
    Handle(std::span(pending_).subspan(pos, result.length), out);
    pos += result.length;
  }
  if (out.reset) {
    // Cleared only after the loop, because the request span given to Handle points into pending_.
    pending_.clear();
  } else {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pos));
  }
  if (!pending_.empty()) out.chatter = false;  // the next request has begun
  if (out.hang_up) {
    // Requests completed before the cut have still been carried out and recorded; just their
    // answers are lost.
    out.reply.clear();  // the line is cut: nothing more goes out
    out.chatter = false;
  }
  return out;
}

// Needs at least one byte. A default ParseResult means more bytes are needed; the length of a
// garbage result is unused, as Feed moves on by one.
ValidatorEngine::ParseResult ValidatorEngine::ParseRequest(std::span<const std::uint8_t> bytes) const {
  const std::uint8_t code = bytes[0];
  if (IsTwoByteRequest(code)) {
    if (bytes.size() < 2) return {};
    return bytes[1] == 0 ? ParseResult{Parse::kComplete, 2} : ParseResult{Parse::kGarbage, 0};
  }
  if (code == kDataBlock) {
    if (bytes.size() < 3) return {};
    // D2 00 02 makes a total of 5. Lengths that BlockReply will refuse are accepted here too, so
    // their payload is consumed and not parsed as requests.
    const std::size_t total = 3 + BlockLength(bytes);
    return bytes.size() < total ? ParseResult{} : ParseResult{Parse::kComplete, total};
  }
  if (code == kInfoRequestByte && model_.info.enabled) {
    const std::optional<std::size_t> length = InfoRequestLength(bytes);
    if (!length) return {};
    return *length == 0 ? ParseResult{Parse::kGarbage, 0} : ParseResult{Parse::kComplete, *length};
  }
  if (code == kFrameSync) {
    if (bytes.size() < 2) return {};
    const std::size_t length = bytes[1];
    if (length < kMinFrameLength) return {Parse::kGarbage, 0};
    return bytes.size() < length ? ParseResult{} : ParseResult{Parse::kComplete, length};
  }
  return {Parse::kGarbage, 0};
}

void ValidatorEngine::Handle(std::span<const std::uint8_t> request, EngineOutput& out) {
  const std::uint8_t code = request[0];
  if (code == kFrameSync && !FrameCrcOk(request)) return;  // damaged frame: no answer
  observed_.request_codes.push_back(code);
  EngineOutput own;
  // Runs even when an override applies, so storing blocks, resetting and recording happen as usual
  // and only the answer bytes are replaced.
  std::vector<std::uint8_t> reply = NormalReply(request, own);
  if (const ReplyOverride* replaced = TakeOverride(code)) {
    reply = replaced->reply;
    own.chatter = false;
  }
  out.reset = own.reset;
  out.chatter = own.chatter && !model_.silent;
  if (!model_.silent) out.reply.insert(out.reply.end(), reply.begin(), reply.end());
}

std::vector<std::uint8_t> ValidatorEngine::NormalReply(std::span<const std::uint8_t> request,
                                                       EngineOutput& out) {
  switch (request[0]) {
    case kStatus: {
      // With two busy polls left, successive status requests answer 1, 1, 0.
      const bool busy = busy_polls_left_ > 0;
      if (busy) --busy_polls_left_;
      return {0xE0, 0x01, static_cast<std::uint8_t>(busy ? 1 : 0)};
    }
    case kDownloadStart:
      observed_.image.clear();
      observed_.image_crc = 0;
      return {0xE1, 0x01, 0x00};
    case kDataBlock:
      return BlockReply(request);
    case kDownloadEnd:
      return {0xE3, 0x03, 0x00, static_cast<std::uint8_t>(observed_.image_crc >> 8),
              static_cast<std::uint8_t>(observed_.image_crc & 0xFFu)};
    case kVersion: {
      const std::size_t length = std::min(model_.version_text.size(), kMaxVersionText);
      std::vector<std::uint8_t> reply{0xE4, static_cast<std::uint8_t>(length)};
      reply.insert(reply.end(), model_.version_text.begin(),
                   model_.version_text.begin() + static_cast<std::ptrdiff_t>(length));
      return reply;
    }
    case kConnectionCheck:
      return {0xE5, 0x01, 0xFF};
    case kInfoRequestByte: {
      observed_.info_requests.emplace_back(request.begin(), request.end());
      std::vector<std::uint8_t> answer = InfoAnswer(model_.info, request);
      const std::uint8_t mode = model_.info.service_mode;
      const bool switched = request.size() > 2 && request[2] == 0x02;
      if (model_.adjust_after_switch && switched && !adjust_ && (mode == 2 || mode == 6)) {
        // Takes over from the next Feed, since the current call has already passed its check of
        // adjust_.
        adjust_.emplace(AdjustModel::ForMode(mode));
      }
      return answer;
    }
    case kReset:
      out.reset = true;
      Reboot();
      return {};
    // Only FC frames get here, already checked by Handle: ParseRequest completes no other code
    // without a case above.
    default:
      return FramedReply(request, out);
  }
}

std::vector<std::uint8_t> ValidatorEngine::BlockReply(std::span<const std::uint8_t> request) {
  // Recorded before the length check, so refused blocks show up as well.
  observed_.block_headers.emplace_back(request.begin(), request.begin() + 3);
  const std::size_t length = BlockLength(request);
  if (length == 0 || length > kMaxBlockLength) return {0xE2, 0x01, 0x01};
  const std::span<const std::uint8_t> block = request.subspan(3);
  observed_.image.insert(observed_.image.end(), block.begin(), block.end());
  // Continues from the previous block's CRC, so the end-of-download answer needs no second pass
  // over the image.
  observed_.image_crc = zav::Crc16Kermit(observed_.image_crc, block);
  busy_polls_left_ = model_.busy_polls_after_block;
  return {0xE2, 0x01, 0x00};
}

std::vector<std::uint8_t> ValidatorEngine::FramedReply(std::span<const std::uint8_t> frame,
                                                       EngineOutput& out) {
  observed_.framed_requests.emplace_back(frame.begin(), frame.end());
  const std::vector<std::uint8_t> data(frame.begin() + 2, frame.end() - 2);
  // Without a framed_answer the request's data is echoed. The frame has at least four bytes, so
  // the faults below can swap the last two or cut it to two.
  std::vector<std::uint8_t> answer = MakeFrame(model_.framed_answer ? model_.framed_answer(data) : data);
  switch (model_.framed_fault) {
    case FramedFault::kNone:
      return answer;
    case FramedFault::kSilent:
      return {};
    case FramedFault::kSwapCrc:
      std::swap(answer[answer.size() - 2], answer[answer.size() - 1]);
      return answer;
    case FramedFault::kCutAfterLength:
      answer.resize(2);
      return answer;
    case FramedFault::kNoiseBeforeSync:
      answer.insert(answer.begin(), std::begin(kNoise), std::end(kNoise));
      return answer;
    case FramedFault::kChatter:
      out.chatter = true;
      return {};
  }
  return answer;
}

// The first active entry in model order wins, but the loop runs on so that later entries for the
// same code count this request too. With skip 1 and times 2, the second and third requests match;
// negative times never run out. The pointer refers into model_ and must be used before the model
// changes.
const ReplyOverride* ValidatorEngine::TakeOverride(std::uint8_t code) {
  const ReplyOverride* chosen = nullptr;
  for (std::size_t i = 0; i < model_.overrides.size(); ++i) {
    const ReplyOverride& entry = model_.overrides[i];
    if (entry.request_code != code) continue;
    const int seen = override_seen_[i];
    if (seen < std::numeric_limits<int>::max()) ++override_seen_[i];
    const bool active = seen >= entry.skip && (entry.times < 0 || seen - entry.skip < entry.times);
    if (active && chosen == nullptr) chosen = &entry;
  }
  return chosen;
}

EngineOutput ValidatorEngine::FeedStatistics(EngineOutput& out) {
  for (StatisticsAnswer& answer : statistics_.Serve(pending_, observed_.statistics_requests)) {
    // Answers are joined into one reply, so the longest delay holds for them all: 20 ms and 50 ms
    // give 50 ms.
    out.reply_delay = std::max(out.reply_delay, answer.delay);
    out.reply.insert(out.reply.end(), answer.bytes.begin(), answer.bytes.end());
  }
  out.reply_byte_rate = model_.statistics->reply_byte_rate;
  if (model_.silent || out.hang_up) out.reply.clear();
  return out;
}

// The stored image and its CRC outlive a reset; the next download start clears them.
void ValidatorEngine::Reboot() {
  ++observed_.resets;
  busy_polls_left_ = 0;
}

}  // namespace standin
