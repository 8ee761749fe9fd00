#pragma once
// The statistics service mode of the stand-in validator: requests 10 LEN D1 CMD data SUM (SUM the
// 8-bit sum of every byte before it).
//   11 initialise: 10 1F D1 11, eight date digits DDMMYYYY, 20 bytes of machine number, SUM; checked
//      byte by byte (anything else gets no answer); answered 06 or 10 03 06 11 SUM; the device then
//      keeps the date and machine number and clears its counters.
//   12 read block n (1 to 254): 10 04 D1 12 n SUM, answered 10 LEN D1 12 00 payload SUM with block n
//      of the generated stream (block_payload bytes a block), or 10 04 D1 12 FF SUM past its end.
// Faults act on chosen requests; every well-formed request is logged.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/validator/statistics_stream.h"

namespace standin {

enum class StatisticsFault : std::uint8_t {
  kSilent,        // no answer
  kLate,          // the answer comes late_by after the request
  kBadSum,        // SUM one off
  kWrongMarker,   // byte 2 not D1 (not 06 for the framed acknowledgement), SUM right
  kWrongCommand,  // byte 3 not 12 (not 11), SUM right
  kTrailing,      // extra bytes after the answer
  kLength,        // the block answer carries LEN `length` (as many bytes as that LEN gives)
  kEndMark,       // the end mark instead of the block
};

struct ScheduledStatisticsFault {
  std::uint8_t command = 0x12;  // 0x11 or 0x12
  int block = 0;                // 0x12 only: the block number it hits, 0 = any block
  int skip = 0;                 // requests that match and are answered normally first
  int times = 1;                // then this many are hit (-1: all)
  StatisticsFault fault = StatisticsFault::kSilent;
  std::uint8_t length = 0;  // for kLength
};

struct StatisticsModel {
  StatisticsContent content = SampleStatistics(2);
  bool wrong_checksum = false;
  std::size_t block_payload = 216;         // 1 to 249; 216 brings format 2 in exactly 30 blocks
  std::optional<std::size_t> stream_size;  // serve this many bytes (the stream, then filler)
  bool framed_ack = true;                  // 10 03 06 11 SUM, else the single byte 06
  std::vector<ScheduledStatisticsFault> faults;
  std::chrono::milliseconds late_by{700};
  std::optional<std::size_t> reply_byte_rate;  // answers paced at this many bytes per second
};

// What the dialect answers to one request.
struct StatisticsAnswer {
  std::vector<std::uint8_t> bytes;
  std::chrono::milliseconds delay{0};
};

class StatisticsDialect {
 public:
  explicit StatisticsDialect(StatisticsModel model = {});

  // Takes every complete request off the front of `pending` (bytes that cannot begin a request are
  // dropped one at a time) and returns the answers in order; a partial request stays.
  std::vector<StatisticsAnswer> Serve(std::vector<std::uint8_t>& pending,
                                      std::vector<std::vector<std::uint8_t>>& request_log);

  const StatisticsModel& Model() const { return model_; }
  const StatisticsContent& Content() const { return content_; }

 private:
  std::optional<std::size_t> CompleteRequest(const std::vector<std::uint8_t>& pending) const;
  std::optional<StatisticsAnswer> Answer(const std::vector<std::uint8_t>& request);
  std::vector<std::uint8_t> InitializeReply(const std::vector<std::uint8_t>& request);
  std::vector<std::uint8_t> BlockReply(int block, const ScheduledStatisticsFault* fault) const;
  const ScheduledStatisticsFault* TakeFault(std::uint8_t command, int block);
  std::vector<std::uint8_t> Stream() const;

  StatisticsModel model_;
  StatisticsContent content_;
  std::vector<int> fault_seen_;
};

// An 8-bit sum of bytes.
std::uint8_t StatisticsSum(const std::vector<std::uint8_t>& bytes);

// The stand-in program's statistics options (all take a value):
//   --statistics FORMAT            statistics mode, format 1 or 2
//   --statistics-header-word N     the second header word (default 1)
//   --statistics-checksum right|wrong
//   --statistics-ack framed|single
//   --statistics-fault KIND[:BLOCK[:SKIP[:TIMES]]]  KIND silent, late, bad-sum, marker, command,
//                                  trailing, end-mark, len=N, init-silent, init-bad-sum
//   --statistics-byte-rate N       answers paced at N bytes per second
// nullopt: not a statistics option. Otherwise "" when applied, or the complaint.
struct ValidatorModel;
std::optional<std::string> ApplyStatisticsOption(std::string_view option, std::string_view value,
                                                 ValidatorModel& model);
std::string StatisticsUsage();

}  // namespace standin
