/*
 * Drives the download engine against simulated printers on scripted lines under a manual clock and
 * checks what reached the printer, how the port's state moved and what was logged. Most tests
 * adjust the settings, the printer model and the files first, then build a rig with StartOne and
 * let Run alternate comm and service passes until a condition holds or its limit runs out. Tests
 * with several ports, or with a state set by hand, build the engine themselves and open each port
 * before using it. Step 46 is the end of a download, step 1 an idle port. The rig's state is a
 * live reference, so the conditions and the checks after them see the same port.
 */
#include "printer/download/download_engine.h"

#include <gtest/gtest.h>

#include "printer/download/linkara_frame.h"
#include "printer/download/testing/test_bytes.h"
#include "printer/download/tests/engine_test_fixture.h"

namespace zav::printer::download::download_engine_test {
namespace {

using namespace engine_test;
using namespace std::chrono_literals;
using testing::Bytes;
using testing::Occurrences;
using devices::printer::PrinterStage;

// The parameter is the form of the line: true switches the setup to networked before the rig is
// built, false leaves it on RS232.
class WholeRoadTest : public DownloadEngineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WholeRoadTest, PackageImageSLFAndTicketToTheNextPrinter) {
  if (GetParam()) UseNetworked();
  auto rig = StartOne();
  auto& [line, printer, engine, port] = *rig;
  const auto& state = rig->state();
  // Run also returns when its limit runs out, so reaching step 46 has to be checked again
  // afterwards.
  Run(engine, [&] { return state.adl_state == 46; });
  EXPECT_EQ(state.adl_state, 46);
  EXPECT_EQ(state.completed_count, 1);
  EXPECT_EQ(printer.flushes(), 1);
  EXPECT_EQ(printer.package(), package_);
  EXPECT_EQ(printer.image(), image_);
  // The count is asserted before the contents are read: a repeated SLF would otherwise pass on its
  // contents alone, and an empty list must not be indexed.
  ASSERT_EQ(printer.slfs().size(), 1u);
  EXPECT_EQ(printer.slf(), slf_);
  ASSERT_EQ(printer.tickets().size(), 1u);
  EXPECT_EQ(printer.tickets()[0].substr(0, 4), "^j|^");
  EXPECT_TRUE(view_.Logged("Comm 1 ADL Complete."));
}

INSTANTIATE_TEST_SUITE_P(Forms, WholeRoadTest, ::testing::Values(false, true),
                         [](const auto& param_info) { return param_info.param ? "Networked" : "RS232"; });

// With firmware only and the printer already on the chosen version there is nothing to load. The
// port waits at step 18 with its command still 1, before the flush.
TEST_F(DownloadEngineTest, SameVersionWithFirmwareOnlyStopsAtStep18AndSendsNothing) {
  settings_.load_selection = 1;
  model_.version_before = "QJX2-107";
  auto rig = StartOne();
  auto& [line, printer, engine, port] = *rig;
  // The condition never holds, so the whole limit of 20 is spent. A port that was only slow to
  // begin would have flushed the printer by then.
  Run(
      engine, [] { return false; }, 20);
  EXPECT_EQ(engine.Port(1).state.adl_state, 18);
  EXPECT_EQ(engine.Port(1).state.adl_command, 1);
  EXPECT_EQ(printer.flushes(), 0);
  EXPECT_TRUE(printer.package().empty());
  EXPECT_TRUE(printer.tickets().empty());
  EXPECT_FALSE(view_.Logged("Download Started Com 1"));
}

// The same setup as the test before except for reload_same_version, which alone carries the port
// past step 18.
TEST_F(DownloadEngineTest, ReloadSameVersionLoadsAnyway) {
  settings_.load_selection = 1;
  settings_.reload_same_version = true;
  model_.version_before = "QJX2-107";
  auto rig = StartOne();
  auto& [line, printer, engine, port] = *rig;
  const auto& state = engine.Port(1).state;
  Run(engine, [&] { return state.adl_state == 46; });
  EXPECT_EQ(state.completed_count, 1);
  EXPECT_EQ(printer.flushes(), 1);
  EXPECT_EQ(printer.image(), image_);
  // Load selection 1 is firmware only, so the download completes without an SLF going out.
  EXPECT_TRUE(printer.slf().empty());
}

// The expected list asks for A1, which the printer never reports, so each transfer ends
// unconfirmed and the SLF goes again. The port still reaches step 46, but completed_count stays 0.
TEST_F(DownloadEngineTest, AnSLFNeverConfirmedIsSentFourTimesAndTheCompletionIsNotCounted) {
  std::string plain(250, 'q');  // no template ids: the printer never lists what is expected
  slf_.assign(plain.begin(), plain.end());
  Write(folder_.path() / "APP.SLF", slf_);
  templates_.lists[0] = "A1";
  auto rig = StartOne();
  auto& [line, printer, engine, port] = *rig;
  const auto& state = engine.Port(1).state;
  Run(engine, [&] { return state.adl_state == 46; });
  // One first send and three repeats make four; the log line checked below counts only the three
  // repeats.
  ASSERT_EQ(printer.slfs().size(), 4u);
  for (const auto& sent : printer.slfs()) EXPECT_EQ(sent, slf_);
  EXPECT_TRUE(view_.Logged("Comm 1 ADL SLF Tried 3 Times and No Good!."));
  EXPECT_EQ(state.adl_state, 46);
  EXPECT_EQ(state.completed_count, 0);
  // The log line itself is looked up, not just its presence, because its level is checked too. The
  // whole text must match, so a completion with another ending is not taken for this one.
  const auto complete = std::find_if(view_.lines.begin(), view_.lines.end(), [](const LogLine& l) {
    return l.text == "Comm 1 ADL Complete. Download Complete! Cannot Confirm SLF Load!!!";
  });
  ASSERT_NE(complete, view_.lines.end());
  EXPECT_EQ(complete->level, 2);
}

TEST_F(DownloadEngineTest, SystemAndCommandErrorAtStep46AbortsEveryPort) {
  settings_.load_selection = 1;
  auto rig = StartOne();
  auto& [line, printer, engine, port] = *rig;
  const auto& state = engine.Port(1).state;
  Run(engine, [&] { return state.adl_state == 46; });
  ASSERT_EQ(state.adl_state, 46);
  // The two status bits are raised only once the port stands at step 46, so the download itself
  // runs undisturbed and the abort comes from the polling that goes on after it.
  printer.model().status_bits[0] = 0x10;
  printer.model().status_bits[2] = 0x20;
  Run(
      engine, [&] { return !view_.boxes.empty(); }, 5);
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0], "Auto Download Info!: Download Aborted, check Event Viewer!");
  EXPECT_TRUE(view_.Logged(
      "Download Aborted. This firmware may be for a 2Mb printer? Verify that firmware is correct!"));
}

