// The manual recovery on the engine: the window's buttons through ClickRecoveryButton, then the comm
// pass tick by tick on a scripted line with the stand-in printer behind it.
#include <gtest/gtest.h>

#include "devices/printer/download_printer.h"
#include "platform/clock.h"
#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "printer/download/recovery_port.h"
#include "printer/download/testing/test_bytes.h"
#include "printer/download/testing/vfx_writer.h"

namespace zav::printer::download::recovery_sending_test {
namespace {

using devices::printer::DownloadPrinter;
using devices::printer::PrinterModel;
using devices::printer::PrinterStage;
using testing::Pattern;

// The same word goes into the container and into the engine, so the two have to change together.
constexpr std::uint32_t kWord = 0x0BADF00D;

// Keeps the text of the log lines so that a test can look for one afterwards. Boxes are dropped,
// because the tests read them from the click's outcome.
struct NullView : DownloadView {
  void Log(const LogLine& line) override { lines.push_back(line.text); }
  void Box(const std::string&, const std::string&) override {}
  std::vector<std::string> lines;
};

// The members are public because the set-up lambdas in one of the tests reach them through a
// RecoverySendingTest reference, which protected access would not allow.
class RecoverySendingTest : public ::testing::Test {
 public:
  RecoverySendingTest() {
    testing::WriteBytes(folder_.path() / "ST800A.SLD", package_);
    const auto container = testing::WriteContainer(
        {testing::Introduction("QJX2-107", "QJX2 RS232", "QZL81ST", "[]"), image_, {}, kWord});
    testing::WriteBytes(folder_.path() / "FW.VFX", container);
    const auto read = ParseContainer(container, "FW.VFX");
    EXPECT_TRUE(read.loaded) << read.message;
    info_ = read.info;
    settings_.port_list = {1};
    // Both firmware paths name the same file, so the container is found for either serial download
    // type.
    settings_.rs232_firmware_path = settings_.linkara_firmware_path = folder_.path() / "FW.VFX";
    model_.package_size = package_.size();
    model_.image_size = image_.size();
  }

  // The engine with port 1 open (not started) on the line, the printer behind it.
  void Open() {
    // Builds a fresh printer and engine on every call, so tests change model_ and settings_ before
    // calling it.
    printer_ = std::make_unique<DownloadPrinter>(model_);
    line_.set_responder([this](std::span<const std::uint8_t> written) {
      // The printer gets each write together with the line's current settings, and its answer
      // becomes the line's reply.
      return platform::testing::ScriptedReply{printer_->Feed(written, line_.line_settings())};
    });
    ports_.add("COM1", line_);
    engine_ = std::make_unique<DownloadEngine>(settings_, folder_.path(), kWord, view_);
    engine_->SetContainer(info_, {});
    // A fatal failure here leaves only this helper, and the calling test runs on.
    ASSERT_FALSE(engine_->OpenPort(1, ports_.opener()));
  }
  // One comm pass, then 20 ms of clock time, so 50 ticks make one second.
  void Tick() {
    engine_->CommPass();
    clock_.advance(std::chrono::milliseconds(20));
  }
  // Comm passes until `done`, at most `limit`; gives the passes run.
  int TickUntil(const std::function<bool(const ADLPortState&)>& done, int limit = 400) {
    // The condition is tested after a pass, so at least one pass runs even if it already held. The
    // default limit of 400 passes is 8 seconds of clock time. Reaching it records a failure but
    // does not stop the test.
    for (int pass = 1; pass <= limit; ++pass) {
      Tick();
      if (done(State())) return pass;
    }
    ADD_FAILURE() << "step " << int{State().adl_state} << " poll setting " << int{State().poll_setting};
    return limit;
  }
  const ADLPortState& State() const { return engine_->Port(1).state; }
  RecoveryOutcome Click(RecoveryButton button, int download_type = 2) {
    return ClickRecoveryButton(*engine_, button, 1, download_type);
  }
  // A step whose port set-up finds bytes on their way is ignored: the operator clicks again.
  RecoveryOutcome ClickTaken(RecoveryButton button) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      RecoveryOutcome outcome = Click(button);
      // A process state means the step was taken and a box means it was refused, and both end the
      // loop. With neither, the click was ignored and is tried again after one pass, up to ten
      // times. Callers must check which of the two they got.
      if (outcome.process_state || outcome.box) return outcome;
      Tick();
    }
    ADD_FAILURE() << "the button was never taken";
    return {};
  }
  // Each write's length from the `from`-th write on.
  std::vector<std::size_t> WriteLengths(std::size_t from) const {
    std::vector<std::size_t> lengths;
    const auto writes = line_.writes();
    // A starting index at or past the end gives an empty list.
    for (std::size_t i = from; i < writes.size(); ++i) lengths.push_back(writes[i].size());
    return lengths;
  }
  // The printer answered; the recovery window was opened with `kind` chosen.
  void AnsweringWithKind(std::uint8_t kind) {
    TickUntil([](const ADLPortState& s) { return s.printer_answered; });
    RecoveryActivate(engine_->Port(1).state, 2);
    // Set after the activation, as an operator would choose the kind in a window that is already
    // open.
    engine_->Port(1).state.recovery_flush_kind = kind;
  }

