/*
 * Presses each tool bar button and checks the command it yields and where that goes. The language
 * mode selects the text, and the output preference sends it either to a new workspace line or to
 * the link's buffer, from which the next tick writes it. Buttons 15 and 16 ask before they erase,
 * and output to the printer needs a started link.
 */
#include "printer/editor/tool_bar.h"

#include <gtest/gtest.h>

#include "editor_testing.h"

namespace zav::printer::editor {
namespace {

using testing::LinkFixture;

constexpr char kWarning[] = "Printer Should be in ZYM Mode for this Command!";

// `warns` marks commands that ask for ZYM mode; in journal mode they warn and still give their
// text.
struct ButtonCase {
  int index;
  const char* zym;      // what ZYM mode gives
  const char* journal;  // what journal mode gives
  bool warns;
};

const ButtonCase kCases[] = {
    {0, "^r|^", "\x1b@", false},
    {1, "^j|^", "^j|^", false},
    {2, "\x1b[^]\x1b", "\x1b[^]\x1b", false},
    {3, "^f|I|^", "\n", false},
    {4, "^R|A^", "^R|A^", true},
    {5, "^C|^", "^C|^", false},
    {6, "^tavg|+|10|%|^", "^tavg|+|10|%|^", true},
    {7, "^b|1|^", "^b|1|^", false},
    {8, "^h|S|^", "^h|S|^", true},
    {9, "^c|p|^", "^c|p|^", false},
    {10, "^c|f|^", "^c|f|^", false},
    {11, "^L|C|^", "^L|C|^", true},
    {12, "^O|C|^", "^O|C|^", true},
    {13, "^|l|^", "^|l|^", true},
    {14, "^z|$|^", "^z|$|^", true},
    {15, "^l|D|F|$|G|^", "^l|D|F|$|G|^", true},
    {16, "^R|$|DR|^", "^R|$|DR|^", true},
};

TEST(ToolBar, EveryButtonInBothModesAndBothOutputs) {
  ASSERT_EQ(ToolBarButtons().size(), 17u);
  for (const auto& c : kCases) {
    for (const int mode : {kZymMode, kJournalMode}) {
      for (const auto output : {ToolBarOutput::kEditor, ToolBarOutput::kPrinter}) {
        // A new fixture for each of the 68 combinations, because a press can change the mode, the
        // workspace and the buffer.
        LinkFixture f;
        f.Start();
        f.editor.language_mode = mode;
        f.editor.preferences.output = output;
        PressToolBarButton(c.index, f.editor, f.workspace, f.link, f.prompt);
        // The mode buttons set their mode before the command is chosen.
        const bool zym = c.index == 2 || (c.index != 1 && mode == kZymMode);
        // Button 1 sets journal mode and button 2 ZYM mode, so the other column of these two rows
        // is not reached.
        const std::string expected = zym ? c.zym : c.journal;
        const bool warned = c.warns && !zym;
        SCOPED_TRACE(std::string(ToolBarButtons()[static_cast<std::size_t>(c.index)].hint) + " mode " +
                     std::to_string(mode));
        // The text is compared as well, because the erase buttons also leave a message when no
        // warning is due.
        EXPECT_EQ(!f.prompt.messages.empty() && f.prompt.messages[0].first == kWarning, warned);
        if (output == ToolBarOutput::kEditor) {
          EXPECT_EQ(f.workspace.lines(), std::vector<std::string>{expected});
          // Output to the editor queues nothing, so the tick sends an ordinary status request.
          f.Tick();
          EXPECT_EQ(f.Writes(), std::vector<std::string>{"^Se|^"});
        } else {
          EXPECT_TRUE(f.workspace.empty());
          // The command waits in the link's buffer until the tick sends it.
          EXPECT_EQ(f.link.buffer().length, expected.size());
          f.Tick();
          EXPECT_EQ(f.Writes(), std::vector<std::string>{expected});
        }
      }
    }
  }
}

TEST(ToolBar, EraseCancelledSendsAndAddsNothing) {
  for (const int index : {15, 16}) {
    LinkFixture f;
    f.Start();
    // The answer "no" must stop the command before the output is chosen, so both outputs are tried
    // with it.
    f.prompt.answer = false;
    f.editor.preferences.output = ToolBarOutput::kPrinter;
    PressToolBarButton(index, f.editor, f.workspace, f.link, f.prompt);
    EXPECT_FALSE(f.link.request().pending);
    EXPECT_EQ(f.prompt.messages.back().second, "ZYM Help");
    f.editor.preferences.output = ToolBarOutput::kEditor;
    PressToolBarButton(index, f.editor, f.workspace, f.link, f.prompt);
    EXPECT_TRUE(f.workspace.empty());
  }
  LinkFixture f;
  // The link is not started here; the question comes all the same.
  PressToolBarButton(16, f.editor, f.workspace, f.link, f.prompt);
  EXPECT_EQ(f.prompt.messages[0].first, "You are about to erase ALL Objects in Ram Memory.");
}

TEST(ToolBar, NotReadyLinkTellsTheUser) {
  LinkFixture f;
  f.editor.preferences.output = ToolBarOutput::kPrinter;
  PressToolBarButton(7, f.editor, f.workspace, f.link, f.prompt);
  ASSERT_EQ(f.prompt.messages.size(), 1u);
  EXPECT_EQ(f.prompt.messages[0],
            std::make_pair(std::string("Use Tools to Initialize Comm Port and Try Again!!!"),
                           std::string("ZYM Editor Help")));
  EXPECT_FALSE(f.link.request().pending);
}

// The link has one command buffer: the second press overwrites "^b|1|^" before a tick could send
// it, and just one request is pending.
TEST(ToolBar, TwoButtonsInOnePeriodSendTheSecond) {
  LinkFixture f;
  f.Start();
  f.editor.preferences.output = ToolBarOutput::kPrinter;
  PressToolBarButton(7, f.editor, f.workspace, f.link, f.prompt);
  PressToolBarButton(5, f.editor, f.workspace, f.link, f.prompt);
  f.Tick();
  f.Tick();
  EXPECT_EQ(f.Writes(), (std::vector<std::string>{"^C|^", "^Se|^"}));
}

TEST(ToolBar, ARequestNeverWithdrawsAPendingJob) {
  // A reset from the status window while a delayed job runs: the job goes on at the next tick.
  LinkFixture f;
  f.Start();
  f.workspace.SetLines({"a", "b", "c"});
  f.link.Queue(RequestKind::kJobLine);
  f.Tick();
  // The reset goes out at the next tick, ahead of "b", and leaves the job pending. The five ticks
  // therefore send "a", the reset, "b", "c" and a poll.
  f.link.Queue(RequestKind::kReset);
  f.Tick();
  f.Tick();
  f.Tick();
  f.Tick();
  EXPECT_EQ(f.Writes(), (std::vector<std::string>{"a", "^r|^", "b", "c", "^Se|^"}));
}

}  // namespace
}  // namespace zav::printer::editor
