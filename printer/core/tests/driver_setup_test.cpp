/*
 * Checks the driver's setup helpers as plain functions: choices go in, and texts, numbers or
 * rectangles come out. Paper sizes and margins are whole numbers in tenths of an inch, so 30 means
 * 3 inches. Printer commands are compared in their written form, where an escape byte is the four
 * characters \x1B and not one raw byte. Only the page limits need a view, which records the
 * messages they show.
 */
#include "printer/core/driver_setup.h"

#include <gtest/gtest.h>

#include "printer/core/testing/recording_port_view.h"

namespace zav::printer {
namespace {

TEST(DriverSetup, ModelsSetPaperLimitsAndSendBlock) {
  struct Case {
    const char* model;
    const char* paper;
    const char* limit;
    const char* send_block;
  };
  // The size of 19 counts written characters: \x1B and the two \x00 take 4 each, and the other 7
  // are the letters, digits, signs and blanks between them.
  for (const Case& c : {Case{"WQB60 W/CUTTER", "2 x 2   Ins.", "448", "\\x1B[V \\x00 *80\\x00"},
                        Case{"WQB80", "3 x 3   Ins.", "576", "\\x1B[V \\x00 *H0\\x00"},
                        Case{"WQB112", "4 x 4   Ins.", "832", "\\x1B[V \\x00 *h0\\x00"}}) {
    const auto texts = SetupPaperSize(c.model);
    ASSERT_TRUE(texts) << c.model;
    EXPECT_EQ(texts->paper_size, c.paper);
    EXPECT_EQ(texts->limit, c.limit);
    EXPECT_EQ(texts->send_block, c.send_block);
    EXPECT_EQ(texts->send_block.size(), 19u);
  }
  const auto wqb80 = SetupPaperSize("WQB80");
  EXPECT_EQ(wqb80->limit_hint, "Shown in Dot Rows, Inches=3w x 3h");
  EXPECT_EQ(PaperSizeTenths(wqb80->paper_size), (std::pair{30, 30}));
  EXPECT_FALSE(SetupPaperSize("WQB90"));
}

TEST(DriverSetup, PaperSizes) {
  EXPECT_EQ(PaperSizeTexts().size(), 11u);
  EXPECT_EQ(PaperSizeTenths("2 x 3   Ins."), (std::pair{20, 30}));
  EXPECT_EQ(PaperSizeTenths("4 x 11 Ins."), (std::pair{40, 110}));
  EXPECT_FALSE(PaperSizeTenths("Letter"));
}

TEST(DriverSetup, PageLimits) {
  testing::RecordingPortView view;
  PrinterInformation edited;
  // 40000 is lowered to 32000 and its field rewritten to match, while 32000 itself passes; the
  // blank before 12 does no harm.
  std::array<std::string, 4> fields = {"576", "40000", " 12", "32000"};
  EXPECT_TRUE(ApplyPageLimits(fields, edited, view));
  EXPECT_EQ(fields[1], "32000");
  EXPECT_EQ(edited.limits, (std::array<int, 4>{576, 32000, 12, 32000}));
  EXPECT_TRUE(view.Messages().empty());

  struct Case {
    std::array<std::string, 4> fields;
    const char* message;
  };
  for (const Case& c : {Case{{"abc", "1", "1", "1"}, "Invalid Entry in Width Min Field!"},
                        Case{{"1", "0", "1", "1"}, "Invalid Entry in Width Max Field!"},
                        Case{{"1", "1", "", "1"}, "Invalid Entry in Height Min Field!"},
                        Case{{"1", "1", "1", "-5"}, "Invalid Entry in Height Max Field!"}}) {
    PrinterInformation record;
    // The call rewrites the fields it is given, so it gets a copy of the constant case.
    auto bad = c.fields;
    EXPECT_FALSE(ApplyPageLimits(bad, record, view));
    EXPECT_EQ(view.Messages().back(), (std::pair<std::string, std::string>{c.message, "Printer DLL Help!"}));
  }
  // Fields are upper-cased in place; only the first five characters count.
  std::array<std::string, 4> long_fields = {"123456", "1", "1", "1x"};
  // The fourth field is refused, but the limits before it are already stored: a failed call still
  // leaves 12345 where 576 was.
  EXPECT_FALSE(ApplyPageLimits(long_fields, edited, view));
  EXPECT_EQ(long_fields[3], "1X");
  EXPECT_EQ(edited.limits[0], 12345);
}

TEST(DriverSetup, MarginAndSystemTexts) {
  EXPECT_EQ(MarginText(15), "1.5");
  EXPECT_EQ(MarginText(0), "0.0");
  EXPECT_EQ(MarginText(110), "11.0");
  EXPECT_EQ(SystemText(kThisSystemVersion), "W2K/NT");
  // With the high bit set, the low byte picks the name: 4 and 3 have one, 8 has none.
  EXPECT_EQ(SystemText(0x8000'0004u), "Win 9.x");
  EXPECT_EQ(SystemText(0x8000'0003u), "Win 3.x");
  EXPECT_EQ(SystemText(0x8000'0008u), "No Version Found!");
}

TEST(DriverSetup, DocumentStrings) {
  // An empty choice still yields a command, so one of the first two flags is on by default; the
  // last case turns both off to get an empty string.
  EXPECT_EQ(BeginDocumentString({}), "\\x1B(U\\x01\\x00\\x0A");
  EXPECT_EQ(BeginDocumentString({true, true, true, 26}), "\\x1B@\\x1B(U\\x01\\x00\\x0A\\x1BJ\\x1A ");
  EXPECT_EQ(BeginDocumentString({false, false, true, 0}), "");  // a count of 0 adds nothing
  EndDocumentChoice end;
  end.advance_paper = {true, false, true};
  // Counts are written in hex without a leading zero, 255 as FF and 10 as A. The 9 belongs to an
  // advance that is off and leaves no trace. The first advance opens the string, the third follows
  // the cuts.
  end.advance_count = {255, 9, 10};
  end.carriage_return = end.line_feed = end.form_feed = true;
  end.full_cut = end.partial_cut = end.last_form_feed = end.reset_printer = true;
  EXPECT_EQ(EndDocumentString(end), "\\x1BJ\\xFF \\xD\\xA\\xC\\x1B[cf\\x1B[cp\\x1BJ\\xA \\xC\\x1B@");
  EXPECT_EQ(EndDocumentString({}), "");
}

TEST(DriverSetup, PreviewGeometry) {
  PrinterDriverSetup setup;
  setup.paper_width = 30;
  setup.paper_height = 30;
  setup.margins[kLeftMargin] = 2;
  setup.margins[kRightMargin] = 3;
  setup.margins[kTopMargin] = 1;
  setup.margins[kBottomMargin] = 4;
  // One tenth of an inch is 8 pixels: 30 gives 240, centred at (400 - 240) / 2 = 80 and (300 -
  // 240) / 2 = 30. The margins move the text by 2 * 8 and 1 * 8 and take 5 * 8 off each side
  // length.
  auto g = PreviewFor(setup, 400, 300);
  EXPECT_EQ(g.page, (Rect{80, 30, 240, 240}));
  EXPECT_EQ(g.text, (Rect{96, 38, 200, 200}));
  // A page taller than the group box is cut; a wide one keeps 6 pixels on the left.
  setup.paper_width = 60;
  setup.paper_height = 110;
  // Centring 480 pixels in 400 would give -40, so the left edge is held at 6 and the width stays
  // uncut; the height of 880 is cut to 277.
  g = PreviewFor(setup, 400, 300);
  EXPECT_EQ(g.page, (Rect{6, 15, 480, 277}));
}

}  // namespace
}  // namespace zav::printer
