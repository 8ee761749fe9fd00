/*
 * Puts the soft loader for a port in place as that port's package file. PackageSLD first reuses a
 * package made for the same broadcast bytes; otherwise it checks the printer's last answer where
 * the firmware demands it, finds the source file whatever its case and copies it. The caller keeps
 * the PackageState between calls, and that is what makes reuse possible.
 */
#include "printer/download/soft_loader_package.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <system_error>

#include "printer/core/printer_shell.h"
#include "printer/download/format_text.h"

namespace zav::printer::download {
namespace {

// tolower is undefined for negative values other than EOF, hence the casts for characters above
// 127.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// An answer shorter than 16 bytes never matches, so an empty one is treated as the wrong printer.
bool GenerationAt(std::span<const std::uint8_t> answer, char first, char second) {
  return answer.size() > 15 && answer[14] == first && answer[15] == second;
}

// The answer as the log shows it: up to its first NUL.
std::string AnswerText(std::span<const std::uint8_t> answer) {
  const auto end = std::find(answer.begin(), answer.end(), 0);
  return std::string(answer.begin(), end);
}

// An empty source means that the search found no file. Errors come back as false, not as
// exceptions.
bool CopyOver(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (source.empty()) return false;
  std::error_code error;
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, error);
  return !error;
}

}  // namespace

// The exact name is tried first, so it wins over a neighbour differing only in case. A folder that
// cannot be opened gives an empty path.
std::filesystem::path FindFileIgnoringCase(const std::filesystem::path& folder, std::string_view name) {
  std::error_code error;
  if (std::filesystem::is_regular_file(folder / name, error)) return folder / name;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (EqualIgnoringCase(it->path().filename().string(), name) && it->is_regular_file(error)) return it->path();
  }
  return {};
}

PackageResult PackageSLD(const PackageRequest& request, PackageState& state) {
  PackageResult result;
  // Port 10 shows as '0'.
  const char digit = static_cast<char>('0' + request.port % 10);
  // Reuse needs both a valid package and equal broadcast bytes, and it skips the printer check and
  // the copy.
  if (state.valid && state.made_for == request.broadcast) {
    result.outcome = PackageOutcome::kReused;
    result.lines.push_back({FormatCut<200>("Using Existing Package SLD-Port %c! Broadcast %02X %02X", digit,
                                   request.broadcast[0], request.broadcast[1])});
    return result;
  }
  // Cleared before the checks, so a refused printer or a failed copy leaves no valid package
  // behind and the next call starts afresh.
  state = PackageState{};
  const char* source_name = kSoftLoaderSource;
  if (request.universal_firmware) {
    // The universal case comes first, so qjx2_only has no effect when both flags are set.
    if (!GenerationAt(request.last_answer, '9', 'P')) {
      result.outcome = PackageOutcome::kWrongPrinter;
      result.lines.push_back({FormatCut<200>("***** Comm %d Error loading firmware for QJX2Universal. Please connect "
                                     "QJX2Universal Printer for this firmware ***",
                                     request.port),
                              kError, kRed});
      return result;
    }
    source_name = kUniversalSoftLoaderSource;
  } else if (request.qjx2_only) {
    result.lines.push_back(
        {FormatCut<400>("Comm %d InputBuffer: %s", request.port, AnswerText(request.last_answer).c_str())});
    if (!GenerationAt(request.last_answer, 'C', 'K')) {
      result.outcome = PackageOutcome::kWrongPrinter;
      result.lines.push_back(
          {FormatCut<200>("***** Comm %d Error loading firmware for QJX2. Please connect QJX2 Printer for this firmware ***",
                  request.port),
           kError, kRed});
      return result;
    }
  }
  const auto source = FindFileIgnoringCase(request.start_directory, source_name);
  // The result still holds its initial kCopyFailed here, with no line about the failed copy.
  if (!CopyOver(source, SoftLoaderTempFile(request.start_directory, request.port))) return result;
  // Set only after the copy succeeded, together with the bytes that the next call compares.
  state.valid = true;
  state.made_for = request.broadcast;
  result.outcome = PackageOutcome::kCopied;
  return result;
}

}  // namespace zav::printer::download
