// What the engine does when a routine throws, a file cannot be read or a write fails: the routine
// says so in its own words and ends, the port stays where it was, and nothing sent is lost.
#include <gtest/gtest.h>

#include <ostream>

#include <set>
#include <stdexcept>

#include "printer/download/tests/engine_test_fixture.h"

namespace zav::printer::download::engine_test {
namespace {

using Stage = LineFaults::Stage;

bool EndsWith(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& tail) {
  return bytes.size() >= tail.size() && std::equal(tail.begin(), tail.end(), bytes.end() - static_cast<std::ptrdiff_t>(tail.size()));
}

TEST_F(DownloadEngineTest, ARoutineThatThrowsEndsForItsPortAndThePassGoesOnWithTheNext) {
  LineFaults faults;
  faults.on_write = [] { throw std::runtime_error("line gone"); };
  platform::testing::ScriptedLine first(clock_), second(clock_);
  DownloadPrinter throwing(model_), loading(model_);
  Connect(first, throwing);
  Connect(second, loading);
  settings_.port_list = {1, 2};
  DownloadEngine engine(settings_, folder_.path(), kWord, view_);
  engine.SetContainer(info_, templates_);
  ASSERT_FALSE(engine.OpenPort(1, Opener(&faults)));
  ASSERT_FALSE(engine.OpenPort(2, ports_.opener()));
  engine.StartPort(1);
  engine.StartPort(2);
  Run(engine, [&] { return engine.Port(2).state.adl_state == 46; });
  EXPECT_EQ(engine.Port(2).state.completed_count, 1);
  EXPECT_EQ(loading.image(), image_);
  EXPECT_TRUE(throwing.package().empty());
  const std::set<std::string> caught(view_.exceptions.begin(), view_.exceptions.end());
  EXPECT_EQ(caught, (std::set<std::string>{"line gone - PollOneLynkaPort", "line gone - PollOneRS232Port"}));
}

// A path the system refuses to look at (a name longer than a file name may be) is a file that
// cannot be opened: the step's own line, no exception, the step tried again on the next pass.
TEST_F(DownloadEngineTest, AFirmwarePathTheSystemRefusesIsAFileThatCannotBeOpened) {
  const auto refused = folder_.path() / std::string(300, 'x') / "FW.VFX";
  settings_.rs232_firmware_path = refused;
  settings_.load_selection = 1;
  auto rig = StartOne();
  auto& [line, printer, engine, port] = *rig;
  const auto& state = rig->state();
  Run(engine, [&] { return state.adl_state == 38; }, 60);
  ASSERT_EQ(state.adl_state, 38);
  Run(engine, [] { return false; }, 2);
  EXPECT_EQ(state.adl_state, 38);
  EXPECT_TRUE(view_.exceptions.empty()) << view_.exceptions.front();
  EXPECT_EQ(view_.LevelOf("Comm 1 Cannot Open File " + refused.string()), 2);
}

// The container was cut after it was read: the image is not sent short. Once it is whole again the
// printer gets all of it.
TEST_F(DownloadEngineTest, AContainerCutSinceItWasReadHoldsTheImageUntilItIsWhole) {
  settings_.load_selection = 1;
  const auto container_path = folder_.path() / "FW.VFX";
  const auto whole = Container();
  Write(container_path, std::vector<std::uint8_t>(whole.begin(), whole.begin() + 300));
  auto rig = StartOne();
  auto& [line, printer, engine, port] = *rig;
  const auto& state = rig->state();
  Run(engine, [&] { return state.adl_state == 38 && view_.Logged("Comm 1 ADLLoadFile Error Reading Vex Input File!"); },
      60);
  EXPECT_EQ(view_.LevelOf("Comm 1 ADLLoadFile Error Reading Vex Input File!"), 2);
  EXPECT_TRUE(printer.image().empty());
  Write(container_path, whole);
  Run(engine, [&] { return state.adl_state == 46; });
  EXPECT_EQ(printer.image(), image_);
  EXPECT_EQ(state.completed_count, 1);
}

// A write that fails is the routine's own line at level 2; the step and the file position stay, so
// the same bytes go again once the line takes them, and the printer gets everything exactly once
// in order.
struct FailedWrite {
  const char* name;
  bool networked;
  std::uint8_t arm_at;  // the step from which writes fail (0 from the start)
  Stage stage;          // a networked frame's stage that fails
  std::function<bool(std::span<const std::uint8_t>)> picks;  // or the plain writes that fail
  const char* line;
  bool slf_again = false;  // the failure stops polling: the SLF runs out of time and starts over
};
void PrintTo(const FailedWrite& c, std::ostream* out) { *out << c.name; }

class FailedWriteTest : public DownloadEngineTest, public ::testing::WithParamInterface<FailedWrite> {};

TEST_P(FailedWriteTest, TheRoutineSaysSoAndSendsTheSameBytesAgain) {
  const FailedWrite& c = GetParam();
  if (c.networked) UseNetworked();
  LineFaults faults;
  auto rig = StartOne(true, &faults);
  auto& [line, printer, engine, port] = *rig;
  const auto& state = rig->state();
  int armed_ticks = -1;
  std::uint8_t step_when_refused = 0;
  Run(engine, [&] { return state.adl_state == 46; }, 400, [&] {
    if (armed_ticks < 0 && (c.arm_at == 0 || state.adl_state == c.arm_at)) {
      armed_ticks = 0;
      faults.frame_stage = c.stage;
      faults.fail_write = c.picks;
    } else if (armed_ticks >= 0 && ++armed_ticks >= 40 && faults.refused > 0 && step_when_refused == 0) {
      step_when_refused = state.adl_state;
      faults.frame_stage = Stage::kNone;
      faults.fail_write = {};
    }
  });
  EXPECT_GT(faults.refused, 0);
  EXPECT_EQ(view_.LevelOf(c.line), 2);
  if (c.arm_at != 0 && c.arm_at != 48) {
    EXPECT_EQ(step_when_refused, c.arm_at);
  }
  EXPECT_EQ(state.adl_state, 46);
  EXPECT_EQ(state.completed_count, 1);
  EXPECT_EQ(printer.flushes(), 1);
  EXPECT_EQ(printer.package(), package_);
  EXPECT_EQ(printer.image(), image_);
  if (c.slf_again) {
    EXPECT_TRUE(EndsWith(printer.slf(), slf_));
  } else {
    EXPECT_EQ(printer.slfs(), std::vector<std::vector<std::uint8_t>>{slf_});
  }
  EXPECT_EQ(printer.tickets().size(), 1u);
}

bool Carries(std::span<const std::uint8_t> bytes, std::string_view text) {
  return AsText(bytes).find(text) != std::string_view::npos;
}

INSTANTIATE_TEST_SUITE_P(
    Writes, FailedWriteTest,
    ::testing::Values(
        FailedWrite{"RS232Flush", false, 0, Stage::kNone,
                    [](auto bytes) { return Carries(bytes, "^F|XALL-$0$|^"); },
                    "Comm 1 Cannot Sendout RS232 Flush Bytes!"},
        FailedWrite{"NetworkedFlushMark", true, 24, Stage::kMark, {},
                    "Comm 1 Cannot Set Comm Port State Linkara Flush!"},
        FailedWrite{"NetworkedFlushFirstByte", true, 24, Stage::kStx, {},
                    "Com 1 Cannot Sendout First Linkara Flush Byte!"},
        FailedWrite{"NetworkedFlushRest", true, 24, Stage::kRest, {},
                    "Comm 1 Cannot Sendout Rest of Linkara Flush Bytes!"},
        FailedWrite{"SoftLoaderBlocks", false, 32, Stage::kNone, [](auto bytes) { return bytes.size() == 119; },
                    "Comm 1 ADLLoadFile Error Writing SLD Block!"},
        FailedWrite{"ImageBlocks", true, 40, Stage::kNone, [](auto bytes) { return bytes.size() == 120; },
                    "Comm 1 ADLLoadFile Error Writing Vex Block!"},
        FailedWrite{"RS232SLFBlocks", false, 48, Stage::kNone, [](auto bytes) { return bytes.size() == 100; },
                    "Com 1 Cannot Cannot Write Data-SLF Linkara - Polling Stopped!"},
        FailedWrite{"NetworkedSLFFirstByte", true, 48, Stage::kStx, {}, "Com 1 Cannot Write First Linkara Byte-SLF"},
        FailedWrite{"NetworkedSLFSpaceParity", true, 48, Stage::kSpace, {},
                    "Com 1 Cannot Set Comm Port State-SLF Linkara - Polling Stopped!", true},
        FailedWrite{"NetworkedSLFRest", true, 48, Stage::kRest, {},
                    "Com 1 Cannot Cannot Write Data-SLF Linkara - Polling Stopped!", true},
        FailedWrite{"RS232Ticket", false, 0, Stage::kNone, [](auto bytes) { return Carries(bytes, "^j|^"); },
                    "Com 1 Cannot Sendout Test Ticket!"},
        FailedWrite{"NetworkedTicketRest", true, 0, Stage::kNone, [](auto bytes) { return Carries(bytes, "^j|^"); },
                    "Com 1 Cannot Sendout Linkara Test Ticket!"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The polls of an idle port: each kind and stage has its line; a poll that failed is asked again
// (a reset stays a reset), and a failure after the address byte stops polling until the service
// pass has counted three passes.
struct FailedPoll {
  const char* name;
  bool networked;
  std::uint8_t poll_type;
  Stage stage;
  const char* picked;  // plain writes carrying this fail
  const char* line;
  bool stops_polling;
};
void PrintTo(const FailedPoll& c, std::ostream* out) { *out << c.name; }

class FailedPollTest : public DownloadEngineTest, public ::testing::WithParamInterface<FailedPoll> {};

TEST_P(FailedPollTest, ThePollSaysSoAndIsAskedAgain) {
  const FailedPoll& c = GetParam();
  if (c.networked) UseNetworked();
  LineFaults faults;
  auto rig = StartOne(false, &faults);
  auto& [line, printer, engine, port] = *rig;
  auto& state = engine.Port(port).state;
  Run(engine, [&] { return state.printer_answered && state.detected_mode == (c.networked ? 1 : 2); }, 5);
  ASSERT_TRUE(state.printer_answered);
  state.poll_type = c.poll_type;
  faults.frame_stage = c.stage;
  if (c.picked != nullptr) {
    const std::string picked = c.picked;
    faults.fail_write = [picked](auto bytes) { return Carries(bytes, picked); };
  }
  for (int tick = 0; tick < 6 && faults.refused == 0; ++tick) engine.CommPass();
  ASSERT_EQ(faults.refused, 1);
  EXPECT_EQ(view_.LevelOf(c.line), 2);
  EXPECT_EQ(state.poll_type, c.poll_type);
  EXPECT_EQ(state.poll_printer, !c.stops_polling);
  faults.frame_stage = Stage::kNone;
  faults.fail_write = {};
  for (int pass = 0; pass < 3; ++pass) engine.ServicePass();
  EXPECT_TRUE(state.poll_printer);
  Run(engine, [&] { return state.poll_type == 1 && state.printer_answered; }, 3);
  EXPECT_EQ(state.poll_type, 1);
  EXPECT_TRUE(state.printer_answered);
}

INSTANTIATE_TEST_SUITE_P(
    Polls, FailedPollTest,
    ::testing::Values(
        FailedPoll{"RS232Status", false, 1, Stage::kNone, "\x05", "Com 1 Cannot Sendout RS232 Polling Bytes!", false},
        FailedPoll{"RS232Reset", false, 4, Stage::kNone, "^r|^", "Com 1 Cannot Sendout RS232 Reset Printer Bytes!",
                   false},
        FailedPoll{"NetworkedMark", true, 1, Stage::kMark, nullptr, "(1)Cannot Set Comm 1 State!", false},
        FailedPoll{"NetworkedStatusFirstByte", true, 1, Stage::kStx, nullptr, "Com 1 Cannot Sendout First Linkara Byte!",
                   false},
        FailedPoll{"NetworkedResetFirstByte", true, 4, Stage::kStx, nullptr, "Com 1 Cannot Sendout Linkara Ping!", false},
        FailedPoll{"NetworkedSpaceParity", true, 1, Stage::kSpace, nullptr,
                   "Com 1 Cannot Sendout First Linkara Poll Byte!", true},
        FailedPoll{"NetworkedStatusRest", true, 1, Stage::kRest, nullptr,
                   "Com 1 Cannot Sendout Rest of Linkara Poll Bytes!", true},
        FailedPoll{"NetworkedResetRest", true, 4, Stage::kRest, nullptr,
                   "Com 1 Cannot Sendout Rest of Linkara Reset Printer Bytes!", true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(DownloadEngineTest, UniversalFirmwaresSpecialControlThatFailsIsLoggedAndTheSLFGoesOn) {
  Write(folder_.path() / "P9NullHdr.pfi", package_);
  info_.universal = true;
  model_.generation = {'9', 'P'};
  LineFaults faults;
  faults.fail_write = [](auto bytes) { return Carries(bytes, "^z|"); };
  auto rig = StartOne(true, &faults);
  auto& [line, printer, engine, port] = *rig;
  Run(engine, [&] { return rig->state().adl_state == 46; });
  EXPECT_EQ(view_.LevelOf("Com 1 Cannot Sendout Command ^z|V|S|T|^!"), 2);
  EXPECT_EQ(faults.refused, 1);  // the second command is not tried after the first failed
  EXPECT_TRUE(printer.controls().empty());
  EXPECT_EQ(printer.slf(), slf_);
}

// A slow line brings the printer's RS232 library inventory in two reads (the printer takes no request
// while it still sends): the second piece joins the first, the SLF is confirmed at once and the
// printer counts as loaded.
TEST_F(DownloadEngineTest, AnRS232InventoryInTwoReadsConfirmsTheSLF) {
  auto rig = StartOne();
  auto& [line, printer, engine, port] = *rig;
  line.set_responder([&line, &printer](std::span<const std::uint8_t> written) {
    if (line.pending_inbound() > 0) return platform::testing::ScriptedReply{};
    // About 1.3 reads long: 2 ms a byte.
    const bool inventory = AsText(written) == "^l|Ic|^";
    line.set_reply_timing({}, inventory ? std::chrono::milliseconds(2) : std::chrono::milliseconds(0));
    return platform::testing::ScriptedReply{printer.Feed(written, line.line_settings())};
  });
  const auto& state = rig->state();
  Run(engine, [&] { return state.adl_state == 46; });
  EXPECT_EQ(printer.slfs().size(), 1u);
  EXPECT_TRUE(view_.Logged("Comm 1 ADL Complete."));
  EXPECT_EQ(state.completed_count, 1);
}

// While the templates are listed, whatever the printer answers to the inventory request (here a
// status answer with other bits) shows only that it is there.
TEST_F(DownloadEngineTest, AReadWhileTheTemplatesAreListedChangesNothingElse) {
  auto rig = StartOne(false);
  auto& [line, printer, engine, port] = *rig;
  auto& state = engine.Port(port).state;
  Run(engine, [&] { return state.printer_answered && state.detected_mode == 2; }, 3);
  const StatusBytes before = state.status_bytes;
  const std::string version = state.printer_version;
  state.poll_type = 2;
  state.slf_templates_found = true;
  state.inventory_received = false;
  printer.model().status_bits = {0x04, 0x01, 0x02, 0x01, 0x04};
  line.set_responder([&printer, &line](std::span<const std::uint8_t>) {
    const std::uint8_t status_request[] = {0x05, 0x0D, 0x0A, 0x00};
    return platform::testing::ScriptedReply{printer.Feed(status_request, line.line_settings())};
  });
  for (int tick = 0; tick < 7; ++tick) engine.CommPass();
  EXPECT_TRUE(state.inventory_received);
  EXPECT_TRUE(state.printer_answered);
  EXPECT_EQ(state.status_bytes, before);
  EXPECT_EQ(state.printer_version, version);
}

}  // namespace
}  // namespace zav::printer::download::engine_test