// The model keeps its default generation here, while the next test sets 9P. The refusal comes
// before the first loader block, so the printer holds no package.
TEST_F(DownloadEngineTest, UniversalFirmwareRefusesAPrinterWithout9P) {
  Write(folder_.path() / "P9NullHdr.pfi", package_);
  info_.universal = true;
  auto rig = StartOne();
  auto& [line, printer, engine, port] = *rig;
  const auto& state = engine.Port(1).state;
  // Step 1 alone would not do as the condition, since an idle port stands there too; stop_count
  // shows that the port was started and then stopped.
  Run(
      engine, [&] { return state.adl_state == 1 && state.stop_count > 0; }, 60);
  EXPECT_TRUE(
      view_.Logged("***** Comm 1 Error loading firmware for QJX2Universal. Please connect QJX2Universal "
                   "Printer for this firmware ***"));
  EXPECT_TRUE(printer.package().empty());
  EXPECT_EQ(state.stop_count, 1);
}

// A busy line brings the boot loader's answer a tick late, behind a late status answer or cut
// short: the generation is read from the last whole answer to the flush, not from whatever the
// last tick read, and the universal printer gets its own loader and the special control.
TEST_F(DownloadEngineTest, AUniversalPrinterIsJudgedByItsAnswerToTheFlushNotByTheLastRead) {
  // The universal loader gets contents of its own, and the printer's package is compared with them
  // below. The model's package size has to follow the file's 300 bytes.
  Write(folder_.path() / "P9NullHdr.pfi", Pattern(300, 7));
  info_.universal = true;
  model_.generation = {'9', 'P'};
  model_.package_size = 300;
  const std::string late_status = "*S|1|QJX2-100|@|@|@|@|@|?P ?*";
  enum class Late { kNothing, kBehindStatus, kCutBehindStatus };
  const struct {
    const char* name;
    Late late;
    bool before_the_pass_only;  // in the ticks before the pass that checks; otherwise every answer
  } cases[] = {{"nothing read before the pass", Late::kNothing, true},
               {"behind a late status answer", Late::kBehindStatus, false},
               {"cut short before the pass", Late::kCutBehindStatus, true}};
  for (const auto& c : cases) {
    // The view is shared by all the cases; without the clearing, an error line from one case would
    // fail the next.
    view_.lines.clear();
    auto rig = StartOne();
    auto& [line, printer, engine, port] = *rig;
    const auto& state = rig->state();
    int tick = 0;
    bool before_the_pass = false;
    line.set_responder([&](std::span<const std::uint8_t> written) {
      // The printer is fed before the answer is altered or dropped, so it moves on as usual and
      // only the engine's view of it suffers.
      auto answer = printer.Feed(written, line.line_settings());
      if (c.before_the_pass_only && !before_the_pass) return platform::testing::ScriptedReply{std::move(answer)};
      if (c.late == Late::kNothing) return platform::testing::ScriptedReply{};
      // Only answers of the boot loader are altered: the printer has left its application and the
      // answer starts with 0x02. Other answers pass as they are.
      if (printer.stage() != PrinterStage::kApplication && !answer.empty() && answer[0] == 0x02) {
        // The cut keeps bytes 0 to 13, so the generation is lost. It must come before the
        // insertion: the late status is 29 characters long, and cutting to 14 afterwards would
        // leave nothing of the flush answer.
        if (c.late == Late::kCutBehindStatus) answer.resize(14);  // the generation is in bytes 14 and 15
        answer.insert(answer.begin(), late_status.begin(), late_status.end());
      }
      return platform::testing::ScriptedReply{std::move(answer)};
    });
    // The run ends on a stop as well as on completion, so a printer wrongly refused shows up at
    // once in stop_count instead of using up the limit.
    Run(
        engine, [&] { return state.adl_state == 46 || state.stop_count > 0; }, 400,
        [&] { before_the_pass = state.adl_state == 31 && ++tick % kCommPassesPerService >= 60; });
    EXPECT_EQ(state.adl_state, 46) << c.name;
    EXPECT_EQ(state.stop_count, 0) << c.name;
    EXPECT_FALSE(view_.Mentions("Error loading firmware for QJX2Universal")) << c.name;
    EXPECT_EQ(printer.package(), Pattern(300, 7)) << c.name;
    EXPECT_EQ(printer.image(), image_) << c.name;
    EXPECT_EQ(printer.controls(), (std::vector<std::string>{"^z|V|P||^", "^z|V|S|T|^"})) << c.name;
  }
}

