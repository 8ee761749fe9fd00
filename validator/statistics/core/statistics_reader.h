#pragma once
// The statistics reader without its window: what the buttons of the main window do (read,
// initialise, save, load) on the blocks of the reading on show and on the display model.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/byte_channel.h"
#include "validator/statistics/core/display_model.h"
#include "validator/statistics/core/service_link.h"
#include "validator/statistics/core/statistics_files.h"
#include "validator/statistics/core/statistics_prompt.h"

namespace zav::statistics {

// What a device command asks of the program afterwards.
enum class CommandOutcome : std::uint8_t {
  kGoOn,
  kExitProgram,  // the port could not be opened: end with exit code 1
};

// Decodes a stream by its second byte (the low byte of the format word) into the record, and for
// format 2 the history (format 1 clears it). Returns 1 or 2, or 0 when nothing was decoded.
int DecodeReading(std::span<const std::uint8_t> stream, StatisticsBlocks& blocks);
// Denominations of a format: 16, 20, or 0 for any other.
std::size_t DenominationsOf(int format);

class StatisticsReader {
 public:
  StatisticsReader(platform::SerialOpener opener, DateSource today, StatisticsPrompt& prompt);

  // RunRead: reads the blocks; on success decodes (by the stream's second byte), checks, derives
  // and shows the reading with a new summary row; on failure leaves everything as it was.
  CommandOutcome RunRead();
  // RunInitialize: the typed machine number (8-bit text, at most 20 bytes used, blank-padded); on
  // success the display is reset.
  CommandOutcome RunInitialize(const std::string& typed);
  // "File Save" and "File Read".
  void SaveFiles();
  void LoadFile();

  const DisplayModel& Display() const { return display_; }
  DisplayModel& Display() { return display_; }
  const StatisticsBlocks& Blocks() const { return blocks_; }
  int Format() const { return format_; }
  std::size_t Denominations() const { return denominations_; }
  const ServiceLink& Link() const { return link_; }

 private:
  void Reset();
  void VerifyChecksum(std::size_t denominations);
  void DeriveAndShow();

  DateSource today_;
  StatisticsPrompt& prompt_;
  ServiceLink link_;
  StatisticsBlocks blocks_;
  DenominationLabels labels_;
  DisplayModel display_;
  int format_ = 0;
  std::size_t denominations_ = 0;
};

}  // namespace zav::statistics
