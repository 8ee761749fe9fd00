#pragma once
// The statistics service link to the validator on the port that "INDEX1" of the port table names:
// frames 10 LEN D1 CMD data SUM; command 11 initialises the counters, 12 reads one block of
// acceptance data. Each command opens the port, runs to its end and closes it; every call blocks
// (the window's thread calls it). Time-outs run on the clock of the channel that the opener gives.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/byte_channel.h"
#include "validator/statistics/core/acceptance_record.h"
#include "validator/statistics/core/statistics_prompt.h"

namespace zav::statistics {

struct CivilDate {
  int year = 2000;
  int month = 1;
  int day = 1;
};
using DateSource = std::function<CivilDate()>;
// The computer's local date.
CivilDate LocalDate();

inline constexpr std::size_t kReceiveBufferSize = 255;
inline constexpr std::size_t kMachineNumberSize = 20;
using MachineNumber = std::array<std::uint8_t, kMachineNumberSize>;
using AcceptanceStream = std::array<std::uint8_t, kAcceptanceStreamSize>;

// The timeouts of the statistics link: interval 100, read 2 per byte + 30, write 2 per byte + 20.
inline constexpr platform::CommTimeouts kServiceTimeouts{100, 2, 30, 2, 20};

// The 8-bit sum of bytes 0 to frame[1] (LEN + 1 bytes; fewer when the frame is shorter).
std::uint8_t FrameSum8(std::span<const std::uint8_t> frame);

enum class LinkResult : std::uint8_t {
  kDone,
  kFailed,     // four failed tries; the box with the error text has been shown
  kPortError,  // the port could not be opened; the box has been shown, the program ends with 1
};

class ServiceLink {
 public:
  ServiceLink(platform::SerialOpener opener, DateSource today, StatisticsPrompt& prompt);

  LinkResult InitializeCounters(const MachineNumber& machine_number);
  // Fills the stream (zeroed first) with the payloads of blocks 1, 2, ... until the end mark,
  // block 30 of a format-2 stream with second header word 1, or block 254.
  LinkResult ReadAcceptanceData();

  const AcceptanceStream& Stream() const { return *stream_; }
  const std::string& ErrorText() const { return error_text_; }

 private:
  bool OpenServicePort();
  bool WritePort(std::span<const std::uint8_t> frame);
  std::size_t ReadPort(std::size_t count);  // the bytes read
  void LetLateAnswersPass(int earlier_tries);
  bool CheckCommErrors();
  void ClosePort();
  bool InitializeAccepted() const;
  bool BlockAccepted() const;
  void StorePayload();
  bool FormatTwoEndsAtBlock30() const;

  platform::SerialOpener opener_;
  DateSource today_;
  StatisticsPrompt& prompt_;
  std::unique_ptr<platform::SerialChannel> port_;
  std::array<std::uint8_t, kReceiveBufferSize> receive_{};
  std::unique_ptr<AcceptanceStream> stream_;
  std::size_t write_position_ = 0;
  std::string error_text_;
};

}  // namespace zav::statistics
