/*
 * Answers the two statistics requests, initialize and read block. Serve cuts whole frames out of
 * the pending bytes, Answer checks them, and the reply builders make the frame and then spoil it
 * if a scheduled fault applies. Initialize changes the content kept here, and each block reply is
 * encoded anew from that content, so blocks can be read in any order and more than once. Besides
 * the content, only the fault counters carry over from one request to the next. The option
 * functions at the end fill in the model from the command line.
 */
#include "devices/validator/statistics_dialect.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include "devices/validator/control_bytes.h"
#include "devices/validator/option_values.h"
#include "devices/validator/standin_validator.h"

namespace standin {
namespace {

constexpr std::uint8_t kMarker = 0xD1;
constexpr std::uint8_t kInitialize = 0x11;
constexpr std::uint8_t kReadBlock = 0x12;
constexpr std::uint8_t kEndMark = 0xFF;
// A length counts all bytes after itself, SUM included, so a frame is length + 2 bytes. Here 31
// stands for marker, command, 8 date bytes, 20 machine bytes and SUM, 33 bytes in the frame.
constexpr std::size_t kInitializeLength = 0x1F;
constexpr std::size_t kReadLength = 0x04;
constexpr std::size_t kDateOffset = 4;
constexpr std::size_t kMachineOffset = 12;
// Keeps the length byte in range: 249 data bytes plus marker, command, status byte and SUM make
// 253.
constexpr std::size_t kMaxPayload = 249;
constexpr std::uint8_t kTrailingBytes[] = {0x10, 0x55, 0xAA};

// Sums every byte so far, frame start and length included, so it must come last.
void AppendSum(std::vector<std::uint8_t>& frame) { frame.push_back(StatisticsSum(frame)); }

bool SumOk(const std::vector<std::uint8_t>& request) {
  const std::vector<std::uint8_t> body(request.begin(), request.end() - 1);
  return StatisticsSum(body) == request.back();
}

// Byte `index` replaced and the SUM made right again.
void Replace(std::vector<std::uint8_t>& frame, std::size_t index, std::uint8_t value) {
  // The SUM itself cannot be replaced, and a frame too short for `index` stays as it is, such as
  // the single-byte acknowledgement.
  if (frame.size() <= index + 1) return;
  frame[index] = value;
  frame.pop_back();
  AppendSum(frame);
}

// Reads KIND[:BLOCK[:SKIP[:TIMES]]]. "silent:5:2" leaves the first two reads of block 5 alone and
// silences the third, as TIMES stays 1.
std::optional<ScheduledStatisticsFault> ParseFault(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(':', start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (parts.size() > 4) return std::nullopt;
  ScheduledStatisticsFault entry;
  // Safe on empty text, as the loop stores a part before it can end.
  const std::string_view kind = parts[0];
  struct Named {
    std::string_view name;
    ScheduledStatisticsFault fault;
  };
  // The defaults mean any block, no skipping, once.
  const Named kinds[] = {
      {"silent", {kReadBlock, 0, 0, 1, StatisticsFault::kSilent, 0}},
      {"late", {kReadBlock, 0, 0, 1, StatisticsFault::kLate, 0}},
      {"bad-sum", {kReadBlock, 0, 0, 1, StatisticsFault::kBadSum, 0}},
      {"marker", {kReadBlock, 0, 0, 1, StatisticsFault::kWrongMarker, 0}},
      {"command", {kReadBlock, 0, 0, 1, StatisticsFault::kWrongCommand, 0}},
      {"trailing", {kReadBlock, 0, 0, 1, StatisticsFault::kTrailing, 0}},
      {"end-mark", {kReadBlock, 0, 0, 1, StatisticsFault::kEndMark, 0}},
      {"init-silent", {kInitialize, 0, 0, 1, StatisticsFault::kSilent, 0}},
      {"init-bad-sum", {kInitialize, 0, 0, 1, StatisticsFault::kBadSum, 0}},
  };
  const auto named =
      std::find_if(std::begin(kinds), std::end(kinds), [&](const Named& n) { return n.name == kind; });
  if (named != std::end(kinds)) {
    entry = named->fault;
  } else if (kind.starts_with("len=")) {
    const auto length = ParseNumber<std::uint8_t>(kind.substr(4));
    if (!length) return std::nullopt;
    entry.fault = StatisticsFault::kLength;
    entry.length = *length;
  } else {
    return std::nullopt;
  }
  if (parts.size() >= 2) {
    const auto block = ParseNumber<int>(parts[1]);
    // 0 stands for any block, and 254 is the highest number Answer accepts. The init kinds ignore
    // the block but still need it as a placeholder: "init-silent:0:1" spares the first initialize
    // and silences the second.
    if (!block || *block < 0 || *block > 254) return std::nullopt;
    entry.block = *block;
  }
  if (parts.size() >= 3) {
    const auto skip = ParseNumber<int>(parts[2]);
    if (!skip || *skip < 0) return std::nullopt;
    entry.skip = *skip;
  }
  if (parts.size() == 4) {
    const auto times = ParseNumber<int>(parts[3]);
    if (!times || *times < -1) return std::nullopt;
    entry.times = *times;
  }
  return entry;
}

// Creates the model on first use, so any one of the statistics options turns the mode on and their
// order is free.
StatisticsModel& Statistics(ValidatorModel& model) {
  if (!model.statistics) model.statistics = StatisticsModel{};
  return *model.statistics;
}

}  // namespace

// Keeps the low eight bits: 10 03 06 11 sums to 2A.
std::uint8_t StatisticsSum(const std::vector<std::uint8_t>& bytes) {
  unsigned sum = 0;
  for (std::uint8_t byte : bytes) sum += byte;
  return static_cast<std::uint8_t>(sum & 0xFFu);
}

// content_ and fault_seen_ are built from model_, which must therefore be declared before them.
// fault_seen_ runs parallel to model_.faults by index, so that list must not change afterwards.
StatisticsDialect::StatisticsDialect(StatisticsModel model)
    : model_(std::move(model)), content_(model_.content), fault_seen_(model_.faults.size(), 0) {
  // A payload of 0 would put every block at offset 0, and the end mark would never come.
  model_.block_payload = std::clamp<std::size_t>(model_.block_payload, 1, kMaxPayload);
}

std::vector<StatisticsAnswer> StatisticsDialect::Serve(std::vector<std::uint8_t>& pending,
                                                       std::vector<std::vector<std::uint8_t>>& request_log) {
  std::vector<StatisticsAnswer> answers;
  while (!pending.empty()) {
    const std::optional<std::size_t> length = CompleteRequest(pending);
    if (!length) break;
    if (*length == 0) {
      // Drops one byte and tries again, so after noise the scan finds the next frame start.
      pending.erase(pending.begin());
      continue;
    }
    const std::vector<std::uint8_t> request(pending.begin(),
                                            pending.begin() + static_cast<std::ptrdiff_t>(*length));
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(*length));
    // Logged before any check, so a request with a wrong SUM is recorded although it gets no
    // answer.
    request_log.push_back(request);
    if (std::optional<StatisticsAnswer> answer = Answer(request)) answers.push_back(std::move(*answer));
  }
  return answers;
}

// nullopt: more bytes needed; 0: the first byte begins no request; else the request's length.
std::optional<std::size_t> StatisticsDialect::CompleteRequest(
    const std::vector<std::uint8_t>& pending) const {
  // Needs at least one pending byte, which Serve's loop condition ensures.
  if (pending[0] != kFrameStart) return 0;
  if (pending.size() < 2) return std::nullopt;
  const std::size_t length = pending[1];
  // Taking only the two known lengths keeps a stray start byte from holding back up to 255 bytes
  // that follow it.
  if (length != kInitializeLength && length != kReadLength) return 0;
  if (pending.size() < length + 2) return std::nullopt;
  return length + 2;
}

std::optional<StatisticsAnswer> StatisticsDialect::Answer(const std::vector<std::uint8_t>& request) {
  // The indexes up to 4 are in range, because the shortest whole request has 6 bytes. A wrong SUM
  // or marker is met with silence.
  if (!SumOk(request) || request[2] != kMarker) return std::nullopt;
  const std::uint8_t command = request[3];
  if (command == kInitialize && request[1] == kInitializeLength) {
    // A date with anything but ASCII digits gets no answer and leaves the content untouched.
    const bool digits = std::all_of(request.begin() + kDateOffset, request.begin() + kMachineOffset,
                                    [](std::uint8_t byte) { return byte >= '0' && byte <= '9'; });
    if (!digits) return std::nullopt;
    return StatisticsAnswer{InitializeReply(request), {}};
  }
  if (command == kReadBlock && request[1] == kReadLength && request[4] >= 1 && request[4] <= 254) {
    const int block = request[4];
    // Taken only once the request has proved valid, so malformed ones do not use up SKIP or TIMES.
    const ScheduledStatisticsFault* fault = TakeFault(kReadBlock, block);
    StatisticsAnswer answer{BlockReply(block, fault), {}};
    if (fault != nullptr && fault->fault == StatisticsFault::kLate) answer.delay = model_.late_by;
    return answer;
  }
  return std::nullopt;
}

std::vector<std::uint8_t> StatisticsDialect::InitializeReply(const std::vector<std::uint8_t>& request) {
  std::array<std::uint8_t, 8> date{};
  std::array<std::uint8_t, 20> machine{};
  std::copy_n(request.begin() + kDateOffset, date.size(), date.begin());
  std::copy_n(request.begin() + kMachineOffset, machine.size(), machine.begin());
  // Done before the fault is looked up, so an initialize that is answered with silence or a bad
  // SUM still takes effect.
  ClearStatistics(content_, date, machine);

  const ScheduledStatisticsFault* fault = TakeFault(kInitialize, 0);
  std::vector<std::uint8_t> reply;
  if (model_.framed_ack) {
    reply = {kFrameStart, 0x03, kAck, kInitialize};
    AppendSum(reply);
  } else {
    reply = {kAck};
  }
  if (fault == nullptr) return reply;
  switch (fault->fault) {
    case StatisticsFault::kSilent: return {};
    // Adding 1 always gives a different byte, with FF wrapping to 00. On the single-byte
    // acknowledgement it alters the 06 itself.
    case StatisticsFault::kBadSum: reply.back() = static_cast<std::uint8_t>(reply.back() + 1); return reply;
    case StatisticsFault::kWrongMarker: Replace(reply, 2, 0x15); return reply;
    case StatisticsFault::kTrailing:
      reply.insert(reply.end(), std::begin(kTrailingBytes), std::end(kTrailingBytes));
      return reply;
    default: return reply;
  }
}

std::vector<std::uint8_t> StatisticsDialect::BlockReply(int block,
                                                        const ScheduledStatisticsFault* fault) const {
  // Without a fault the kind is only a filler, which is why the tests below check the pointer too.
  const StatisticsFault kind = fault != nullptr ? fault->fault : StatisticsFault::kLate;
  if (fault != nullptr && kind == StatisticsFault::kSilent) return {};
  const std::vector<std::uint8_t> stream = Stream();
  // Blocks count from 1. With 216 bytes a block, a 2620-byte stream fills 12 blocks, block 13
  // brings the last 28 bytes, and block 14 gets the end mark.
  const std::size_t offset = static_cast<std::size_t>(block - 1) * model_.block_payload;
  std::vector<std::uint8_t> reply{kFrameStart, kReadLength, kMarker, kReadBlock};
  const bool past_end = offset >= stream.size();
  if (past_end || (fault != nullptr && kind == StatisticsFault::kEndMark)) {
    // The length byte set above already fits this short frame: marker, command, end mark and SUM
    // make 4.
    reply.push_back(kEndMark);
  } else {
    const std::size_t count = std::min(model_.block_payload, stream.size() - offset);
    reply.push_back(0x00);
    reply.insert(reply.end(), stream.begin() + static_cast<std::ptrdiff_t>(offset),
                 stream.begin() + static_cast<std::ptrdiff_t>(offset + count));
    // A full block of 216 makes 221 bytes so far, hence a length of 220.
    reply[1] = static_cast<std::uint8_t>(reply.size() - 1);  // the SUM still to come counts
  }
  if (fault != nullptr && kind == StatisticsFault::kLength) {
    const std::size_t length = fault->length;
    // Goes on in the stream where the block's data stopped, with zeros past its end, so the longer
    // frame still looks like a real one.
    for (std::size_t i = offset + (reply.size() - 5); reply.size() < length + 1; ++i) {
      reply.push_back(i < stream.size() ? stream[i] : 0x00);
    }
    // Cuts a frame that is too long: len=100 leaves 101 bytes, 102 with the SUM. At least 2 bytes
    // stay, so the length byte exists even for len=0.
    reply.resize(std::max<std::size_t>(length + 1, 2));
    reply[1] = fault->length;
  }
  // Added after the length fault, so that frame carries a correct SUM and only its length is
  // unexpected.
  AppendSum(reply);
  if (fault == nullptr) return reply;
  switch (kind) {
    case StatisticsFault::kBadSum: reply.back() = static_cast<std::uint8_t>(reply.back() + 1); break;
    // Replace makes the SUM right again, so the marker is the one thing wrong; the command fault
    // works the same way.
    case StatisticsFault::kWrongMarker: Replace(reply, 2, 0xD2); break;
    case StatisticsFault::kWrongCommand: Replace(reply, 3, 0x13); break;
    case StatisticsFault::kTrailing:
      reply.insert(reply.end(), std::begin(kTrailingBytes), std::end(kTrailingBytes));
      break;
    default: break;
  }
  return reply;
}

// Every matching entry counts the request, even when an earlier one has been chosen, so each keeps
// its own schedule. The first active entry in the list wins. The pointer leads into model_.faults.
const ScheduledStatisticsFault* StatisticsDialect::TakeFault(std::uint8_t command, int block) {
  const ScheduledStatisticsFault* chosen = nullptr;
  for (std::size_t i = 0; i < model_.faults.size(); ++i) {
    const ScheduledStatisticsFault& entry = model_.faults[i];
    if (entry.command != command || (command == kReadBlock && entry.block != 0 && entry.block != block))
      continue;
    const int seen = fault_seen_[i];
    // Stops at the largest int instead of overflowing.
    if (seen < std::numeric_limits<int>::max()) ++fault_seen_[i];
    // `seen` is the number of earlier matches: with skip 2 and times 1, matches 0 and 1 pass, 2
    // gets the fault, and 3 passes again.
    const bool active = seen >= entry.skip && (entry.times < 0 || seen - entry.skip < entry.times);
    if (active && chosen == nullptr) chosen = &entry;
  }
  return chosen;
}

std::vector<std::uint8_t> StatisticsDialect::Stream() const {
  std::vector<std::uint8_t> stream = EncodeStatisticsStream(content_);
  if (model_.wrong_checksum) {
    // Located before any resizing, since the stream's own size tells the formats apart: format 1
    // has the checksum in its last two bytes, the other just before the history.
    const std::size_t checksum_at = stream.size() == kStatisticsStreamFormat1 ? kStatisticsStreamFormat1 - 2
                                                                              : kStatisticsHistoryOffset - 2;
    if (checksum_at + 1 < stream.size()) stream[checksum_at + 1] ^= 0x01;
  }
  if (model_.stream_size) {
    const std::size_t size = *model_.stream_size;
    // Padding follows the index, so shifted data shows: byte 2620 is A4, the low byte of 18340.
    // For a smaller size the loop does nothing and resize cuts.
    for (std::size_t i = stream.size(); i < size; ++i) stream.push_back(static_cast<std::uint8_t>(i * 7));
    stream.resize(size);
  }
  return stream;
}

// Three outcomes: nullopt means the option is not one of these, an empty string that it was
// applied, and other text is the error to show.
std::optional<std::string> ApplyStatisticsOption(std::string_view option, std::string_view value,
                                                 ValidatorModel& model) {
  const std::string bad = "bad value for " + std::string(option) + ": \"" + std::string(value) + "\"";
  if (option == "--statistics") {
    const auto format = ParseNumber<int>(value);
    if (!format || (*format != 1 && *format != 2)) return bad + " (1 or 2)";
    // The sample replaces the whole content, so a header word set by an earlier option is carried
    // over.
    const std::uint16_t header = model.statistics ? model.statistics->content.header_word : 1;
    Statistics(model).content = SampleStatistics(*format, header);
  } else if (option == "--statistics-header-word") {
    const auto word = ParseNumber<std::uint16_t>(value);
    if (!word) return bad;
    Statistics(model).content.header_word = *word;
  } else if (option == "--statistics-checksum") {
    if (value != "right" && value != "wrong") return bad + " (right or wrong)";
    Statistics(model).wrong_checksum = value == "wrong";
  } else if (option == "--statistics-ack") {
    if (value != "framed" && value != "single") return bad + " (framed or single)";
    Statistics(model).framed_ack = value == "framed";
  } else if (option == "--statistics-fault") {
    const auto fault = ParseFault(value);
    if (!fault) return bad + " (KIND[:BLOCK[:SKIP[:TIMES]]], e.g. silent:5)";
    // Repeats append, and their order matters, because TakeFault prefers the earlier entry.
    Statistics(model).faults.push_back(*fault);
  } else if (option == "--statistics-byte-rate") {
    const auto rate = ParseNumber<std::size_t>(value);
    if (!rate || *rate == 0) return bad + " (bytes per second, at least 1)";
    Statistics(model).reply_byte_rate = *rate;
  } else {
    return std::nullopt;
  }
  return std::string();
}

std::string StatisticsUsage() {
  return R"(Statistics service mode (instead of the download protocol):
  --statistics 1|2        answer the statistics requests 11 and 12 with a generated reading of
                          format 1 (2620 bytes) or 2 (6456 bytes), 216 bytes a block
  --statistics-header-word N       second header word of the reading (default 1)
  --statistics-checksum right|wrong
  --statistics-ack framed|single   acknowledgement of 11: 10 03 06 11 SUM or 06 (default framed)
  --statistics-fault KIND[:BLOCK[:SKIP[:TIMES]]]
                          KIND silent, late, bad-sum, marker, command, trailing, end-mark, len=N
                          (block answers; BLOCK 0 = any), init-silent or init-bad-sum; after SKIP
                          normal answers, TIMES times (default 1, -1 always). Repeatable
  --statistics-byte-rate N         send answers at N bytes per second
)";
}

}  // namespace standin
