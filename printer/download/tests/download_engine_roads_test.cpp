// Whole roads through the engine that hold its pace, its abort and its test ticket: a printer from the
// start to the ticket, on scripted lines and the manual clock.
#include <gtest/gtest.h>

#include <ostream>

#include "printer/download/adl_commands.h"
#include "printer/download/auto_dl_session.h"
#include "printer/download/tests/engine_test_fixture.h"

namespace zav::printer::download::engine_test {
namespace {

// Comm passes spent at each step, counted after each pass.
struct StepClock {
  std::map<int, int> passes;
  void Count(const ADLPortState& state) { ++passes[state.adl_state]; }
  int At(std::initializer_list<int> steps) const {
    int sum = 0;
    for (const int step : steps) sum += passes.count(step) != 0 ? passes.at(step) : 0;
    return sum;
  }
};

// The blocks go one a comm pass: the soft loader, the image and (RS232) the SLF take a pass a block
// and no more, and the whole download stays within a tenth over the floor the service passes set.
TEST_F(DownloadEngineTest, TheBlocksGoOneACommPassAndTheDownloadKeepsToItsFloor) {
  package_ = Pattern(2000, 5);
  model_.package_size = package_.size();
  Write(folder_.path() / "ST800A.SLD", package_);
  UseImage(Pattern(20000, 6));
  auto rig = StartOne();
  auto& [line, printer, engine, port] = *rig;
  const auto& state = rig->state();
  StepClock steps;
  int comm_passes = 0;
  const int service_passes = Run(engine, [&] { return state.adl_state == 46; }, 400, [&] {
    ++comm_passes;
    steps.Count(state);
  });
  ASSERT_EQ(state.adl_state, 46);
  ASSERT_EQ(printer.image(), image_);
  const int package_blocks = (2000 + 118) / 119;       // 17
  const int image_blocks = 1 + (20000 - 24 + 119) / 120;  // 24 bytes, then 120 (the last up to 239)
  const int slf_blocks = static_cast<int>((slf_.size() + 99) / 100);
  // A pass more at most: a set-up waits for the answer the last poll brought.
  EXPECT_LE(steps.At({32}), package_blocks + 1);
  EXPECT_LE(steps.At({39, 40}), image_blocks + 1);
  EXPECT_LE(steps.At({47, 48}), slf_blocks + 1);
  // The floor in service passes: start 1, flush 5 + 2, soft loader 1 + its blocks, image 1 + its
  // blocks, image checked 1, SLF hand-over 1 + its blocks, SLF sent 1, confirmed (the inventory 4
  // passes on) 4, ticket 1 + 5 + 6, completion counted once the ticket wait ran out.
  const auto intervals = [](int blocks) { return (blocks + kCommPassesPerService - 1) / kCommPassesPerService; };
  const int floor = 1 + 5 + 2 + 1 + intervals(package_blocks) + 1 + intervals(image_blocks) + 1 + 1 +
                    intervals(slf_blocks) + 1 + 4 + 1 + 5 + 6;
  EXPECT_LE(service_passes + 1, floor * 11 / 10) << "floor " << floor;
  EXPECT_EQ(comm_passes, (service_passes + 1) * kCommPassesPerService);
}

// Eight printers take no longer than one by more than a tenth: the passes serve every port alike.
TEST_F(DownloadEngineTest, EightPrintersTakeAtMostATenthLongerThanOne) {
  UseImage(Pattern(20000, 7));
  const auto run = [&](int count) {
    std::vector<std::unique_ptr<platform::testing::ScriptedLine>> lines;
    std::vector<std::unique_ptr<DownloadPrinter>> printers;
    platform::testing::ScriptedPorts ports;
    settings_.port_list = {};
    for (int i = 0; i < count; ++i) {
      settings_.port_list[static_cast<std::size_t>(i)] = i + 1;
      lines.push_back(std::make_unique<platform::testing::ScriptedLine>(clock_));
      printers.push_back(std::make_unique<DownloadPrinter>(model_));
      auto* line = lines.back().get();
      auto* printer = printers.back().get();
      line->set_responder([line, printer](std::span<const std::uint8_t> written) {
        return platform::testing::ScriptedReply{printer->Feed(written, line->line_settings())};
      });
      ports.add("COM" + std::to_string(i + 1), *line);
    }
    DownloadEngine engine(settings_, folder_.path(), kWord, view_);
    engine.SetContainer(info_, templates_);
    for (int port = 1; port <= count; ++port) {
      EXPECT_FALSE(engine.OpenPort(port, ports.opener()));
      engine.StartPort(port);
    }
    const int passes = Run(engine, [&] {
      for (int port = 1; port <= count; ++port) {
        if (engine.Port(port).state.adl_state != 46) return false;
      }
      return true;
    });
    for (const auto& printer : printers) EXPECT_EQ(printer->image(), image_);
    return passes + 1;
  };
  const int one = run(1);
  const int eight = run(8);
  EXPECT_LE(eight * 10, one * 11) << one << " service passes for one, " << eight << " for eight";
}

// Eight ports hunt for printers that are not there: each port's line is asked for its status only
// when its try is due (every third comm pass), and nothing shown changes, so the window is not asked
// to draw. A printer that answers is drawn at once.
TEST_F(DownloadEngineTest, HuntingPortsAskTheLineOnlyWhenATryIsDueAndAskForNoRedraw) {
  LineFaults counted;
  std::vector<std::unique_ptr<platform::testing::ScriptedLine>> lines;
  settings_.port_list = {1, 2, 3, 4, 5, 6, 7, 8, 0};
  for (int port = 1; port <= 8; ++port) {
    lines.push_back(std::make_unique<platform::testing::ScriptedLine>(clock_));
    ports_.add("COM" + std::to_string(port), *lines.back());
  }
  DownloadEngine engine(settings_, folder_.path(), kWord, view_);
  for (int port = 1; port <= 8; ++port) ASSERT_FALSE(engine.OpenPort(port, Opener(&counted)));
  engine.CommPass();  // the first pass shows the opened ports
  const int refreshes = view_.refreshes;
  counted.statuses = 0;
  for (int pass = 0; pass < 299; ++pass) engine.CommPass();
  EXPECT_EQ(counted.statuses, 8 * 100);
  EXPECT_EQ(view_.refreshes, refreshes);

  const std::string answer = "*S|1|QJX2-100|@|@|@|@|@|?P ?*";
  lines[2]->deliver(std::vector<std::uint8_t>(answer.begin(), answer.end()));
  for (int pass = 0; pass < 3; ++pass) engine.CommPass();
  EXPECT_TRUE(engine.Port(3).state.printer_answered);
  EXPECT_EQ(view_.refreshes, refreshes + 1);
}

// The operator's abort on one port at a table of steps, then the port's start again: the start is
// taken and the printer loads from the beginning.
class AbortAndStartAgainTest : public DownloadEngineTest, public ::testing::WithParamInterface<int> {};

TEST_P(AbortAndStartAgainTest, TheAbortedPortStartsAgainAndLoadsThePrinter) {
  const std::uint8_t step = static_cast<std::uint8_t>(GetParam());
  AutoDLPrefRecord prefs;
  prefs.auto_dl_enabled = 1;
  prefs.firmware_choice = 5;
  prefs.load_selection = 3;
  prefs.slf_chosen = 1;
  prefs.adl_port_list = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const StartContext context{prefs, true, false, false, "FW.VFX"};
  auto rig = StartOne(false);
  auto& [line, printer, engine, port] = *rig;
  engine.Port(port).state.port_armed = false;  // opened as the window opens it: ready, not armed
  EnginePortAccess ports(engine);
  const auto& state = rig->state();
  Run(engine, [&] { return state.detected_mode != 0; }, 3);  // the start checks the printer it sees
  const CommandOutcome first = StartOneAutoDL(0, ports, context);
  ASSERT_EQ(first.started, std::vector<int>{0}) << (first.lines.empty() ? "" : first.lines.back().text);
  bool aborted = false;
  Run(engine, [&] { return aborted; }, 400, [&] {
    if (!aborted && state.adl_state == step) {
      EXPECT_FALSE(AbortOneAutoDL(0, ports, prefs).box.has_value());
      aborted = true;
    }
  });
  ASSERT_TRUE(aborted);
  EXPECT_EQ(state.adl_command, 1);
  EXPECT_FALSE(state.port_armed);

  Run(engine, [&] { return state.detected_mode != 0; }, 5);
  const CommandOutcome again = StartOneAutoDL(0, ports, context);
  EXPECT_EQ(again.started, std::vector<int>{0}) << (again.lines.empty() ? "" : again.lines.back().text)
                                                << " mode " << int{state.detected_mode} << " flushed " << state.printer_flushed;
  EXPECT_FALSE(again.box.has_value()) << again.box->text;
  Run(engine, [&] { return state.adl_state == 46; });
  EXPECT_EQ(state.completed_count, 1);
  EXPECT_EQ(state.stop_count, 1);
  EXPECT_EQ(printer.package(), package_);
  EXPECT_EQ(printer.image(), image_);
  // The last SLF transfer ends with the whole file; one shorter than the file fails, never read past.
  const std::vector<std::uint8_t>& received = printer.slf();
  EXPECT_TRUE(received.size() >= slf_.size() && std::equal(slf_.rbegin(), slf_.rend(), received.rbegin()));
  EXPECT_EQ(printer.tickets().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Steps, AbortAndStartAgainTest, ::testing::Values(25, 31, 32, 40, 56, 62),
                         [](const auto& param_info) { return "Step" + std::to_string(param_info.param); });

// The test ticket: printed exactly when the printer reports the chosen version and, with an SLF, has
// confirmed its templates; its text by selection and the QZL80 option.
struct Ticket {
  const char* name;
  int load_selection;
  bool version_matches;
  bool slf_confirmed;
  bool qzl80;
  const char* text;  // nullptr: no ticket
};
void PrintTo(const Ticket& c, std::ostream* out) { *out << c.name; }

class TicketTest : public DownloadEngineTest, public ::testing::WithParamInterface<Ticket> {};

TEST_P(TicketTest, TheTicketIsPrintedOnlyForAConfirmedLoad) {
  const Ticket& c = GetParam();
  settings_.load_selection = c.load_selection;
  settings_.rs232_only = c.qzl80;
  if (!c.version_matches) model_.version_after = "QJX2-106";
  if (c.load_selection == 2) model_.version_before = c.version_matches ? "QJX2-107" : "QJX2-106";
  if (!c.slf_confirmed) model_.listed_ids = std::vector<std::string>{"A1"};
  auto rig = StartOne();
  auto& [line, printer, engine, port] = *rig;
  const auto& state = rig->state();
  Run(engine, [&] { return state.adl_state == 46; });
  ASSERT_EQ(state.adl_state, 46);
  if (c.text == nullptr) {
    EXPECT_TRUE(printer.tickets().empty()) << printer.tickets().front();
  } else {
    EXPECT_EQ(printer.tickets(), std::vector<std::string>{c.text});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Decisions, TicketTest,
    ::testing::Values(
        Ticket{"FirmwareOnlyMatching", 1, true, true, false, "^j|^\r\n\nQZL81ST\r\nQJX2-107 \r\n\f \x1b[^]\x1b"},
        Ticket{"FirmwareOnlyOtherVersion", 1, false, true, false, nullptr},
        Ticket{"FirmwareOnlyQZL80", 1, true, true, true, "QZL80 Load complete!\r\n Version: QJX2-107^\r\n\f \x1b[cf"},
        Ticket{"FirmwareAndSLFConfirmed", 3, true, true, false,
               "^j|^\r\n\nQZL81ST\r\nQJX2-107\r\n\r\n \r\n\f \x1b[^]\x1b"},
        Ticket{"FirmwareAndSLFUnconfirmed", 3, true, false, false, nullptr},
        Ticket{"FirmwareAndSLFOtherVersion", 3, false, true, false, nullptr},
        Ticket{"SLFOnlyConfirmed", 2, true, true, false, "^j|^\r\n\nQZL81ST\r\nQJX2-107\r\n\r\n \r\n\f \x1b[^]\x1b"},
        Ticket{"SLFOnlyUnconfirmed", 2, true, false, false, nullptr}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace zav::printer::download::engine_test