// The printer's answer to an RS232 poll shortly before the SLF hand-over comes with the next poll:
// the hunt has switched the line to the networked form by then, and the answer read in that form
// makes the printer count as answering. The special control still goes in the form the download
// speaks, so the printer hears it.
TEST_F(DownloadEngineTest, TheSpecialControlGoesInTheDownloadsFormAfterALateAnswer) {
  Write(folder_.path() / "P9NullHdr.pfi", Pattern(300, 7));
  info_.universal = true;
  model_.generation = {'9', 'P'};
  model_.package_size = 300;
  auto rig = StartOne();
  auto& [line, printer, engine, port] = *rig;
  const auto& state = rig->state();
  int tick = 0;
  bool hold = false;  // the answer to this poll comes with the next one
  std::vector<std::uint8_t> held;
  bool in_networked_form = false;  // the line's form in the last pass before the hand-over
  line.set_responder([&](std::span<const std::uint8_t> written) {
    auto answer = printer.Feed(written, line.line_settings());
    if (hold) {
      // The printer has heard this poll and acted on it; only its answer is kept back, and the
      // engine reads nothing for it.
      held = std::move(answer);
      return platform::testing::ScriptedReply{};
    }
    // The held answer goes in front of the newer one, as it would on a real line, and is cleared
    // so that it arrives only once.
    answer.insert(answer.begin(), held.begin(), held.end());
    held.clear();
    return platform::testing::ScriptedReply{std::move(answer)};
  });
  Run(
      engine, [&] { return state.adl_state == 46 || state.stop_count > 0; }, 400,
      [&] {
        // Outside step 41 nothing is touched, so after the run in_networked_form still tells the
        // line's form after the last comm pass of that step.
        if (state.adl_state != 41) return;
        // The hold lasts a single comm pass: it is set after the pass with remainder 66 and taken
        // back after the next one. That puts the withheld answer close to the service pass that
        // hands over to the SLF.
        hold = ++tick % kCommPassesPerService == 66;
        // Space parity is what tells the networked form from plain RS232 here.
        in_networked_form = line.line_settings().parity == platform::Parity::space;
      });
  // This proves that the situation arose at all. With the line back in RS232 form, the checks on
  // the controls below would pass without testing anything.
  EXPECT_TRUE(in_networked_form);  // the late answer left the line as the hunt had set it
  EXPECT_EQ(state.adl_state, 46);
  EXPECT_EQ(printer.controls(), (std::vector<std::string>{"^z|V|P||^", "^z|V|S|T|^"}));
  EXPECT_EQ(printer.slf(), slf_);
}

