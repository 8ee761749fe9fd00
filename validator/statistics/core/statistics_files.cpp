/*
 * Stores statistics in two forms: a fixed-size binary image of the five blocks, and
 * comma-separated text lines. Writing and reading the image use the same offsets, so the two must
 * change together. The text is built from the display model's strings rather than from the blocks,
 * so it carries what the model shows at the time of the call. Header and data lines are matched by
 * position alone and must walk the columns in the same order. Saving, loading and exporting return
 * true on failure.
 */
#include "validator/statistics/core/statistics_files.h"

#include <fstream>
#include <system_error>

#include "validator/common/format_text.h"

namespace zav::statistics {
namespace {

// Each block starts where the one before it ends. Growing one block moves all later ones, and
// files saved earlier would then be read at the wrong places.
constexpr std::size_t kTotalsAt = kRecordImageSize;
constexpr std::size_t kTicketsAt = kTotalsAt + kDerivedTotalsImageSize;
constexpr std::size_t kHistoryAt = kTicketsAt + kTicketTotalsImageSize;
constexpr std::size_t kSumsAt = kHistoryAt + kRejectHistoryImageSize;
static_assert(kSumsAt + kHistorySumsImageSize == kDatImageSize);

// Control bytes as blanks, so a device text never breaks a line or a field.
std::string Printable(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test below 0x20;
    // the cast keeps Latin-1 letters such as 0xE9 from being blanked.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = ' ';
  }
  return out;
}

// A leading ' keeps spreadsheets from taking a device text for a formula.
std::string NoFormula(const std::string& text) {
  if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@'))
    return "'" + text;
  return text;
}

std::string DoubledQuotes(const std::string& text) {
  std::string out;
  for (char c : text) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  return out;
}

// Each entry serves as a format string, so it needs exactly one %s for the slot's label, and it
// brings its own comma. The order must match kDirectionGrids, which orders the data cells.
constexpr std::array<const char*, kDirections> kAcceptedFields = {
    "FA %s Accepted notes,", "FB %s Accepted notes,", "BA %s Accepted notes,", "BB %s Accepted notes,"};
constexpr std::array<const char*, kDirections> kRejectedFields = {
    "FA %s Rejected notes,", "FB %s Rejected notes,", "BA %s Rejected notes,", "BB %s Rejected notes,"};

std::string Quoted(const std::string& text) { return "\"" + DoubledQuotes(text) + "\""; }

// A device text as a field: quoted only when it holds a comma or a quote.
std::string TextField(const std::string& text) {
  // Quoting comes last, so the added apostrophe lands inside the quotes: =A,"B" becomes
  // "'=A,""B""".
  const std::string clean = NoFormula(Printable(text));
  if (clean.find_first_of(",\"") != std::string::npos) return Quoted(clean);
  return clean;
}

// The slot's label as the FA grid shows it (empty beyond the record's denominations).
const std::string& ShownLabel(const DisplayModel& model, int slot) {
  return model.grid("FAGrid").At(0, slot + 1);
}

// A grid cell of a slot, or nothing when the slot shows no label.
std::string SlotCell(const DisplayModel& model, const Grid& grid, int row, int slot) {
  // The caller still adds its comma after the empty text, so later fields stay under their
  // headers.
  if (ShownLabel(model, slot).empty()) return {};
  return grid.At(row, slot + 1);
}

// True means success here, unlike in the callers below. The check for a regular file comes before
// opening, since opening a pipe could block.
bool ReadWholeImage(const std::filesystem::path& path, DatImage& image) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
  // A file shorter than the image fails here, although part of it is already in the buffer.
  return in.gcount() == static_cast<std::streamsize>(image.size());
}

}  // namespace

void WriteDatImage(const StatisticsBlocks& blocks, std::span<std::uint8_t, kDatImageSize> image) {
  WriteRecordImage(blocks.record, image.subspan<0, kRecordImageSize>());
  WriteTotalsImage(blocks.totals, image.subspan<kTotalsAt, kDerivedTotalsImageSize>());
  WriteTicketsImage(blocks.tickets, image.subspan<kTicketsAt, kTicketTotalsImageSize>());
  WriteHistoryImage(blocks.history, image.subspan<kHistoryAt, kRejectHistoryImageSize>());
  WriteSumsImage(blocks.history_sums, image.subspan<kSumsAt, kHistorySumsImageSize>());
}

