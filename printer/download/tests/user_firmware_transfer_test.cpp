/*
 * Runs the firmware download against a simulated printer on a scripted serial line and checks what
 * the printer received, which sub-states were reported and how many ticks it took. The fixture
 * writes a soft loader package and a container to a temporary folder. Start takes an open port and
 * a request, and repeated Tick calls then carry the flush, the package and the image. One test
 * leaves the ticking to TransferThread and follows it through a locking view; the others tick by
 * hand. Tests that change the printer model call Connect afterwards, so that the printer is built
 * from it.
 */
#include "printer/download/user_firmware_transfer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>

#include "devices/printer/download_printer.h"
#include "platform/clock.h"
#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "printer/download/testing/test_bytes.h"
#include "printer/download/testing/vfx_writer.h"
#include "printer/download/user_firmware_header.h"

namespace zav::printer::download {
namespace {

using devices::printer::DownloadPrinter;
using devices::printer::PrinterModel;

constexpr std::uint32_t kWord = 0x0BADF00D;

using testing::Pattern;
using testing::WriteBytes;

// Keeps the reports without a lock, so it fits only tests that call Tick on their own thread.
struct RecordingTransferView : TransferView {
  void SubStateChanged(int sub_state) override { seen.push_back(sub_state); }
  std::vector<int> seen;
};

class UserTransferTest : public ::testing::Test {
 protected:
  UserTransferTest() {
    WriteBytes(folder_.path() / "ST800A.SLD", package_);
    WriteBytes(folder_.path() / "FW.VFX",
               testing::WriteContainer(
                   {testing::Introduction("QJX2-107", "QJX2 RS232", "QZL81ST"), image_, {}, kWord}));
    // The sizes must be set before Connect, which builds the printer from model_.
    model_.package_size = package_.size();
    model_.image_size = image_.size();
    Connect();
  }

  // A fresh stand-in (a printer just powered up) answering every write as the line is set then.
  void Connect() {
    printer_ = std::make_unique<DownloadPrinter>(model_);
    // One parity is noted per write, as the line is set at that moment, so parities_[i] belongs to
    // the i-th write. The responder looks up printer_ at each write instead of keeping the old
    // pointer.
    line_.set_responder([this](std::span<const std::uint8_t> written) {
      parities_.push_back(line_.line_settings().parity);
      return platform::testing::ScriptedReply{printer_->Feed(written, line_.line_settings())};
    });
  }

  std::shared_ptr<platform::SerialChannel> OpenPort(std::uint32_t baud) {
    std::shared_ptr<platform::SerialChannel> port = line_.open().channel;
    platform::LineSettings line;
    line.baud = baud;
    port->set_line_settings(line);
    return port;
  }

  TransferRequest Request(TransferForm form) {
    return {form, folder_.path() / "ST800A.SLD", folder_.path() / "FW.VFX", kWord};
  }

  // Ticks until the download is idle again, at most `limit`; the ticks taken.
  int Run(int limit = 2000) {
    for (int tick = 1; tick <= limit; ++tick) {
      transfer_.Tick();
      // The line runs on clock_, so the clock moves by one tick length per tick to keep the two in
      // step.
      clock_.advance(transfer_.TickLength());
      if (transfer_.State() == kManualIdle) return tick;
    }
    return limit;
  }