// A stop lets the file under way finish and then returns the port to idle. Asked at step 32, among
// the loader blocks, the package arrives whole and the image never starts; at step 40 the image is
// finished too; at step 25 no file has begun.
TEST_F(DownloadEngineTest, StopActsWhenTheFileBeingSentEndsOrAtOnce) {
  const struct {
    std::uint8_t step;
    bool package_whole;
    bool image_whole;
  } cases[] = {{25, false, false}, {32, true, false}, {40, true, true}, {56, true, true}};
  for (const auto& c : cases) {
    view_.lines.clear();
    auto rig = StartOne();
    auto& [line, printer, engine, port] = *rig;
    const auto& state = rig->state();
    bool asked = false;
    Run(
        engine, [&] { return asked && state.adl_state == 1; }, 400,
        [&] {
          if (!asked && state.adl_state == c.step) {
            engine.StopPort(port);
            asked = true;
          }
        });
    EXPECT_TRUE(asked) << int{c.step};
    EXPECT_EQ(state.adl_state, 1) << int{c.step};
    EXPECT_EQ(state.stop_count, 1) << int{c.step};
    EXPECT_EQ(state.run_request, 1) << int{c.step};
    // Comparing two truth values checks both directions: a file that should be whole must match,
    // and one that should not have gone must differ.
    EXPECT_EQ(printer.package() == package_, c.package_whole) << int{c.step};
    EXPECT_EQ(printer.image() == image_, c.image_whole) << int{c.step};
  }
}

TEST_F(DownloadEngineTest, ThePortTestFlagWritesNothing) {
  auto rig = StartOne(false);
  auto& [line, printer, engine, port] = *rig;
  // The flag is set before the start and before the first comm pass, since even one status poll
  // would leave bytes in the line's record and fail the test.
  engine.Port(port).block.test_flag = true;
  engine.StartPort(port);
  Run(
      engine, [] { return false; }, 10);
  EXPECT_TRUE(line.written().empty());
}

TEST_F(DownloadEngineTest, TheProgressBarIsInSightFromTheFirstFileUntilAbort) {
  auto rig = StartOne();
  auto& [line, printer, engine, port] = *rig;
  EXPECT_FALSE(engine.Port(port).block.progress_shown);
  // The condition takes any later step as well, and the assertion after it makes sure the run
  // stopped at the first loader step and not further on.
  Run(engine, [&] { return rig->state().adl_state >= 32; });
  ASSERT_EQ(rig->state().adl_state, 32);
  EXPECT_TRUE(engine.Port(port).block.progress_shown);
  engine.AbortPort(port);
  // The bar is checked after one more service pass following the abort, not directly after the
  // call.
  engine.ServicePass();
  EXPECT_FALSE(engine.Port(port).block.progress_shown);
}

TEST_F(DownloadEngineTest, TheParallelTypeLeavesOpenSerialPortsUntouched) {
  auto rig = StartOne();
  auto& [line, printer, engine, port] = *rig;
  // The type is changed on the engine's own settings before the first pass runs, so the port has
  // neither polled nor read when the engine starts to leave it alone.
  engine.settings().download_type = 3;
  const std::vector<std::uint8_t> chatter{0x11, 0x41, 0x42};
  line.deliver(chatter);
  line.raise_comm_errors(platform::kCommErrorFrame);
  Run(
      engine, [] { return false; }, 3);
  EXPECT_TRUE(line.written().empty());
  EXPECT_EQ(line.pending_inbound(), chatter.size());
  EXPECT_EQ(rig->state().poll_rounds, 0);
  EXPECT_EQ(rig->state().errors.frame, 0);

  // Back on RS232 the port's next read takes them: the error bits and the bytes were left waiting.
  engine.settings().download_type = 2;
  // A port's try falls due on every third comm pass, so three passes are enough for one read.
  for (int pass = 0; pass < 3; ++pass) engine.CommPass();
  EXPECT_EQ(rig->state().errors.frame, 1);
}

