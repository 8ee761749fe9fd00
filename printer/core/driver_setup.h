#pragma once
// The printer driver set-up window's record and steps: margins and paper in tenths of an inch, the
// printer models' paper and page limits, the page-limit check, the document control strings built
// from their check boxes, the preview's geometry, and the lists of the system's printers and
// drivers. Memory only: nothing here is stored.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spooler.h"
#include "printer/core/pass_through.h"
#include "printer/core/port_layer.h"

namespace zav::printer {

inline constexpr char kDriverHelpCaption[] = "Printer DLL Help!";
inline constexpr int kPreviewScale = 8;  // pixels per tenth of an inch
inline constexpr int kMaxPageLimit = 32000;

enum Margin : std::size_t { kTopMargin, kBottomMargin, kLeftMargin, kRightMargin, kGutter, kHeader, kFooter };
inline constexpr std::size_t kMarginCount = 7;

enum ControlString : std::size_t {
  kResolution,
  kBeginGraphics,
  kEndGraphics,
  kEndBlock,
  kSendBlock,
  kBeginDoc,
  kBeginPage,
  kEndDoc,
};
inline constexpr std::size_t kControlStringCount = 8;

struct PrinterInformation {
  // In dot rows: width minimum, width maximum, height minimum, height maximum.
  std::array<int, 4> limits{};
  std::array<std::string, kControlStringCount> strings;
  std::uint8_t pass_through_supported = 0;
};

struct PrinterDriverSetup {
  std::string paper_name;
  int paper_width = 0;  // tenths of an inch
  int paper_height = 0;
  std::array<int, kMarginCount> margins{};
  std::string printer_model;
  PrinterInformation edited;
  PrinterInformation current;
  std::string system_text;
};

// "%d.%d" of tenths of an inch: 15 shows "1.5".
std::string MarginText(int tenths);

// The system text of a version number: top bit clear "W2K/NT"; else a major version (low byte)
// with bit 2 set "Win 9.x", with bit 0 or 1 set "Win 3.x"; otherwise "No Version Found!".
std::string SystemText(std::uint32_t version);
// This system reports itself as the NT family.
inline constexpr std::uint32_t kThisSystemVersion = 0x0000'0005;

// The paper size choices, width first.
const std::vector<std::string>& PaperSizeTexts();
// Width and height in tenths of an inch of a paper size text; nothing for another text.
std::optional<std::pair<int, int>> PaperSizeTenths(std::string_view text);

// The printer models and what each sets.
const std::vector<std::string>& PrinterModels();
struct ModelPaper {
  int inches;    // the paper is square
  int dot_rows;  // every page limit
  char model;    // the model character of the "Send Block" string
};
std::optional<ModelPaper> ModelPaperFor(std::string_view model);
// The "Send Block" text of a model character, as backslash-escape characters (19 of them).
std::string SendBlockText(char model);
// The texts that SetupPaperSize shows for a model.
struct ModelTexts {
  std::string send_block;
  std::string limit_hint;  // "Shown in Dot Rows, Inches=%dw x %dh"
  std::string paper_size;  // "%d x %d   Ins."
  std::string limit;       // the dot rows, in all four limit fields
};
std::optional<ModelTexts> SetupPaperSize(std::string_view model);

// "Apply" of the page limits: each field is upper-cased in place, its first 5 characters read as a
// number; an invalid one (not a number, or 0) shows its message and ends the apply (false); a value
// above 32000 becomes 32000 and is written back. Valid values go into `edited` at once.
bool ApplyPageLimits(std::array<std::string, 4>& fields, PrinterInformation& edited, PortView& view);

// The document control string builders, as backslash-escape text.
struct BeginDocumentChoice {
  bool reset_printer = false;
  bool unit_of_measure = true;
  bool advance_paper = false;
  int advance_count = 0;
};
std::string BeginDocumentString(const BeginDocumentChoice& choice);

struct EndDocumentChoice {
  std::array<bool, 3> advance_paper{};
  std::array<int, 3> advance_count{};
  bool carriage_return = false;
  bool line_feed = false;
  bool form_feed = false;
  bool full_cut = false;
  bool partial_cut = false;
  bool last_form_feed = false;
  bool reset_printer = false;
};
std::string EndDocumentString(const EndDocumentChoice& choice);

// ReSizePreview: the page rectangle in a group box of the given size, and the text area inside it.
struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};
struct PreviewGeometry {
  Rect page;
  Rect text;
};
PreviewGeometry PreviewFor(const PrinterDriverSetup& setup, int group_width, int group_height);

// ListWindowsPrinters.
struct PrinterLists {
  std::vector<std::string> printers;  // names, then "%s  Driver: %s" lines
  std::vector<std::string> drivers;   // each make and model once
};
PrinterLists ListWindowsPrinters(platform::Spooler& spooler, PortView& view);

// DllPassthroughSupport: tests the driver, sets the current record's pass-through byte and returns
// the note's text.
std::string DllPassthroughSupport(PassThrough& pass_through, PrinterInformation& current);

}  // namespace zav::printer