  platform::testing::TempFolder folder_;
  platform::ManualClock clock_{false};
  platform::testing::ScriptedLine line_{clock_};
  platform::testing::ScriptedPorts ports_;
  std::vector<std::uint8_t> package_ = Pattern(300, 1, 13);
  std::vector<std::uint8_t> image_ = Pattern(1001, 2, 13);
  ContainerInfo info_;
  DownloadSettings settings_;
  PrinterModel model_;
  NullView view_;
  std::unique_ptr<DownloadPrinter> printer_;
  std::unique_ptr<DownloadEngine> engine_;
};

struct FlushKind {
  const char* name;
  bool networked_printer;
  std::uint8_t kind;
};

class RecoverySendingRoadTest : public RecoverySendingTest,
                                public ::testing::WithParamInterface<FlushKind> {};

// Runs the whole recovery in order and follows the poll setting through it: the flush goes from 4
// to 3, the soft loader from 5 to 3 and the image from 6 to 2. Each step needs what the one before
// left behind, so the clicks cannot be reordered.
TEST_P(RecoverySendingRoadTest, FlushSoftLoaderAndThePlainImageEachEndInTheirPollSetting) {
  model_.networked = GetParam().networked_printer;
  Open();
  AnsweringWithKind(GetParam().kind);

  EXPECT_EQ(ClickTaken(RecoveryButton::kFlush).process_state, "Process State: Sending Flush To Printer!");
  EXPECT_EQ(State().poll_setting, 4);
  TickUntil([](const ADLPortState& s) { return s.poll_setting != 4; });
  EXPECT_EQ(State().poll_setting, 3);
  EXPECT_TRUE(State().recovery_flush_sent);
  EXPECT_EQ(printer_->flushes(), 1);
  // The flush being sent is not enough. The soft loader step starts once the printer has answered
  // that it is flushed.
  TickUntil([](const ADLPortState& s) { return s.printer_flushed; });

  EXPECT_EQ(ClickTaken(RecoveryButton::kSoftLoader).process_state,
            "Process State: Sending Soft Loader To Printer!");
  EXPECT_EQ(State().poll_setting, 5);
  // Taken after the click and before the next pass, so the lengths compared below belong to the
  // package alone.
  const std::size_t before_package = line_.writes().size();
  TickUntil([](const ADLPortState& s) { return s.poll_setting != 5; });
  EXPECT_EQ(State().poll_setting, 3);
  EXPECT_TRUE(State().recovery_sld_sent);
  // 119 + 119 + 62 = 300, the size of the package.
  EXPECT_EQ(WriteLengths(before_package), (std::vector<std::size_t>{119, 119, 62}));
  EXPECT_EQ(printer_->package(), package_);

  const RecoveryOutcome firmware = ClickTaken(RecoveryButton::kFirmware);
  EXPECT_EQ(firmware.process_state, "Process State: Sending Binary File To Printer!");
  EXPECT_EQ(firmware.lines.at(0).text, "Manual Mode: Firmware Sent Port 1");
  EXPECT_EQ(State().poll_setting, 6);
  const std::size_t before_image = line_.writes().size();
  TickUntil([](const ADLPortState& s) { return s.poll_setting != 6; });
  EXPECT_EQ(State().poll_setting, 2);
  // 24, then 120 each, the rest (below 240) in one.
  std::vector<std::size_t> blocks{24};
  // 1001 - 24 leaves 977. Seven blocks of 120 bring that down to 137, which is below 240 and goes
  // out whole: 24 + 840 + 137 = 1001.
  std::size_t rest = image_.size() - 24;
  for (; rest >= 240; rest -= 120) blocks.push_back(120);
  blocks.push_back(rest);
  EXPECT_EQ(WriteLengths(before_image), blocks);
  EXPECT_EQ(printer_->image(), image_);  // the image alone, unscrambled
  EXPECT_EQ(printer_->stage(), PrinterStage::kApplication);

  // The firmware stays shown as sent; another one needs a new flush and soft loader.
  const RecoveryLabels labels = UpdateRecoveryStatus(State(), 2);
  EXPECT_EQ(labels.firmware, "Firmware State: Binary File Sent To Printer!");
  EXPECT_EQ(labels.flush, "Flush State: Flush NOT Sent To Printer!");
  EXPECT_EQ(labels.soft_loader, "Soft Loader State: Soft Loader NOT Sent To Printer!");
  EXPECT_EQ(State().flow_char, '1');
  // Finishing the image cleared the record of the flush, so a second image is refused with a box
  // and does not start.
  EXPECT_EQ(Click(RecoveryButton::kFirmware).box,
            (PrefBox{"Must Send Printer Flush First!!!", "Manual Printer Control!"}));
  EXPECT_TRUE(std::count(view_.lines.begin(), view_.lines.end(), "Manual Mode: SLD Sent Port 1"));
}