// The port is placed at step 101 by hand and only service passes run, so no detection can succeed.
// Passes 1 to 10 log nothing, the eleventh logs the red line, and the twelfth must not repeat it.
TEST_F(DownloadEngineTest, TheEleventhFailedDetectionAfterTheImageLogsTheRedLine) {
  platform::testing::ScriptedLine line(clock_);  // nobody answers
  ports_.add("COM1", line);
  DownloadEngine engine(settings_, folder_.path(), kWord, view_);
  ASSERT_FALSE(engine.OpenPort(1, ports_.opener()));
  auto& state = engine.Port(1).state;
  state.adl_command = kFirmwareImage;
  state.adl_state = 101;
  const std::string red =
      "Comm 1 Error Detecting Printer. Please Check Communication and Start Over. Printer May Need To Power "
      "Recycle.";
  for (int pass = 1; pass <= 12; ++pass) {
    engine.ServicePass();
    const auto count = std::count_if(view_.lines.begin(), view_.lines.end(), [&](const LogLine& l) {
      return l.text == red && l.colour == kRed && l.level == 2;
    });
    EXPECT_EQ(count, pass >= 11 ? 1 : 0) << pass;
  }
  EXPECT_EQ(state.adl_state, 101);
}

// Each printer gets its own copy of the model with its own rate, so the ports have to find three
// different rates side by side. Port numbers start at 1, the vectors at 0.
TEST_F(DownloadEngineTest, EightPrintersAtMixedRatesAllComplete) {
  const std::uint32_t rates[] = {38400, 9600, 115200, 38400, 9600, 115200, 38400, 9600};
  std::vector<std::unique_ptr<platform::testing::ScriptedLine>> lines;
  std::vector<std::unique_ptr<DownloadPrinter>> printers;
  settings_.port_list = {1, 2, 3, 4, 5, 6, 7, 8, 0};
  for (const std::uint32_t rate : rates) {
    lines.push_back(std::make_unique<platform::testing::ScriptedLine>(clock_));
    auto model = model_;
    model.rs232_baud = rate;
    printers.push_back(std::make_unique<DownloadPrinter>(model));
    Connect(*lines.back(), *printers.back());
  }
  DownloadEngine engine(settings_, folder_.path(), kWord, view_);
  engine.SetContainer(info_, templates_);
  for (int port = 1; port <= 8; ++port) {
    ASSERT_FALSE(engine.OpenPort(port, ports_.opener()));
    engine.StartPort(port);
  }
  // Ports that finish early stay at step 46 while the slower ones catch up, so the condition can
  // ask for all eight at once.
  Run(engine, [&] {
    for (int port = 1; port <= 8; ++port) {
      if (engine.Port(port).state.adl_state != 46) return false;
    }
    return true;
  });
  for (int port = 1; port <= 8; ++port) {
    EXPECT_EQ(engine.Port(port).state.completed_count, 1) << port;
    EXPECT_EQ(printers[static_cast<std::size_t>(port - 1)]->image(), image_) << port;
    EXPECT_EQ(printers[static_cast<std::size_t>(port - 1)]->slf(), slf_) << port;
  }
}

TEST_F(DownloadEngineTest, XoffPausesTheImageBlocksUntilXon) {
  // The image is long enough for the pause to show. The first size above 1000 is 24 + 9 * 120 =
  // 1104 bytes, which leaves 24 blocks at one a comm pass; without the pause they would all be out
  // well within the 60 ticks.
  UseImage(Pattern(4000, 3));
  auto rig = StartOne();
  auto& [line, printer, engine, port] = *rig;
  const auto& state = engine.Port(1).state;
  int ticks_since_xoff = -1;
  std::size_t held_at = 0;
  bool resumed = false;
  Run(
      engine, [&] { return state.adl_state == 46; }, 400,
      [&] {
        if (ticks_since_xoff < 0 && state.adl_state == 40 && printer.image().size() > 1000) {
          const std::uint8_t xoff[] = {0x13};
          line.deliver(xoff);
          ticks_since_xoff = 0;
        } else if (ticks_since_xoff >= 0 && !resumed) {
          // The size is taken five ticks after the XOFF, since a block may still go out before the
          // port notices it. From there to tick 60 it must not change.
          if (++ticks_since_xoff == 5) held_at = printer.image().size();
          if (ticks_since_xoff == 60) {
            EXPECT_EQ(printer.image().size(), held_at);
            EXPECT_EQ(state.adl_state, 40);
            const std::uint8_t xon[] = {0x11};
            line.deliver(xon);
            resumed = true;
          }
        }
      });
  EXPECT_TRUE(resumed);
  EXPECT_EQ(printer.image(), image_);
  EXPECT_EQ(state.adl_state, 46);
}

