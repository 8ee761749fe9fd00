/*
 * Turns the choices of the driver set-up window into texts, numbers and rectangles. Most functions
 * depend on their arguments alone: SetupPaperSize looks a model up through ModelPaperFor and
 * formats the result, and the two document builders append fragments in the order the printer is
 * to receive them. ApplyPageLimits, ListWindowsPrinters and DllPassthroughSupport also act on
 * objects passed in, changing a record or showing messages. Nothing is kept between calls except
 * constant tables.
 */
#include "printer/core/driver_setup.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <new>

#include "printer/core/packet_rings.h"

namespace zav::printer {

namespace {
// The format must take exactly two ints, and a result over 63 characters is cut.
std::string Printf(const char* format, int a, int b) {
  char text[64];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// The doubled backslashes produce escape notation as visible characters, not control bytes: count
// 30 gives \x1BJ\x1E and a space. The hex number is not padded, so 10 gives \xA. Callers pass only
// counts above zero.
std::string AdvancePaper(int count) {
  char text[24];
  std::snprintf(text, sizeof text, "\\x1BJ\\x%X ", static_cast<unsigned>(count));
  return text;
}
}  // namespace

std::string MarginText(int tenths) { return Printf("%d.%d", tenths / 10, tenths % 10); }

std::string SystemText(std::uint32_t version) {
  if ((version & 0x8000'0000u) == 0) return "W2K/NT";
  const std::uint32_t major = version & 0xFFu;
  // Bit 2 is tested first, so a major version of 5 with the top bit set counts as "Win 9.x"
  // although its bit 0 is set too.
  if (major & 0x04u) return "Win 9.x";
  if (major & 0x03u) return "Win 3.x";
  return "No Version Found!";
}

const std::vector<std::string>& PaperSizeTexts() {
  static const std::vector<std::string> texts = {
      "2 x 2   Ins.", "2 x 3   Ins.", "2 x 4   Ins.", "3 x 2   Ins.", "3 x 3   Ins.", "3 x 4   Ins.",
      "4 x 2   Ins.", "4 x 3   Ins.", "4 x 4   Ins.", "4 x 6   Ins.", "4 x 11 Ins."};
  return texts;
}

std::optional<std::pair<int, int>> PaperSizeTenths(std::string_view text) {
  int width = 0;
  int height = 0;
  // sscanf needs a terminating zero, which a string_view does not promise. "4 x 11 Ins." gives 40
  // and 110; the text after the second number is not checked.
  const std::string copy(text);
  if (std::sscanf(copy.c_str(), "%d x %d", &width, &height) != 2) return std::nullopt;
  return std::pair{width * 10, height * 10};
}

const std::vector<std::string>& PrinterModels() {
  static const std::vector<std::string> models = {"WQB60",          "WQB60 W/CUTTER", "WQB80",
                                                  "WQB80 W/CUTTER", "WQB112",         "WQB112 W/CUTTER"};
  return models;
}

// Names must match exactly, including case. A model added to PrinterModels needs a line here too,
// or SetupPaperSize returns nothing for it.
std::optional<ModelPaper> ModelPaperFor(std::string_view model) {
  if (model == "WQB60" || model == "WQB60 W/CUTTER") return ModelPaper{2, 448, '8'};
  if (model == "WQB80" || model == "WQB80 W/CUTTER") return ModelPaper{3, 576, 'H'};
  if (model == "WQB112" || model == "WQB112 W/CUTTER") return ModelPaper{4, 832, 'h'};
  return std::nullopt;
}

std::string SendBlockText(char model) { return std::string("\\x1B[V \\x00 *") + model + "0\\x00"; }

std::optional<ModelTexts> SetupPaperSize(std::string_view model) {
  const auto paper = ModelPaperFor(model);
  if (!paper) return std::nullopt;
  // The paper text has to keep the spacing used in PaperSizeTexts: WQB80 gives "3 x 3   Ins.", the
  // same characters as the list entry.
  return ModelTexts{SendBlockText(paper->model),
                    Printf("Shown in Dot Rows, Inches=%dw x %dh", paper->inches, paper->inches),
                    Printf("%d x %d   Ins.", paper->inches, paper->inches), std::to_string(paper->dot_rows)};
}

bool ApplyPageLimits(std::array<std::string, 4>& fields, PrinterInformation& edited, PortView& view) {
  static constexpr std::array<const char*, 4> kInvalid = {
      "Invalid Entry in Width Min Field!", "Invalid Entry in Width Max Field!",
      "Invalid Entry in Height Min Field!", "Invalid Entry in Height Max Field!"};
  // Fields are applied one by one without rollback: if the third is invalid, both width limits in
  // `edited` are already new while the height limits keep their old values.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string& field = fields[i];
    std::ranges::transform(field, field.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const std::string_view head = std::string_view(field).substr(0, 5);
    int value = ConvertToNumber(head, head.size());
    if (value <= 0) {
      view.ShowMessage(kInvalid[i], kDriverHelpCaption);
      return false;
    }
    if (value > kMaxPageLimit) {
      value = kMaxPageLimit;
      field = std::to_string(value);
    }
    edited.limits[i] = value;
  }
  return true;
}

std::string BeginDocumentString(const BeginDocumentChoice& choice) {
  std::string text;
  // The reset has to come first, because ESC @ returns the printer to its defaults and would undo
  // a unit set before it.
  if (choice.reset_printer) text += "\\x1B@";
  if (choice.unit_of_measure) text += "\\x1B(U\\x01\\x00\\x0A";
  if (choice.advance_paper && choice.advance_count > 0) text += AdvancePaper(choice.advance_count);
  return text;
}

std::string EndDocumentString(const EndDocumentChoice& choice) {
  std::string text;
  // The three advances stand before the carriage return, before the cuts and after the cuts. A
  // ticked box with count 0 adds nothing. Advance 1 with count 16 and a partial cut gives
  // \x1BJ\x10, a space, then \x1B[cp.
  const auto advance = [&](std::size_t i) {
    if (choice.advance_paper[i] && choice.advance_count[i] > 0) text += AdvancePaper(choice.advance_count[i]);
  };
  advance(0);
  if (choice.carriage_return) text += "\\xD";
  if (choice.line_feed) text += "\\xA";
  if (choice.form_feed) text += "\\xC";
  advance(1);
  if (choice.full_cut) text += "\\x1B[cf";
  if (choice.partial_cut) text += "\\x1B[cp";
  advance(2);
  if (choice.last_form_feed) text += "\\xC";
  if (choice.reset_printer) text += "\\x1B@";
  return text;
}

PreviewGeometry PreviewFor(const PrinterDriverSetup& setup, int group_width, int group_height) {
  PreviewGeometry g;
  g.page.width = setup.paper_width * kPreviewScale;
  g.page.height = setup.paper_height * kPreviewScale;
  // Only the height is fitted to the group box. Paper of 40 by 40 tenths is 320 pixels square; in
  // a box of 400 by 300 the height exceeds 282 and becomes 277, with left 40 and top 15.
  if (g.page.height > group_height - 18) g.page.height = group_height - 23;
  g.page.left = std::max(6, (group_width - g.page.width) / 2);
  g.page.top = std::max(15, (group_height - g.page.height) / 2);
  const auto& m = setup.margins;
  g.text.left = g.page.left + m[kLeftMargin] * kPreviewScale;
  g.text.top = g.page.top + m[kTopMargin] * kPreviewScale;
  g.text.width = (setup.paper_width - m[kLeftMargin] - m[kRightMargin]) * kPreviewScale;
  // Taken from the fitted page height, not the paper height, so the bottom margin stays inside the
  // page: 277 with margins of 5 and 5 tenths leaves 197.
  g.text.height = g.page.height - (m[kTopMargin] + m[kBottomMargin]) * kPreviewScale;
  return g;
}

PrinterLists ListWindowsPrinters(platform::Spooler& spooler, PortView& view) {
  PrinterLists lists;
  std::vector<platform::PrinterDestination> printers;
  try {
    // A true result means the listing failed.
    if (spooler.list_printers(printers)) {
      view.ShowMessage("EnumPrinters Error!", kDriverHelpCaption);
      return lists;
    }
    for (const auto& printer : printers) lists.printers.push_back(printer.name);
    // A second loop keeps all names ahead of the driver lines: with n printers, entry n + i
    // describes printer i.
    for (const auto& printer : printers) lists.printers.push_back(printer.name + "  Driver: " + printer.driver);
  } catch (const std::bad_alloc&) {
    view.ShowMessage("Can't Allocate Buffer for Printer Info 1!", kDriverHelpCaption);
    return {};
  }
  try {
    for (const auto& printer : printers) {
      if (std::ranges::find(lists.drivers, printer.driver) == lists.drivers.end())
        lists.drivers.push_back(printer.driver);
    }
  } catch (const std::bad_alloc&) {
    // Running out of memory here drops only the drivers; the finished printer list is still
    // returned.
    lists.drivers.clear();
    view.ShowMessage("Can't Allocate Buffer for Driver Info 1!", kDriverHelpCaption);
  }
  return lists;
}

std::string DllPassthroughSupport(PassThrough& pass_through, PrinterInformation& current) {
  const bool supported = pass_through.TestPrinterDriver();
  // Written on both outcomes, so a failed test also clears a 1 left by an earlier driver.
  current.pass_through_supported = supported ? 1 : 0;
  return supported ? "Passthrough IS Supported by This Driver!"
                   : "Passthrough NOT Supported by This Driver. Pick Another Driver!";
}

}  // namespace zav::printer
