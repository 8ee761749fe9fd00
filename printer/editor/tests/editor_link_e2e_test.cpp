// The editor link on real serial ports: the stand-in printer's editor link on pseudo-terminals,
// linked into the device folder as COM ports, in this process and as the stand-in program. Each
// test ticks the link by hand and waits, bounded, for the printer to take the request and for
// its answer to come in before the next tick.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "devices/printer/editor_link_engine.h"
#include "devices/printer/editor_link_printer.h"
#include "editor_testing.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/spawned_program.h"
#include "platform/testing/wait.h"
#include "printer/editor/print_job.h"
#include "printer/editor/tool_bar.h"

namespace zav::printer::editor {
namespace {

using namespace std::chrono_literals;
using devices::printer::EditorLinkEngine;
using devices::printer::EditorLinkMode;
using devices::printer::EditorLinkPrinter;
using Lines = std::vector<std::string>;

// With the default bits of zero, each row of the status window shows its clear text.
EditorLinkEngine Engine(EditorLinkMode mode = EditorLinkMode::kNormal,
                        std::array<std::uint8_t, 5> bits = {}) {
  EditorLinkEngine engine;
  engine.SetMode(mode);
  engine.SetStatusBits(bits);
  return engine;
}

class EditorLinkEndToEnd : public ::testing::Test {
 protected:
  EditorLinkEndToEnd()
      : link_(
            clock_, platform::serial_port_opener(clock_),
            [this](std::string_view text, int level) {
              events_.push_back({std::string(text), level});
            },
            workspace_, editor_) {
    link_.SetStatusView(&status_);
    link_.SetPrintLog(&log_);
  }
  // The stand-in as COM5, the link initialised on it with polling on.
  void Start(EditorLinkEngine engine = Engine()) {
    printer_.emplace("COM5", std::move(engine), 5s);  // a split reply's rest comes long after
    link_.state().port_name = "COM5";
    ASSERT_TRUE(link_.Init());
    // Ticks send status requests only while polling is on, so it is switched on once the port is
    // open.
    link_.state().polling = true;
  }
  // A tick whose block the printer has taken (`sent` bytes in all so far) and whose answer of
  // `answer` bytes has come in.
  void Tick(std::size_t sent, std::size_t answer = 0) {
    link_.tick();
    ASSERT_TRUE(printer_->WaitReceived(sent)) << printer_->received();
    if (answer) {
      ASSERT_TRUE(WaitInput(answer));
    }
  }
  // Waits, bounded, until the port holds `count` bytes to read.
  bool WaitInput(std::size_t count) {
    return platform::testing::WaitUntil([&] {
      platform::CommStatus status;
      // Asking for the queue length takes no bytes out of the port, so the whole answer is still
      // there for the next tick.
      link_.state().port->clear_comm_error(&status);
      return status.in_queue >= count;
    });
  }
  bool Logged(const std::string& text) const {
    for (const auto& e : events_)
      if (e.first == text) return true;
    return false;
  }