void ReadDatImage(std::span<const std::uint8_t, kDatImageSize> image, StatisticsBlocks& blocks) {
  ReadRecordImage(image.subspan<0, kRecordImageSize>(), blocks.record);
  ReadTotalsImage(image.subspan<kTotalsAt, kDerivedTotalsImageSize>(), blocks.totals);
  ReadTicketsImage(image.subspan<kTicketsAt, kTicketTotalsImageSize>(), blocks.tickets);
  ReadHistoryImage(image.subspan<kHistoryAt, kRejectHistoryImageSize>(), blocks.history);
  ReadSumsImage(image.subspan<kSumsAt, kHistorySumsImageSize>(), blocks.history_sums);
}

bool SaveDatFile(const std::filesystem::path& path, const StatisticsBlocks& blocks) {
  DatImage image{};
  WriteDatImage(blocks, image);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out) return true;
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  out.close();
  // Closing flushes the buffered bytes, so a write that fails only then is still reported.
  return !out;
}

// A missing file leaves the blocks as they were; an unreadable or short one resets them to their
// defaults. Both return true.
bool LoadDatFile(const std::filesystem::path& path, StatisticsBlocks& blocks) {
  DatImage image{};
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return true;
  if (!ReadWholeImage(path, image)) {
    blocks = {};
    return true;
  }
  ReadDatImage(image, blocks);
  return false;
}

// Yields 183 columns: 7 fixed, 2 kinds x 4 directions x 20 slots = 160, one for unknown and 15
// errors. Slots without a label keep their column.
std::string ExportHeaderLine(const DisplayModel& model) {
  std::string line =
      "M/C #,Start Date,DownLoad Date,Total Insertion notes,Accepted notes,Rate,Rejected notes,";
  for (const auto* formats : {&kAcceptedFields, &kRejectedFields}) {
    for (const char* format : *formats) {
      for (int slot = 0; slot < 20; ++slot)
        line += FormatText(format, TextField(ShownLabel(model, slot)).c_str());
    }
  }
  line += "Unknowm,";
  for (int i = 1; i <= 15; ++i) line += FormatText("Error%d,", i);
  return line + "\n";
}

std::string ExportDataLine(const DisplayModel& model) {
  std::string line = Quoted(NoFormula(Printable(model.machine_number))) + ",";
  for (const std::string* field : {&model.start_date, &model.download_date, &model.inserted_notes,
                                   &model.accepted_notes, &model.note_rate, &model.rejected_notes}) {
    line += FormatText("%s,", TextField(*field).c_str());
  }
  // With one fixed row, row 1 goes under the accepted headers and row 2 under the rejected ones.
  for (int row_of_kind = 0; row_of_kind < 2; ++row_of_kind) {
    for (const char* name : kDirectionGrids) {
      const Grid& grid = model.grid(name);
      for (int slot = 0; slot < 20; ++slot)
        line += SlotCell(model, grid, grid.fixed_rows + row_of_kind, slot) + ",";
    }
  }
  line += TextField(model.unknown) + ",";
  const Grid& rejected = model.grid("RejectedGrid");
  // Column i goes under the header Error i+1, so column 0 is Error1.
  for (int i = 0; i < 15; ++i) line += rejected.At(1, i) + ",";
  return line + "\n";
}

bool ExportText(const std::filesystem::path& path, const DisplayModel& model) {
  std::error_code error;
  // Checked before opening, because opening creates the file and the header would never be
  // written. The link itself is examined, so a dangling link counts as existing.
  const bool existed = std::filesystem::exists(std::filesystem::symlink_status(path, error));
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out) return true;
  if (!existed) out << ExportHeaderLine(model);
  out << ExportDataLine(model);
  out.close();
  return !out;
}

std::filesystem::path DatPathFor(const std::filesystem::path& text_path) {
  std::filesystem::path path = text_path;
  // Replaces the last extension or adds one: "a.txt" and "a" both give "a.DAT".
  return path.replace_extension(".DAT");
}

std::filesystem::path WithDefaultSuffix(const std::filesystem::path& path, const std::string& suffix) {
  if (path.has_extension()) return path;
  std::filesystem::path with = path;
  // The suffix comes without its dot: "report" with "txt" gives "report.txt".
  with += "." + suffix;
  return with;
}

}  // namespace zav::statistics
