#pragma once
// The adjustment tool's files, all by relative path from the working directory: its INI file
// (board-checker mode, exit-sensor switch, model family), the manufacture-number counter file
// ZAVNO.DAT (only read) and the adjustment log ZAV30.DAT (one CR LF line appended per validator).
//
// Text files are read as the C run-time's text mode reads them: CR LF counts as LF, and lines are
// taken in pieces of at most kIniLineLimit characters.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "validator/adjust/core/eeprom_image.h"
#include "validator/adjust/core/series_profile.h"

namespace zav::adjust {

inline constexpr std::size_t kIniLineLimit = 254;
// Text files are read up to this size; the rest is ignored.
inline constexpr std::size_t kTextFileLimit = 1 << 20;

// The value of `key` in the text: the first line that contains the key and is longer than the key
// plus two characters (the line end counts); the two characters from the key's length on, leading
// blanks skipped, as a number; 0 when no line qualifies or the characters are no number.
int ParseIniValueText(std::string_view key, std::string_view content);

// The file's bytes, at most kTextFileLimit; nothing when it cannot be read or is not a regular
// file. The parsers below read them in text mode.
std::optional<std::string> ReadTextFile(const std::filesystem::path& file);

struct AdjustIni {
  int checker_mode = 0;  // 0-3
  bool exit_sensor = false;
  int model_family = 0;  // 0, 30 or 40
};

// Nothing when the INI file cannot be opened.
std::optional<AdjustIni> ReadAdjustmentIni(const SeriesProfile& series, const std::filesystem::path& root);

// The counter after "DATA:" on the first line that has it (six characters, up to the first
// non-digit); 0 when there is none.
int ParseCounterText(std::string_view content);
int ReadCounterFile(const std::filesystem::path& file);

// "%12s,%6s,%6s,%12s" of manufacture number, date, model id and tail, then ",%03d" for each of
// the 218 logged values, then CR LF.
std::string FormatLogLine(const EepromImage& image);

enum class LogWrite : std::uint8_t { kOk, kCannotOpen, kWriteFailed };
// Appends in binary mode, the line in one go. Only a regular file (or a link to one) is written:
// anything else (a FIFO, a device, a folder) cannot be opened, at once.
LogWrite AppendAdjustmentLog(const std::filesystem::path& file, std::string_view line);

// root / relative, each part matched without regard to case when the exact name is not there (the
// files were named on a system that ignores case). Parts that do not exist stay as given.
std::filesystem::path ResolveIgnoringCase(const std::filesystem::path& root,
                                          const std::filesystem::path& relative);

}  // namespace zav::adjust