  platform::testing::TempFolder folder_;
  platform::ManualClock clock_{false};
  platform::testing::ScriptedLine line_{clock_};
  std::vector<std::uint8_t> package_ = Pattern(300, 1);
  std::vector<std::uint8_t> image_ = Pattern(1001, 2);
  PrinterModel model_;
  std::unique_ptr<DownloadPrinter> printer_;
  std::vector<platform::Parity> parities_;
  RecordingTransferView view_;
  // Declared after view_, because it is built from it and members are constructed in order of
  // declaration.
  UserFirmwareTransfer transfer_{view_};
};

// Sub-states in the order a successful download reports them. The codes do not simply rise: 11,
// 10, 9 and 20, 19, 18 run downwards, and the read errors 8 and 17 are absent. Several blocks in
// one phase add no repeats.
const std::vector<int> kWholeRoad = {1, 2, 3, 4, 5, 6, 11, 10, 9, 12, 13, 14, 15, 20, 19, 18, 21};

class WholeTransferTest : public UserTransferTest, public ::testing::WithParamInterface<TransferForm> {};

TEST_P(WholeTransferTest, FlushSoftLoaderAndPlainImageAtOneBlockPerTick) {
  const bool linkara = GetParam() == TransferForm::kLinkara;
  model_.networked = linkara;
  Connect();
  auto port = OpenPort(linkara ? 19200 : 38400);
  platform::CommTimeouts before;
  // A distinctive value, compared again after the run, shows that the transfer leaves the port's
  // timeouts as it found them.
  before.read_constant = 500;
  port->set_timeouts(before);
  ASSERT_TRUE(transfer_.Start(port, Request(GetParam())));
  EXPECT_EQ(transfer_.State(), kManualStarted);
  const int ticks = Run();
  EXPECT_EQ(printer_->flushes(), 1);
  EXPECT_EQ(printer_->package(), package_);
  EXPECT_EQ(printer_->image(), image_);
  EXPECT_EQ(printer_->version(), "QJX2-107");
  EXPECT_EQ(view_.seen, kWholeRoad);
  EXPECT_EQ(transfer_.SubState(), 21);
  EXPECT_EQ(SubStateText(transfer_.SubState()), "BEX Down Load Complete");
  // One tick each for the flush, the poll and the answer, one per block (3 soft loader blocks; the
  // image in 24, seven times 120 and the last 137), and one to see the last block drained.
  EXPECT_EQ(ticks, 3 + 3 + 9 + 1);
  // The port is left as the set-up made it.
  platform::LineSettings after;
  port->get_line_settings(after);
  EXPECT_EQ(after.parity, platform::Parity::none);
  EXPECT_EQ(after.baud, linkara ? 19200u : 38400u);
  EXPECT_EQ(port->timeouts(), before);
  if (linkara) {
    // The flush frame: its STX alone in mark parity, the rest in space parity.
    const auto writes = line_.writes();
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[0], std::vector<std::uint8_t>{0x02});
    EXPECT_EQ(parities_[0], platform::Parity::mark);
    EXPECT_EQ(parities_[1], platform::Parity::space);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, WholeTransferTest,
                         ::testing::Values(TransferForm::kNormal, TransferForm::kLinkara),
                         [](const auto& param_info) {
                           return param_info.param == TransferForm::kLinkara ? "Linkara" : "Normal";
                         });

// A file that is no container is sent neither cut nor unscrambled, so the printer must hold the
// very bytes of the file.
TEST_F(UserTransferTest, AFileThatIsNotAContainerGoesAsItStands) {
  const auto raw = Pattern(500, 9);
  WriteBytes(folder_.path() / "FW.VFX", raw);
  model_.image_size = raw.size();
  Connect();
  ASSERT_TRUE(transfer_.Start(OpenPort(38400), Request(TransferForm::kNormal)));
  Run();
  EXPECT_EQ(printer_->image(), raw);
  EXPECT_EQ(transfer_.SubState(), 21);
}

TEST_F(UserTransferTest, AFileThatCannotBeReadEndsTheDownloadWithItsText) {
  struct Case {
    const char* missing;
    int last;
    bool package_sent;
  };
  const Case table[] = {{"ST800A.SLD", 8, false}, {"FW.VFX", 17, true}};
  for (const Case& c : table) {
    SCOPED_TRACE(c.missing);
    Connect();
    view_.seen.clear();
    auto request = Request(TransferForm::kNormal);
    (c.last == 8 ? request.soft_loader : request.image) = folder_.path() / "absent";
    // Start accepts the request although a file is missing; that shows only when the file's turn
    // comes. A missing image therefore ends in 17 after the whole package has gone out, a missing
    // soft loader in 8 before it.
    ASSERT_TRUE(transfer_.Start(OpenPort(38400), request));
    Run();
    EXPECT_EQ(transfer_.State(), kManualIdle);
    EXPECT_EQ(view_.seen.back(), c.last);
    EXPECT_EQ(printer_->package() == package_, c.package_sent);
    EXPECT_TRUE(printer_->image().empty());
  }
}

TEST_F(UserTransferTest, StopEndsAtOnceAndTheNextDownloadWorks) {
  ASSERT_TRUE(transfer_.Start(OpenPort(38400), Request(TransferForm::kNormal)));
  // By the tick count of a whole run, nine ticks are three for the flush exchange, three soft
  // loader blocks and three of the nine image blocks, so the stop falls inside the image.
  for (int tick = 0; tick < 9; ++tick) transfer_.Tick();
  ASSERT_EQ(transfer_.SubState(), kBexBuilding);
  const std::size_t written = line_.written().size();
  transfer_.InitDownLoadProcess();
  EXPECT_EQ(transfer_.State(), kManualIdle);
  EXPECT_EQ(transfer_.SubState(), 0);
  EXPECT_EQ(view_.seen.back(), 0);
  for (int tick = 0; tick < 20; ++tick) transfer_.Tick();
  EXPECT_EQ(line_.written().size(), written);
  EXPECT_GT(printer_->image().size(), 0u);
  EXPECT_LT(printer_->image().size(), image_.size());

  Connect();  // the printer is powered up again
  ASSERT_TRUE(transfer_.Start(OpenPort(38400), Request(TransferForm::kNormal)));
  Run();
  EXPECT_EQ(printer_->image(), image_);
  EXPECT_EQ(transfer_.SubState(), 21);
}

// Tells the test thread of each sub-state the download thread enters, and when on the clock.
class SignallingView final : public TransferView {
 public:
  explicit SignallingView(const platform::Clock& clock) : clock_(clock) {}
  void SubStateChanged(int sub_state) override {
    std::scoped_lock lock(mutex_);
    seen_.push_back(sub_state);
    // Only the first entry is kept, so a sub-state reported again does not move its time.
    if (!entered_at_.contains(sub_state)) entered_at_[sub_state] = clock_.now();
    changed_.notify_all();
  }
  platform::Clock::TimePoint EnteredAt(int sub_state) {
    std::scoped_lock lock(mutex_);
    // Here at throws for a sub-state not yet entered, so WaitFor has to succeed first.
    return entered_at_.at(sub_state);
  }
  bool WaitFor(int sub_state) {
    std::unique_lock lock(mutex_);
    // The predicate looks at all reports since the last Clear, so an entry that came before the
    // wait is not missed. The ten seconds are real time and only bound a failing test.
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return std::find(seen_.begin(), seen_.end(), sub_state) != seen_.end(); });
  }
  // Without this, WaitFor in a second run would be satisfied at once by the reports of the first.
  void Clear() {
    std::scoped_lock lock(mutex_);
    seen_.clear();
    entered_at_.clear();
  }

