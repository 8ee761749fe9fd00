// What the printer on the line does to a download, step by step: the next printer on the port, paper
// out, a printer taken away, one that refuses every SLF block, and the SLF files of a combined
// container, on scripted lines and the manual clock.
#include <gtest/gtest.h>

#include <filesystem>

#include "printer/download/linkara_frame.h"
#include "printer/download/testing/test_bytes.h"
#include "printer/download/tests/engine_test_fixture.h"

namespace zav::printer::download::engine_printers_test {
namespace {

using namespace engine_test;
using testing::Bytes;
using testing::Occurrences;

TEST_F(DownloadEngineTest, TheNextPrinterReusesThePackageOrGetsItRecopiedByItsBroadcastBytes) {
  settings_.load_selection = 1;
  settings_.reload_same_version = true;
  auto rig = StartOne();
  auto& [line, printer, engine, port] = *rig;
  const auto& state = rig->state();
  const auto completed = [&](int count) {
    Run(engine, [&] { return state.completed_count == count && state.adl_state == 46; });
    return state.completed_count == count && state.adl_state == 46;
  };
  ASSERT_TRUE(completed(1));
  EXPECT_FALSE(view_.Mentions("Using Existing Package"));
  engine.StartPort(port);  // the next printer reports the same broadcast bytes
  ASSERT_TRUE(completed(2));
  EXPECT_TRUE(view_.Logged("Using Existing Package SLD-Port 1! Broadcast 12 34"));
  EXPECT_EQ(printer.package(), package_);
  // One with other broadcast bytes gets a fresh copy (the old one is gone, so a reuse would stall).
  std::filesystem::remove(folder_.path() / "Comm1SLD.TMP");
  printer.model().broadcast = {0x56, 0x78};
  engine.StartPort(port);
  ASSERT_TRUE(completed(3));
  EXPECT_FALSE(view_.Mentions("Broadcast 56 78"));
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "Comm1SLD.TMP"));
  EXPECT_EQ(printer.flushes(), 3);
  EXPECT_EQ(printer.package(), package_);
  EXPECT_EQ(printer.image(), image_);
}

TEST_F(DownloadEngineTest, PaperOutHoldsTheSLFUntilThePaperIsLoaded) {
  model_.status_bits[0] = 0x04;
  auto rig = StartOne();
  auto& [line, printer, engine, port] = *rig;
  const auto& state = rig->state();
  Run(engine, [&] { return state.adl_state == 58; });
  ASSERT_EQ(state.adl_state, 58);
  EXPECT_TRUE(view_.Logged("***** Comm 1 Need To Load Paper ***"));
  EXPECT_EQ(printer.image(), image_);
  // However long the paper stays out, no SLF block goes.
  const std::size_t written = line.written().size();
  Run(engine, [] { return false; }, 20);
  EXPECT_EQ(state.adl_state, 58);
  EXPECT_TRUE(printer.slfs().empty());
  EXPECT_EQ(Occurrences(line.written(), Bytes("^T|A1|")), 0u);
  EXPECT_GT(line.written().size(), written);  // it is polled all the while
  printer.model().status_bits[0] = 0;
  Run(engine, [&] { return state.adl_state == 46; });
  EXPECT_TRUE(view_.Logged("Comm 1 Printer is Idle, Continuing SLF Down Loading!!!"));
  ASSERT_EQ(printer.slfs().size(), 1u);
  EXPECT_EQ(printer.slf(), slf_);
  EXPECT_EQ(state.completed_count, 1);
}

