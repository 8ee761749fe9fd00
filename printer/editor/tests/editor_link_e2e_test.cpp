// The editor link on a real serial port: a pseudo-terminal with the stand-in printer's editor link
// serving its master side in a thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "devices/printer/editor_link_engine.h"
#include "devices/printer/testing/pty_editor_printer.h"
#include "editor_testing.h"
#include "printer/editor/print_job.h"

namespace zav::printer::editor {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

class EditorLinkEndToEnd : public ::testing::Test {
 protected:
  EditorLinkEndToEnd()
      : link_(
            clock_, platform::serial_port_opener(clock_), [](std::string_view, int) {}, workspace_, editor_) {
    link_.SetStatusView(&status_);
    link_.SetPrintLog(&log_);
    link_.state().port_name = printer_.path();
    EXPECT_TRUE(link_.Init());
    link_.state().polling = true;
  }
  // Waits, bounded, until the port holds `count` bytes to read.
  bool WaitInput(std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
      platform::CommStatus status;
      link_.state().port->clear_comm_error(&status);
      if (status.in_queue >= count) return true;
      std::this_thread::yield();
    }
    return false;
  }

  platform::ScaledClock clock_{1.0};
  devices::printer::testing::PtyPrinter printer_;
  Workspace workspace_;
  EditorState editor_;
  ZymLink link_;
  testing::FakeStatusWindow status_;
  testing::FakeLog log_;
  testing::FakePrompt prompt_;
};

TEST_F(EditorLinkEndToEnd, PollDecodesTheStatusAndAsksForTheInventoryAtTheNextTick) {
  printer_.WithEngine([](auto& e) { e.SetStatusBits({0x20, 0, 0x02, 0x01, 0x10}); });
  link_.tick();
  ASSERT_TRUE(printer_.WaitReceived(5));
  ASSERT_TRUE(WaitInput(29));
  link_.tick();
  EXPECT_TRUE(link_.state().status_valid);
  EXPECT_EQ(status_.bits[std::make_pair(0, 0)], "Printer is Busy!!!");
  EXPECT_EQ(status_.bits[std::make_pair(2, 4)], "Printer Offline!!!");
  EXPECT_EQ(status_.bits[std::make_pair(3, 3)], "Paper Low!!!");
  EXPECT_EQ(status_.bits[std::make_pair(4, 1)], "At Top of Form.");
  ASSERT_TRUE(printer_.WaitReceived(12));
  EXPECT_EQ(printer_.received(), "^Se|^^l|Ic|^");
}

TEST_F(EditorLinkEndToEnd, EnqSendsOneByte) {
  link_.ChooseStatusRequest("ENQ");
  link_.tick();
  ASSERT_TRUE(printer_.WaitReceived(1));
  ASSERT_TRUE(WaitInput(29));
  link_.tick();
  EXPECT_TRUE(link_.state().status_valid);
  ASSERT_TRUE(printer_.WaitReceived(8));
  EXPECT_EQ(printer_.received(), "\x05^l|Ic|^");
}

TEST_F(EditorLinkEndToEnd, SendAllNoDelayGoesOutInOrder) {
  workspace_.SetLines({"^P|1|1|A|^", "^P|2|1|B|^", "^P|3|1|C|^"});
  SendAllNoDelay(link_, workspace_, log_, prompt_);
  link_.tick();
  while (link_.ServeBurst())
    std::this_thread::sleep_until(clock_.to_real(link_.NextBurstLine() - clock_.now()) +
                                  std::chrono::steady_clock::now());
  ASSERT_TRUE(printer_.WaitReceived(30));
  EXPECT_EQ(printer_.received(), "^P|1|1|A|^^P|2|1|B|^^P|3|1|C|^");
  EXPECT_EQ(printer_.WithEngine([](auto& e) { return e.job(); }), '3');
  EXPECT_EQ(log_.lines, (Lines{"^P|1|1|A|^", "^P|1|1|A|^", "^P|2|1|B|^", "^P|3|1|C|^"}));
}

}  // namespace
}  // namespace zav::printer::editor