  platform::testing::TempEnvFolder dosdevices_{"DOSDEVICES"};
  platform::ScaledClock clock_{1.0};
  std::optional<EditorLinkPrinter> printer_;
  std::vector<std::pair<std::string, int>> events_;
  Workspace workspace_;
  EditorState editor_;
  ZymLink link_;
  testing::FakeStatusWindow status_;
  testing::FakeLog log_;
  testing::FakePrompt prompt_;
};

TEST_F(EditorLinkEndToEnd, PortSearchListsTheStandInsAndNothingButTerminals) {
  const auto folder = dosdevices_.path();
  for (int n = 1; n <= 255; ++n)  // unmapped names would fall back to the machine's own ports
    std::filesystem::create_symlink(folder / "absent", folder / ("COM" + std::to_string(n)));
  // The name is freed first, since create_symlink fails on one that exists. COM2 then leads to a
  // plain file.
  std::filesystem::remove(folder / "COM2");
  std::ofstream(folder / "plain.txt") << "not a port";
  std::filesystem::create_symlink(folder / "plain.txt", folder / "COM2");
  std::filesystem::remove(folder / "COM3");
  // The null device can be opened but is no terminal, so a search that only tried to open each
  // name would list it.
  std::filesystem::create_symlink("/dev/null", folder / "COM3");
  EditorLinkPrinter five("COM5"), twelve("COM12");
  // The result is in number order; sorted as text, COM12 would come before COM5.
  EXPECT_EQ(FindZymAvailCommPorts(platform::serial_port_opener(clock_)), (Lines{"COM5", "COM12"}));

  link_.state().port_name = "COM3";
  EXPECT_FALSE(link_.Init());
  EXPECT_EQ(events_.back(), std::make_pair(std::string("ZYM: (1)Cannot Open File Handle to COM3!"), 2));
}

TEST_F(EditorLinkEndToEnd, PollDecodesTheLabelsAndAsksForTheInventoryAtTheNextTick) {
  // Each value sets one bit in a different row: 0x20 is row 0 of byte 0, 0x02 row 4 of byte 2,
  // 0x01 row 3 of byte 3 and 0x10 row 1 of byte 4. Byte 1 stays clear.
  Start(Engine(EditorLinkMode::kNormal, {0x20, 0, 0x02, 0x01, 0x10}));
  Tick(5, 29);
  // This tick reads the 29 status bytes and sends the inventory request, whose 120 bytes stay
  // unread until the tick further down.
  Tick(5 + 7, 120);
  EXPECT_TRUE(link_.state().status_valid);
  EXPECT_EQ(status_.message.substr(0, 13), "Raw Data: *S|");
  EXPECT_EQ(status_.caption, " COM5 Printer Status ");
  EXPECT_EQ(status_.bits[std::make_pair(0, 0)], "Printer is Busy!!!");
  EXPECT_EQ(status_.bits[std::make_pair(0, 1)], "System OK.");
  EXPECT_EQ(status_.bits[std::make_pair(2, 4)], "Printer Offline!!!");
  EXPECT_EQ(status_.bits[std::make_pair(3, 3)], "Paper Low!!!");
  EXPECT_EQ(status_.bits[std::make_pair(4, 1)], "At Top of Form.");
  EXPECT_EQ(status_.job, "No Print Jobs Processed!");
  EXPECT_EQ(printer_->received(), "^Se|^^l|Ic|^");
  link_.tick();  // the inventory answer goes to the memo
  EXPECT_EQ(status_.memo.substr(0, 18), "*l|Ic|T0|R1|R3|F0|");
  EXPECT_TRUE(link_.state().inventory_shown);
}

TEST_F(EditorLinkEndToEnd, EnqSendsOneByteAndExpects29) {
  Start();
  link_.ChooseStatusRequest("ENQ");
  Tick(1, 29);
  // The second tick decodes the 29 bytes, which shows that the one-byte request is held to the
  // same answer length as "^Se|^".
  Tick(1 + 7);
  EXPECT_TRUE(link_.state().status_valid);
  // The escape ends at '^', which is no hex digit, so the text is byte 5 followed by the inventory
  // request.
  EXPECT_EQ(printer_->received(), "\x05^l|Ic|^");
}

TEST_F(EditorLinkEndToEnd, ACommandQueuedWithPollingOffGoesAtTheFirstTickAfter) {
  Start();
  link_.state().polling = false;
  editor_.preferences.output = ToolBarOutput::kPrinter;
  PressToolBarButton(7, editor_, workspace_, link_, prompt_);  // "Beep "
  link_.tick();                                                // off: nothing
  link_.state().polling = true;
  // Six bytes are the whole command. The exact comparison below shows that it outlived the idle
  // tick and that no status request went ahead of it.
  Tick(6);
  EXPECT_EQ(printer_->received(), "^b|1|^") << "nothing before the command";
}

TEST_F(EditorLinkEndToEnd, TwoButtonsInOnePeriodSendTheSecond) {
  Start();
  editor_.preferences.output = ToolBarOutput::kPrinter;
  PressToolBarButton(7, editor_, workspace_, link_, prompt_);  // "Beep "
  PressToolBarButton(5, editor_, workspace_, link_, prompt_);  // "Clear Error Status"
  // The second button's request replaces the first, so four bytes go out and no beep. The
  // following tick returns to the status request, which makes 9 bytes in all.
  Tick(4);
  Tick(4 + 5, 29);
  EXPECT_EQ(printer_->received(), "^C|^^Se|^");
}

TEST_F(EditorLinkEndToEnd, ManualSendingOfThreeLinesFourTimesSendsTheFirstAgain) {
  Start();
  workspace_.SetLines({"^P|1|1|A|^", "^P|2|1|B|^", "^P|3|1|C|^"});
  std::size_t sent = 0;
  for (int press = 0; press < 4; ++press) {
    ManualSending(link_, workspace_, log_, prompt_);
    // Each line is 10 bytes long. The fourth press relies on ManualSending setting the position
    // back to 0 after the third line; the empty message list below shows that no press was
    // refused.
    sent += 10;
    Tick(sent);
  }
  EXPECT_EQ(printer_->received(), "^P|1|1|A|^^P|2|1|B|^^P|3|1|C|^^P|1|1|A|^");
  EXPECT_TRUE(prompt_.messages.empty());
}

TEST_F(EditorLinkEndToEnd, DelayedJobSendsALineATickUntilCancelled) {
  Start();
  workspace_.SetLines({"^P|1|1|A|^", "^P|2|1|B|^", "^P|3|1|C|^"});
  SendAllWithDelay(link_, workspace_, log_, prompt_);
  Tick(10);
  Tick(20);
  CancelPrintJob(link_, workspace_, log_);
  // With the job cancelled, the tick sends the 5-byte status request in place of the third line:
  // 20 + 5 = 25.
  Tick(25, 29);
  EXPECT_EQ(printer_->received(), "^P|1|1|A|^^P|2|1|B|^^Se|^");
  EXPECT_EQ(link_.cursor().position, 0u);
  // The cancel resets the position before it builds the caption, hence 0 although two lines have
  // gone out.
  EXPECT_EQ(log_.caption, " Current Output To Printer 0 of 3 ");
}

TEST_F(EditorLinkEndToEnd, SendAllNoDelayGoesOutInOrderTheFirstLoggedTwice) {
  Start();
  workspace_.SetLines({"^P|1|1|A|^", "^P|2|1|B|^", "^P|3|1|C|^"});
  SendAllNoDelay(link_, workspace_, log_, prompt_);
  // The tick starts the burst, and the loop sleeps until each further line is due. Three lines of
  // 10 bytes make the 30 awaited below.
  link_.tick();
  while (link_.ServeBurst()) clock_.sleep_for(link_.NextBurstLine() - clock_.now());
  ASSERT_TRUE(printer_->WaitReceived(30));
  EXPECT_EQ(printer_->received(), "^P|1|1|A|^^P|2|1|B|^^P|3|1|C|^");
  EXPECT_EQ(printer_->WithEngine([](auto& e) { return e.job(); }), '3');
  // SendAllNoDelay logs the first line when it buffers it, and the burst logs it again, so three
  // lines leave four entries.
  EXPECT_EQ(log_.lines, (Lines{"^P|1|1|A|^", "^P|1|1|A|^", "^P|2|1|B|^", "^P|3|1|C|^"}));
  EXPECT_EQ(link_.cursor().position, 0u);
}

TEST_F(EditorLinkEndToEnd, FlushedPrinterThenAGoodAnswer) {
  Start(Engine(EditorLinkMode::kFlushed));
  // A flushed printer answers with 24 bytes instead of 29. The second tick reads them, reports the
  // flush and sends another request, which makes 10 bytes received.
  Tick(5, 24);
  Tick(10);
  EXPECT_EQ(status_.message, "Printer is Flushed! No Status Data!");
  EXPECT_TRUE(Logged("ZYM: Printer Is Flushed!"));
  // Switched only after the printer has taken the second request, so that one is still answered as
  // flushed and the third is the first to get a normal answer.
  printer_->WithEngine([](auto& e) { e.SetMode(EditorLinkMode::kNormal); });
  ASSERT_TRUE(WaitInput(24));  // the second request's flushed answer
  link_.tick();
  ASSERT_TRUE(printer_->WaitReceived(15));
  ASSERT_TRUE(WaitInput(29));
  // This tick reads the 29-byte answer, and only that clears the flushed state.
  link_.tick();
  EXPECT_FALSE(link_.state().flushed);
  EXPECT_EQ(status_.message.substr(0, 10), "Raw Data: ");
}

// Each mode of the stand-in, one tick after the status request.
TEST_F(EditorLinkEndToEnd, StandInModesShowTheirTexts) {
  struct Case {
    EditorLinkMode mode;
    std::size_t answer;
    const char* event;  // "" : none
  } const cases[] = {
      {EditorLinkMode::kWrongLength, 32,
       "ZYM:Recv Data Ignored. Response Size Incorrect! Expected 29 Got 32 !"},
      {EditorLinkMode::kTooLarge, 120,
       "ZYM:Recv Data Ignored. Response Size Incorrect! Expected 29 Got 120 !"},
      {EditorLinkMode::kSplit, 14, "ZYM:Recv Data Ignored. Response Size Incorrect! Expected 29 Got 14 !"},
      {EditorLinkMode::kSilent, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // Without this, a message logged by an earlier mode could satisfy the check for the present
    // one.
    events_.clear();
    link_.Close();
    Start(Engine(c.mode));
    // For the silent mode the count is 0, so there is no wait. For the split mode only the first
    // 14 bytes are awaited, and the tick below judges those alone.
    Tick(5, c.answer);
    link_.tick();
    if (*c.event) {
      EXPECT_TRUE(Logged(c.event));
    }
    EXPECT_FALSE(link_.state().status_valid);
    // An answer of the wrong size still counts as answering; only silence gives the other text.
    EXPECT_EQ(link_.AnswerText(), c.answer ? " Answering, " : " No Answer, ");
  }
}

TEST_F(EditorLinkEndToEnd, TheStandInProgramAnswersAsCom4WithItsStatusBits) {
  platform::testing::SpawnedProgram program(ZAV_STANDIN_PRINTER,
                                            {"--editor-link", "COM4", "--status-bits", "1000000000"});
  ASSERT_TRUE(program.started());
  // The program runs on its own, so the test waits for its COM4 link to appear before opening the
  // port. is_symlink looks at the link itself and not at its target.
  ASSERT_TRUE(
      platform::testing::WaitUntil([&] { return std::filesystem::is_symlink(dosdevices_.path() / "COM4"); }));
  link_.state().port_name = "COM4";
  ASSERT_TRUE(link_.Init());
  link_.state().polling = true;
  link_.tick();
  ASSERT_TRUE(WaitInput(29));
  link_.tick();
  EXPECT_TRUE(link_.state().status_valid);
  EXPECT_TRUE(link_.state().system_error);
  // Row 1 of byte 0 is the 0x10 entry, the same condition that system_error reports.
  EXPECT_EQ(status_.bits[std::make_pair(0, 1)], "System Error!!!");
}

}  // namespace
}  // namespace zav::printer::editor