// The printer on port 2 says XOFF while the pass is under way: after the pass took the port's
// status, before its next block. The block is not sent, and none after it until XON.
TEST_F(DownloadEngineTest, AnXoffThatArrivesDuringThePassHoldsTheNextBlock) {
  UseImage(Pattern(4000, 3));
  settings_.port_list = {1, 2, 0};
  platform::testing::ScriptedLine first(clock_), second(clock_);
  DownloadPrinter first_printer(model_), second_printer(model_);
  Connect(first, first_printer);
  Connect(second, second_printer);
  bool armed = false;
  bool xoff_sent = false;
  // Set after Connect, so that this responder answers port 1's writes and can slip the XOFF in
  // between the two ports' turns of one pass.
  first.set_responder([&](std::span<const std::uint8_t> written) {
    // Port 1 comes first in the pass; its write is the moment port 2's XOFF arrives.
    if (armed) {
      // Disarmed at once, so that only a single XOFF arrives.
      armed = false;
      const std::uint8_t xoff[] = {0x13};
      second.deliver(xoff);
      xoff_sent = true;
    }
    return platform::testing::ScriptedReply{first_printer.Feed(written, first.line_settings())};
  });
  DownloadEngine engine(settings_, folder_.path(), kWord, view_);
  engine.SetContainer(info_, templates_);
  for (const int port : {1, 2}) {
    ASSERT_FALSE(engine.OpenPort(port, ports_.opener()));
    engine.StartPort(port);
  }
  const auto& state = engine.Port(2).state;
  std::size_t held_at = 0;
  int ticks_since_xoff = -1;
  Run(
      engine, [&] { return engine.Port(1).state.adl_state == 46 && state.adl_state == 46; }, 400,
      [&] {
        if (!xoff_sent) {
          // Armed only while both ports send image blocks: port 1 must write in the coming pass
          // for the XOFF to arrive, and port 2 must have a block due right after it.
          armed = state.adl_state == 40 && second_printer.image().size() > 1000 &&
                  engine.Port(1).state.adl_state == 40;
          // Renewed after each pass until the XOFF is out, so it holds the size from before the
          // pass in which the XOFF arrived. Unlike the test above there is no grace: one block
          // sent later in that same pass already fails the comparison.
          held_at = second_printer.image().size();
        } else if (ticks_since_xoff < 60 && ++ticks_since_xoff == 60) {
          EXPECT_EQ(second_printer.image().size(), held_at) << "blocks went out after the XOFF";
          const std::uint8_t xon[] = {0x11};
          second.deliver(xon);
        }
      });
  EXPECT_TRUE(xoff_sent);
  EXPECT_EQ(second_printer.image(), image_);
  EXPECT_EQ(first_printer.image(), image_);
}

// Every answer comes 25 ms after its request, after the next comm pass: the whole road still
// loads and counts the printer.
class LateAnswersTest : public DownloadEngineTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LateAnswersTest, AnswersLateButBeforeTheReadStillLoadEverything) {
  if (GetParam()) UseNetworked();
  auto rig = StartOne();
  auto& [line, printer, engine, port] = *rig;
  // Comm passes are 20 ms apart and reads 60 ms. An answer asked for at 0 is missing at the pass
  // at 20, arrives at 25 and is there for the read at 60.
  line.set_reply_timing(25ms);
  const auto& state = rig->state();
  Run(engine, [&] { return state.adl_state == 46; });
  EXPECT_EQ(CompletionText(state, engine.settings()), "Download Complete! Waiting for Next Printer!!!");
  EXPECT_EQ(state.completed_count, 1);
  EXPECT_EQ(printer.flushes(), 1);
  EXPECT_EQ(printer.package(), package_);
  EXPECT_EQ(printer.image(), image_);
  ASSERT_EQ(printer.slfs().size(), 1u);
  EXPECT_EQ(printer.slf(), slf_);
  ASSERT_EQ(printer.tickets().size(), 1u);
  EXPECT_EQ(printer.tickets()[0].substr(0, 4), "^j|^");
}