TEST_F(DownloadEngineTest, TakingTheFinishedPrinterAwayClearsItsStageFlagsAndTheNextOneLoads) {
  settings_.load_selection = 1;
  auto rig = StartOne();
  auto& [line, printer, engine, port] = *rig;
  const auto& state = rig->state();
  Run(engine, [&] { return state.completed_count == 1 && state.port_done; });
  ASSERT_TRUE(state.port_done);
  ASSERT_TRUE(state.flush_done && state.load_done);
  printer.model().silent = true;  // taken away: the line stays quiet
  Run(engine, [&] { return !state.printer_answered; }, 5);
  EXPECT_FALSE(state.printer_answered);
  EXPECT_FALSE(state.port_done || state.flush_done || state.load_done || state.slf_done);
  EXPECT_EQ(state.completed_count, 1);
  printer.model().silent = false;
  printer.Replace();  // the next one plugged in
  Run(engine, [&] { return state.printer_answered; }, 5);
  ASSERT_TRUE(state.printer_answered);
  EXPECT_TRUE(printer.image().empty());
  engine.StartPort(port);
  Run(engine, [&] { return state.completed_count == 2; });
  EXPECT_EQ(state.completed_count, 2);
  EXPECT_EQ(printer.flushes(), 1);
  EXPECT_EQ(printer.image(), image_);
}

TEST_F(DownloadEngineTest, ANakingPrinterGetsEveryBlockOfEachTryButTheSLFStaysUnconfirmed) {
  UseNetworked();
  model_.nak = true;
  auto rig = StartOne();
  auto& [line, printer, engine, port] = *rig;
  const auto& state = rig->state();
  Run(engine, [&] { return state.adl_state == 46; });
  ASSERT_EQ(state.adl_state, 46);
  // A refusal is an answer: the next block goes, and each try ends without waiting for an acknowledge.
  EXPECT_TRUE(view_.Logged("Comm 1 ADL SLF Tried 3 Times and No Good!."));
  EXPECT_FALSE(view_.Mentions("No Acknowledge From Printer!"));
  EXPECT_FALSE(view_.Mentions("Starting Over"));
  const std::span<const std::uint8_t> slf(slf_);
  const auto written = line.written();
  for (std::size_t at = 0; at < slf.size(); at += 100) {
    EXPECT_EQ(Occurrences(written, LinkaraFrame(slf.subspan(at, std::min<std::size_t>(100, slf.size() - at)))), 4u)
        << "the block at " << at;
  }
  EXPECT_TRUE(printer.slfs().empty());
  EXPECT_EQ(printer.image(), image_);
  EXPECT_EQ(CompletionText(state, engine.settings()), "Download Complete! Cannot Confirm SLF Load!!!");
  EXPECT_EQ(state.completed_count, 0);
}

TEST_F(DownloadEngineTest, TwoSLFsOfACombinedContainerGoOneAfterTheOther) {
  const auto first = Bytes("*V1 FIRST *^T|F1|" + std::string(120, 'f'));
  const auto second = Bytes("*V2 SECOND *^T|S1|^T|S2|" + std::string(90, 's'));
  UseCombined("<<<<COMBOVFX[22{2}[ONE.SLF][TWO.SLF]", {first, second});
  auto rig = StartOne();
  auto& [line, printer, engine, port] = *rig;
  const auto& state = rig->state();
  bool ticket_before_second = false;
  Run(engine, [&] { return state.adl_state == 46; }, 400,
      [&] { ticket_before_second |= printer.slfs().size() < 2 && !printer.tickets().empty(); });
  ASSERT_EQ(state.adl_state, 46);
  ASSERT_EQ(printer.slfs().size(), 2u);
  EXPECT_EQ(printer.slfs()[0], first);
  EXPECT_EQ(printer.slfs()[1], second);
  EXPECT_FALSE(ticket_before_second);
  EXPECT_EQ(printer.tickets().size(), 1u);
  EXPECT_TRUE(view_.Logged("Comm 1 Multiple SLF: Sending TWO.tmp!"));
  EXPECT_EQ(CompletionText(state, engine.settings()), "Download Complete! Waiting for Next Printer!!!");
  EXPECT_EQ(state.completed_count, 1);
}

}  // namespace
}  // namespace zav::printer::download::engine_printers_test