 private:
  const platform::Clock& clock_;
  // Guards seen_ and entered_at_, which the download thread writes and the test thread reads.
  std::mutex mutex_;
  std::map<int, platform::Clock::TimePoint> entered_at_;
  std::condition_variable changed_;
  std::vector<int> seen_;
};

TEST_F(UserTransferTest, TheDownloadThreadRunsTheTicksAndTheWindowThreadStopsIt) {
  platform::ManualClock clock(true);  // time runs on while the download thread sleeps
  SignallingView view(clock);
  UserFirmwareTransfer transfer(view);
  // Declared last so that it is destroyed first, while the transfer, view and clock it uses still
  // exist.
  TransferThread thread(transfer, clock);
  ASSERT_TRUE(transfer.Start(OpenPort(38400), Request(TransferForm::kNormal)));
  ASSERT_TRUE(view.WaitFor(kBexDone));
  EXPECT_EQ(transfer.State(), kManualIdle);
  EXPECT_EQ(printer_->image(), image_);
  // The thread keeps to the tick: the sixteen ticks of the whole road (see above) take fifteen
  // ticks' time from the first to the last, and no more.
  EXPECT_EQ(view.EnteredAt(kBexDone) - view.EnteredAt(kSendingFlush), 15 * std::chrono::milliseconds(20));

  Connect();
  view.Clear();
  ASSERT_TRUE(transfer.Start(OpenPort(38400), Request(TransferForm::kNormal)));
  ASSERT_TRUE(view.WaitFor(kBexBuilding));
  transfer.InitDownLoadProcess();
  EXPECT_EQ(transfer.State(), kManualIdle);
  const std::size_t written = line_.written().size();
  // One second is the time of fifty ticks, enough for a download still running to write more.
  clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(line_.written().size(), written);
}

TEST_F(UserTransferTest, WithoutAPortNothingStarts) {
  EXPECT_FALSE(transfer_.Start(nullptr, Request(TransferForm::kNormal)));
  auto port = OpenPort(38400);
  port->close();
  EXPECT_FALSE(transfer_.Start(port, Request(TransferForm::kNormal)));
  EXPECT_EQ(transfer_.State(), kManualIdle);
  transfer_.Tick();
  EXPECT_TRUE(line_.written().empty());
}

TEST_F(UserTransferTest, ASilentPrinterIsPolledAndFlushedAgainEverySevenAndAHalfSeconds) {
  line_.set_responder([](std::span<const std::uint8_t>) { return platform::testing::ScriptedReply{}; });
  ASSERT_TRUE(transfer_.Start(OpenPort(38400), Request(TransferForm::kNormal)));
  // Each round: the flush, then 374 ticks of waiting with a poll every third, then 7.5 s are up.
  const int round = 1 + 375;
  // Two full rounds of 376 ticks and one tick more, which opens the third round: that gives three
  // flushes but polls for two rounds only, 125 each. This last tick reports both 1 and 2.
  for (int tick = 0; tick < 2 * round + 1; ++tick) {
    transfer_.Tick();
    clock_.advance(transfer_.TickLength());
  }
  int flushes = 0, polls = 0;
  for (const auto& write : line_.writes()) {
    const std::string text(write.begin(), write.end());
    flushes += text == "^F|XALL-$0$|^";
    // The length is given because the poll ends in a zero byte, at which a plain C string would
    // stop.
    polls += text == std::string("\x05\x0D\x0A\x00", 4);
  }
  EXPECT_EQ(flushes, 3);
  EXPECT_EQ(polls, 2 * 125);
  EXPECT_EQ(transfer_.State(), kManualRunning);
  EXPECT_EQ(transfer_.SubState(), kWaitFlushAnswer);
  EXPECT_EQ(view_.seen, (std::vector<int>{1, 2, 1, 2, 1, 2}));
}

}  // namespace
}  // namespace zav::printer::download
