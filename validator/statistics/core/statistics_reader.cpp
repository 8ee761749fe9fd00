/*
 * Runs the window's read, initialise, save and load commands on one set of blocks and one display
 * model. A device read and a file load follow the same path: reset, fill the blocks, take the
 * format and denomination count, check the checksum, then derive and show. Saving writes whatever
 * the blocks and the display hold at that moment. When a reading names neither format 1 nor 2, the
 * format and count keep their earlier values.
 */
#include "validator/statistics/core/statistics_reader.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace zav::statistics {
namespace {

constexpr char kFileSaveError[] = "File Save Error";

// The name comparison works even when neither file exists yet; equivalent() also finds two
// different names of one existing file. An error there counts as "different".
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a == b) return true;
  std::error_code error;
  return std::filesystem::equivalent(a, b, error);
}

}  // namespace

int DecodeReading(std::span<const std::uint8_t> stream, StatisticsBlocks& blocks) {
  if (stream.size() < 2) return 0;
  if (stream[1] == 1) {
    DecodeAcceptanceFormat1(stream, blocks.record);
    blocks.history = {};  // a format-1 reading has no history; keep none from an earlier one
    return 1;
  }
  if (stream[1] == 2) {
    DecodeAcceptanceFormat2(stream, blocks.record, blocks.history);
    return 2;
  }
  return 0;
}

std::size_t DenominationsOf(int format) {
  if (format == 1) return 16;
  if (format == 2) return 20;
  return 0;
}

// today_ is declared before link_, so it takes its copy before the argument is moved into the
// link.
StatisticsReader::StatisticsReader(platform::SerialOpener opener, DateSource today, StatisticsPrompt& prompt)
    : today_(today), prompt_(prompt), link_(std::move(opener), std::move(today), prompt) {}

// Tickets, history, history sums, labels, format and denomination count are not cleared here.
void StatisticsReader::Reset() {
  blocks_.record = {};
  blocks_.totals = {};
  ResetDisplay(display_);
}

void StatisticsReader::VerifyChecksum(std::size_t denominations) {
  if (!ChecksumSound(blocks_.record, denominations)) prompt_.ShowError("Acceptance Data CheckSum ERROR");
}

void StatisticsReader::DeriveAndShow() {
  // Starts from the current values because DeriveTotals leaves some fields alone, such as the
  // tickets' kept word.
  DerivedBlocks derived{blocks_.totals, blocks_.tickets, blocks_.history_sums, labels_};
  DeriveTotals(blocks_.record, blocks_.history, derived);
  blocks_.totals = derived.totals;
  blocks_.tickets = derived.tickets;
  blocks_.history_sums = derived.history_sums;
  labels_ = derived.labels;
  ShowAcceptanceData(display_, ShownReading{blocks_.record, derived, denominations_, today_()});
}

CommandOutcome StatisticsReader::RunRead() {
  const LinkResult result = link_.ReadAcceptanceData();
  if (result == LinkResult::kPortError) return CommandOutcome::kExitProgram;
  if (result != LinkResult::kDone) return CommandOutcome::kGoOn;
  // Reset comes only after a finished read, so a failed one leaves the old reading on show.
  Reset();
  if (const int format = DecodeReading(link_.Stream(), blocks_); format != 0) {
    format_ = format;
    denominations_ = DenominationsOf(format);
    VerifyChecksum(denominations_);
  }
  DeriveAndShow();
  return CommandOutcome::kGoOn;
}

CommandOutcome StatisticsReader::RunInitialize(const std::string& typed) {
  MachineNumber machine;
  machine.fill(' ');
  std::copy_n(typed.begin(), std::min(typed.size(), machine.size()), machine.begin());
  const LinkResult result = link_.InitializeCounters(machine);
  if (result == LinkResult::kPortError) return CommandOutcome::kExitProgram;
  if (result == LinkResult::kDone) Reset();
  return CommandOutcome::kGoOn;
}

void StatisticsReader::SaveFiles() {
  const std::optional<std::string> chosen = prompt_.ChooseTextFile();
  if (!chosen) return;
  const std::filesystem::path text_path = WithDefaultSuffix(*chosen, "TXT");
  const std::filesystem::path dat_path = DatPathFor(text_path);
  // A text name ending in ".DAT" would put both files into one, which then no longer loads.
  if (SameFile(text_path, dat_path) || ExportText(text_path, display_)) {
    prompt_.ShowError(kFileSaveError);
    return;
  }
  if (SaveDatFile(dat_path, blocks_)) prompt_.ShowError(kFileSaveError);
}

void StatisticsReader::LoadFile() {
  const std::optional<std::string> chosen = prompt_.ChooseDatFile();
  if (!chosen) return;
  std::filesystem::path path = *chosen;
  std::error_code error;
  // The suffix is tried only when the chosen name does not exist, so an existing file without an
  // extension can still be loaded.
  if (!std::filesystem::exists(path, error)) path = WithDefaultSuffix(path, "DAT");
  Reset();
  if (LoadDatFile(path, blocks_)) return;
  const int format = blocks_.record.format_word;
  if (format == 1 || format == 2) {
    format_ = format;
    denominations_ = DenominationsOf(format);
    VerifyChecksum(denominations_);
  }
  DeriveAndShow();
}

}  // namespace zav::statistics