INSTANTIATE_TEST_SUITE_P(Forms, LateAnswersTest, ::testing::Values(false, true),
                         [](const auto& param_info) { return param_info.param ? "Networked" : "RS232"; });

// From a block in the middle on, the printer acknowledges after more than three service passes:
// the SLF starts over, and once the printer answers in time again it goes through.
TEST_F(DownloadEngineTest, AnAcknowledgeLaterThanTheBlockWaitStartsTheSLFOver) {
  UseNetworked();
  // The text before the filler is 28 bytes, so the file has 20028 bytes: 200 blocks of 100 and a
  // last one of 28. That leaves plenty of blocks to send when the answers turn late.
  slf_ = Bytes("*V1.2 APP *^T|A1|block^T|B2|" + std::string(20000, 'z'));  // 201 blocks
  Write(folder_.path() / "APP.SLF", slf_);
  auto rig = StartOne();
  auto& [line, printer, engine, port] = *rig;
  const auto& state = rig->state();
  Run(engine, [&] { return state.adl_state == 48; });
  ASSERT_EQ(state.adl_state, 48);
  // The delay begins only at step 48, with the transfer already running, so the flush, the loader
  // and the image are not affected.
  line.set_reply_timing(6s);
  const auto started_over = [&] {
    return std::any_of(view_.lines.begin(), view_.lines.end(), [](const LogLine& l) {
      return l.text.find("Comm 1 ADL SLF Sending Timeout, Starting Over!. No Acknowledge From Printer!") !=
             std::string::npos;
    });
  };
  Run(engine, started_over);
  ASSERT_TRUE(started_over());
  const auto first_block = LinkaraFrame(std::span<const std::uint8_t>(slf_).first(100));
  // Counted after the timeout and before the answers are in time again. A higher count at the end
  // shows that the transfer began anew from the first block and did not go on from the middle.
  const std::size_t first_block_sends = Occurrences(line.written(), first_block);
  line.set_reply_timing(0ms);
  Run(engine, [&] { return state.adl_state == 46; });
  EXPECT_EQ(CompletionText(state, engine.settings()), "Download Complete! Waiting for Next Printer!!!");
  EXPECT_GT(Occurrences(line.written(), first_block), first_block_sends);
  // Blocks in a row make one transfer at the printer: the given-up one may run into the next.
  const auto slf = printer.slf();
  // The received data must be at least as long as the file, or the step back from its end below
  // would run past the beginning.
  ASSERT_GE(slf.size(), slf_.size());
  EXPECT_TRUE(std::equal(slf_.begin(), slf_.end(), slf.end() - static_cast<std::ptrdiff_t>(slf_.size())));
}

// After the first 24 bytes, 120 go as long as 240 or more are left, and anything less goes in one
// block. Of 359 bytes, 120 go first and the remaining 239 go together; 240 bytes still split into
// two blocks of 120.
TEST_F(DownloadEngineTest, TheLastImageBlockTakesTheRemainderBelowTwoBlocks) {
  const struct {
    std::size_t size;
    std::vector<std::size_t> blocks;
  } cases[] = {
      {24 + 239, {24, 239}}, {24 + 240, {24, 120, 120}}, {24 + 100, {24, 100}}, {24 + 359, {24, 120, 239}}};
  for (const auto& [size, expected] : cases) {
    UseImage(Pattern(size, 4));
    auto rig = StartOne();
    auto& [line, printer, engine, port] = *rig;
    const auto& state = rig->state();
    Run(engine, [&] { return state.adl_state == 46; });
    EXPECT_EQ(printer.image(), image_) << size;
    // The image's writes: 24 bytes, then 120 at a time, the last one merged with what is left.
    std::vector<std::size_t> blocks;
    std::size_t seen = 0;
    for (const auto& write : line.writes()) {
      // Once the package and the image are accounted for the loop ends, so the SLF's writes are
      // not taken for image blocks.
      if (seen >= package_.size() + size) break;
      // Writes shorter than 24 bytes count as polls and controls and are left out. The test comes
      // before the sum is raised, so the write that starts exactly where the package ends is the
      // first image block.
      if (write.size() >= 24 && seen >= package_.size()) blocks.push_back(write.size());
      if (write.size() >= 24 || seen < package_.size()) seen += write.size() >= 24 ? write.size() : 0;
    }
    EXPECT_EQ(blocks, expected) << size;
  }
}