// The suffix comes from the row's name, which googletest requires to be unique and limited to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, RecoverySendingRoadTest,
                         ::testing::Values(FlushKind{"RS232", false, kRecoveryRS232},
                                           FlushKind{"Linkara", true, kRecoveryNetworked}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Sends the image to a printer that stops the sender again and again, and checks that nothing is
// written during a stop and nothing is lost.
TEST_F(RecoverySendingTest, TheImageWaitsWhileThePrinterHoldsXoff) {
  model_.stay_flushed = true;
  model_.xoff_every = 300;
  model_.xoff_headroom = 1;  // anything past its XOFF is lost
  Open();
  AnsweringWithKind(kRecoveryRS232);
  ASSERT_TRUE(State().printer_flushed);
  ClickTaken(RecoveryButton::kFlush);
  TickUntil([](const ADLPortState& s) { return s.poll_setting == 3; });
  ClickTaken(RecoveryButton::kSoftLoader);
  TickUntil([](const ADLPortState& s) { return s.poll_setting == 3; });
  ClickTaken(RecoveryButton::kFirmware);
  TickUntil([](const ADLPortState& s) { return s.flow_char == kXoff; });
  EXPECT_EQ(UpdateRecoveryStatus(State(), 2).flow, "Transmitter = XOff");
  const std::size_t held_at = line_.written().size();
  // Fifty passes are one second of clock time, in which the number of bytes written must not
  // change.
  for (int pass = 0; pass < 50; ++pass) Tick();
  EXPECT_EQ(line_.written().size(), held_at);
  EXPECT_EQ(State().poll_setting, 6);

  // Starts at 1 for the stop already reached above.
  int holds = 1;
  while (State().poll_setting == 6) {
    line_.deliver(printer_->TakeUnasked());
    printer_->Resume();
    // The condition is first tested after one pass, so the delivered bytes must have replaced the
    // old XOFF by then, or the same stop would be counted again.
    TickUntil([](const ADLPortState& s) { return s.flow_char == kXoff || s.poll_setting != 6; });
    // Leaving the wait because the image is finished adds nothing. Only a new XOFF counts.
    holds += State().flow_char == kXoff ? 1 : 0;
  }
  EXPECT_EQ(holds, 2);
  EXPECT_EQ(printer_->lost(), 0u);
  EXPECT_EQ(printer_->image(), image_);
  EXPECT_EQ(printer_->stage(), PrinterStage::kImage);  // it stays flushed, as asked
}

// A printer that reports itself flushed may get the soft loader straight away, so the package
// arrives although no flush was ever sent.
TEST_F(RecoverySendingTest, ASoftLoaderWithoutFlushOnAPrinterThatAnsweredFlushed) {
  model_.stay_flushed = true;
  Open();
  AnsweringWithKind(kRecoveryNetworked);
  ASSERT_TRUE(State().printer_flushed);
  EXPECT_FALSE(ClickTaken(RecoveryButton::kSoftLoader).box);
  EXPECT_EQ(State().poll_setting, 5);
  TickUntil([](const ADLPortState& s) { return s.poll_setting == 3; });
  EXPECT_EQ(printer_->package(), package_);
  EXPECT_EQ(printer_->flushes(), 0);
}

// Each row takes away one thing a step needs. A box is expected only where the operator must
// choose a file. The other rows are ignored without a word, and in every row the poll setting and
// the flush flag stay as they were.
TEST_F(RecoverySendingTest, AStepThatCannotStartLeavesThePortAsItWas) {
  const struct {
    const char* name;
    std::function<void(RecoverySendingTest&)> setup;
    RecoveryButton button;
    std::optional<PrefBox> box;
  } rows[] = {
      {"no package source",
       [](RecoverySendingTest& t) { std::filesystem::remove(t.folder_.path() / "ST800A.SLD"); },
       RecoveryButton::kSoftLoader, std::nullopt},
      {"no container read", [](RecoverySendingTest& t) { t.engine_->SetContainer(ContainerInfo{}, {}); },
       RecoveryButton::kFirmware, PrefBox{"No RS232 Download File Selected!!!", "Recovery Help"}},
      {"no Linkara container",
       [](RecoverySendingTest& t) {
         // The click still passes download type 2, so the Linkara wording in the box follows the
         // engine's own setting.
         t.engine_->settings().download_type = 1;
         t.engine_->settings().linkara_firmware_path = t.folder_.path() / "NONE.VFX";
       },
       RecoveryButton::kFirmware, PrefBox{"No Linkara Download File Selected!!!", "Recovery Help"}},
      {"port closed", [](RecoverySendingTest& t) { t.engine_->ClosePort(1); }, RecoveryButton::kFlush,
       std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new engine for each row keeps container and settings changes from carrying over. The
    // deleted package file stays deleted, which the later rows do not notice because they click
    // other buttons.
    Open();
    // The earlier steps are marked as done, so that what stops the click is the thing the row
    // removed and not a missing flush or soft loader.
    engine_->Port(1).state.recovery_flush_sent = true;
    engine_->Port(1).state.recovery_sld_sent = true;
    engine_->Port(1).state.poll_setting = 3;
    row.setup(*this);
    // A single click, because ClickTaken would take an ignored step as a reason to try again.
    const RecoveryOutcome outcome = Click(row.button);
    EXPECT_EQ(outcome.box, row.box);
    EXPECT_FALSE(outcome.process_state);
    EXPECT_EQ(State().poll_setting, 3);
    EXPECT_TRUE(State().recovery_flush_sent);
  }
}

TEST_F(RecoverySendingTest, ParallelPortOnlySetsTheFlags) {
  // Set before Open, which hands the settings to the engine.
  settings_.download_type = 3;
  Open();
  // No serial step runs: the image step would have refused the parallel type with a box.
  for (const auto button : {RecoveryButton::kFlush, RecoveryButton::kSoftLoader, RecoveryButton::kFirmware}) {
    EXPECT_FALSE(ClickRecoveryButton(*engine_, button, 10, 3).box);
  }
  for (int pass = 0; pass < 30; ++pass) Tick();
  const ADLPortState& lpt = engine_->Port(10).state;
  EXPECT_TRUE(lpt.recovery_flush_sent && lpt.recovery_sld_sent && lpt.recovery_firmware_sent);
  // It stays at 6 after 30 passes, whereas a serial image ends by setting it to 2.
  EXPECT_EQ(lpt.poll_setting, 6);
  EXPECT_EQ(UpdateRecoveryStatus(lpt, 3).firmware, "Firmware State: Binary File Sent To Printer!");
}

// Switches the polling by hand from one form to the other and then back to automatic, and watches
// what is written.
TEST_F(RecoverySendingTest, PollingInEitherFormEveryThirdPassAndTerminateGoesBackToAutomatic) {
  Open();
  AnsweringWithKind(kRecoveryNetworked);
  Click(RecoveryButton::kPollLinkara);
  std::size_t from = line_.writes().size();
  // Nine passes at one request every third pass give the three requests expected below.
  for (int pass = 0; pass < 9; ++pass) Tick();
  const std::vector<std::uint8_t> status_request{0x02, 0x12, 0x05, 0x34, 0x44};
  std::vector<std::uint8_t> sent;
  for (std::size_t i = from; i < line_.writes().size(); ++i) {
    const auto write = line_.writes()[i];
    // The writes are joined before comparing, so it makes no difference whether a request leaves
    // in one piece or several.
    sent.insert(sent.end(), write.begin(), write.end());
  }
  std::vector<std::uint8_t> three;
  for (int i = 0; i < 3; ++i) three.insert(three.end(), status_request.begin(), status_request.end());
  EXPECT_EQ(sent, three);
  EXPECT_EQ(State().comm_mode, 1);

  Click(RecoveryButton::kPollRS232);
  TickUntil([](const ADLPortState& s) { return s.printer_answered && s.detected_mode == 2; });
  Click(RecoveryButton::kTerminate);
  EXPECT_EQ(State().poll_setting, 7);
  from = line_.writes().size();
  for (int pass = 0; pass < 9; ++pass) Tick();
  // Only growth is checked, since the form of the automatic polling is not this test's concern.
  EXPECT_GT(line_.writes().size(), from) << "the automatic polling goes on";
}

}  // namespace
}  // namespace zav::printer::download::recovery_sending_test