TEST_F(DownloadEngineTest, AbortAtATableOfStepsReturnsThePortToIdle) {
  for (const std::uint8_t step : {std::uint8_t{25}, std::uint8_t{32}, std::uint8_t{40}, std::uint8_t{56}}) {
    auto rig = StartOne();
    auto& [line, printer, engine, port] = *rig;
    const auto& state = rig->state();
    bool asked = false;
    // The run ends as soon as the abort was asked for and does not wait for step 1, as the stop
    // test does: the port must be idle by then, whatever file was under way.
    Run(
        engine, [&] { return asked; }, 400,
        [&] {
          if (!asked && state.adl_state == step) {
            engine.AbortPort(port);
            asked = true;
          }
        });
    EXPECT_EQ(state.adl_state, 1) << int{step};
    EXPECT_EQ(state.adl_command, 1) << int{step};
    EXPECT_EQ(state.stop_count, 1) << int{step};
    EXPECT_EQ(state.run_request, 1) << int{step};
    EXPECT_FALSE(state.load_done || state.slf_done || state.port_done) << int{step};
  }
}

// Both ports are put in their steps by hand and only service passes run, so port 2 stays at step
// 40 for as long as the test needs it. Port 1 may go on from 101 to 41 only when no listed, open
// port is sending its image.
TEST_F(DownloadEngineTest, APortThatFinishedItsImageWaitsWhileAnotherSendsOne) {
  platform::testing::ScriptedLine first(clock_), second(clock_);
  ports_.add("COM1", first);
  ports_.add("COM2", second);
  settings_.port_list = {1, 2};
  DownloadEngine engine(settings_, folder_.path(), kWord, view_);
  ASSERT_FALSE(engine.OpenPort(1, ports_.opener()));
  ASSERT_FALSE(engine.OpenPort(2, ports_.opener()));
  auto& waiting = engine.Port(1);
  waiting.state.adl_command = kFirmwareImage;
  waiting.state.adl_state = 101;
  // The receive buffer is filled to 29 bytes, the length of a whole status answer as used above,
  // since nobody answers on this line.
  waiting.block.receive.assign(29, '*');
  auto& sending = engine.Port(2).state;
  sending.adl_command = kFirmwareImage;
  sending.adl_state = 40;
  engine.ServicePass();
  EXPECT_EQ(waiting.state.adl_state, 101);
  engine.settings().port_list = {1};  // a port no longer listed holds nobody
  engine.ServicePass();
  EXPECT_EQ(waiting.state.adl_state, 41);
  waiting.state.adl_state = 101;
  // Port 2 is listed again before it is closed, so that only the closing can be what lets port 1
  // go on.
  engine.settings().port_list = {1, 2};
  engine.ClosePort(2);  // nor does a closed one
  engine.ServicePass();
  EXPECT_EQ(waiting.state.adl_state, 41);
  // Closing has put port 2 back to step 1; the step 40 it was given is gone.
  EXPECT_EQ(engine.Port(2).state.adl_state, 1);
}

TEST_F(DownloadEngineTest, HuntFromTheDefaultsFindsTheRateAndSetsTheCommTick) {
  model_.rs232_baud = 9600;
  auto rig = StartOne(false);
  auto& [line, printer, engine, port] = *rig;
  const auto& state = rig->state();
  // With a try on every third comm pass, 30 passes allow ten tries. The clock stands still
  // meanwhile, since the hunt goes by passes and not by time.
  for (int tick = 0; tick < 30 && state.detected_mode == 0; ++tick) engine.CommPass();
  EXPECT_EQ(state.detected_mode, 2);
  // The rate found is written back to the engine's settings; port 1 has index 0.
  EXPECT_EQ(engine.settings().baud_rates[0], 9600);
  ASSERT_FALSE(view_.ticks.empty());
  EXPECT_EQ(view_.ticks.back(), std::chrono::milliseconds(60));
  // Networked, then RS232 at 9600: the first RS232 try after 38400.
  EXPECT_EQ(line.line_settings().baud, 9600u);
}

}  // namespace
}  // namespace zav::printer::download::download_engine_test
