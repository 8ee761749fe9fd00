// The flush and what follows it when the printer's boot loader is slow: its first answer comes
// passes after the flush wait ended, or every answer it sends comes after the engine's next read.
#include <gtest/gtest.h>

#include <ostream>

#include "printer/download/tests/engine_test_fixture.h"

namespace zav::printer::download::engine_test {
namespace {

using devices::printer::PrinterStage;
using std::chrono::milliseconds;

struct SlowBootLoader {
  const char* name;
  bool networked;
  int silent_passes;          // service passes after "Flush Sent" before the boot loader answers at all
  milliseconds answer_delay;  // each answer of the boot loader this late (reads are 60 ms apart)
};
void PrintTo(const SlowBootLoader& c, std::ostream* out) { *out << c.name; }

class SlowBootLoaderTest : public DownloadEngineTest, public ::testing::WithParamInterface<SlowBootLoader> {};

TEST_P(SlowBootLoaderTest, TheDownloadGoesOnOnceThePrinterAnswersFlushed) {
  const SlowBootLoader& c = GetParam();
  if (c.networked) UseNetworked();
  auto rig = StartOne();
  auto& [line, printer, engine, port] = *rig;
  const auto& state = rig->state();
  bool rebooting = false;
  int passes_since_wait = -1;
  for (int service = 0; service < 200 && state.adl_state != 46; ++service) {
    for (int tick = 0; tick < kCommPassesPerService; ++tick) {
      engine.CommPass();
      if (!rebooting && printer.flushes() == 1 && passes_since_wait < 0) {
        rebooting = true;
        printer.model().silent = c.silent_passes > 0;
      }
      const bool boot_loader = rebooting && printer.stage() != PrinterStage::kApplication;
      line.set_reply_timing(boot_loader ? c.answer_delay : milliseconds(0));
      clock_.advance(milliseconds(20));
    }
    engine.ServicePass();
    if (passes_since_wait < 0 && view_.Logged("Flush Sent Comm 1")) {
      passes_since_wait = 0;
      // The wait is over and the printer has not answered yet: its mode is unknown.
      if (c.silent_passes > 0) {
        EXPECT_EQ(state.detected_mode, 0);
      }
    } else if (passes_since_wait >= 0 && ++passes_since_wait == c.silent_passes) {
      printer.model().silent = false;
    }
  }
  EXPECT_EQ(state.adl_state, 46) << "phase " << int{state.adl_command} << " step " << int{state.adl_state}
                                 << " mode " << int{state.detected_mode} << "/" << int{state.comm_mode};
  EXPECT_EQ(printer.flushes(), 1);
  EXPECT_EQ(printer.package(), package_);
  EXPECT_EQ(printer.image(), image_);
  EXPECT_TRUE(view_.Logged("Printer Flushed Comm 1"));
  EXPECT_TRUE(view_.Logged("Comm 1 ADL OK To Send SLD!"));
  EXPECT_EQ(state.completed_count, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlowBootLoaderTest,
    ::testing::Values(SlowBootLoader{"RS232OnePassLate", false, 1, milliseconds(0)},
                      SlowBootLoader{"RS232FourPassesLate", false, 4, milliseconds(0)},
                      SlowBootLoader{"NetworkedOnePassLate", true, 1, milliseconds(0)},
                      SlowBootLoader{"NetworkedFourPassesLate", true, 4, milliseconds(0)},
                      SlowBootLoader{"RS232AnswersOneReadLate", false, 0, milliseconds(70)},
                      SlowBootLoader{"RS232AnswersThreeReadsLate", false, 0, milliseconds(190)},
                      SlowBootLoader{"NetworkedAnswersOneReadLate", true, 0, milliseconds(70)},
                      SlowBootLoader{"NetworkedAnswersThreeReadsLate", true, 0, milliseconds(190)},
                      SlowBootLoader{"NetworkedLateAndSilentTwoPasses", true, 2, milliseconds(70)}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// A networked printer that did not take the flush (the frame lost, or sent in the other form after
// a late answer) still answers in networked form: it is flushed again, and the download goes on.
TEST_F(DownloadEngineTest, ANetworkedPrinterThatMissedTheFlushIsFlushedAgain) {
  UseNetworked();
  auto rig = StartOne();
  auto& [line, printer, engine, port] = *rig;
  const auto& state = rig->state();
  bool missed = false;
  for (int service = 0; service < 200 && state.adl_state != 46; ++service) {
    for (int tick = 0; tick < kCommPassesPerService; ++tick) {
      engine.CommPass();
      if (!missed && printer.flushes() == 1) {
        printer.Replace();  // back in its application, as if the flush had never come
        missed = true;
      }
      clock_.advance(milliseconds(20));
    }
    engine.ServicePass();
  }
  EXPECT_EQ(state.adl_state, 46) << "phase " << int{state.adl_command} << " step " << int{state.adl_state}
                                 << " mode " << int{state.detected_mode} << "/" << int{state.comm_mode};
  EXPECT_TRUE(view_.Logged("Trying Flush Again Comm 1"));
  EXPECT_EQ(printer.flushes(), 1);  // counted since the printer was put back: the second flush
  EXPECT_EQ(printer.package(), package_);
  EXPECT_EQ(printer.image(), image_);
  EXPECT_EQ(state.completed_count, 1);
}

// The flush may still be on its way to the printer when the wait after it clears the port's
// queues (a printer or reader slow to take it): that clear drops only what came in, so the
// printer still gets its flush and the download goes on.
TEST_F(DownloadEngineTest, AFlushStillOnItsWayWhenThePortIsClearedReachesThePrinter) {
  auto rig = StartOne();
  auto& [line, printer, engine, port] = *rig;
  const auto& state = rig->state();
  bool held = false;
  bool released = false;
  for (int service = 0; service < 200 && state.adl_state != 46; ++service) {
    for (int tick = 0; tick < kCommPassesPerService; ++tick) {
      if (!held && state.adl_state == 24) {
        line.hold_outbound();
        held = true;
      }
      engine.CommPass();
      if (held && !released && state.adl_state == 26) {
        line.release_outbound();
        released = true;
      }
      clock_.advance(milliseconds(20));
    }
    engine.ServicePass();
  }
  ASSERT_TRUE(released);
  EXPECT_EQ(state.adl_state, 46) << "phase " << int{state.adl_command} << " step " << int{state.adl_state}
                                 << " mode " << int{state.detected_mode} << "/" << int{state.comm_mode};
  EXPECT_EQ(printer.flushes(), 1);
  EXPECT_EQ(printer.image(), image_);
  EXPECT_EQ(state.completed_count, 1);
}

// The flushed answer read while the port hunts in networked form still counts: the port takes the
// plain form of the boot loader and keeps the flush.
TEST_F(DownloadEngineTest, AFlushedAnswerReadInNetworkedFormKeepsTheFlush) {
  auto rig = StartOne(false);
  auto& [line, printer, engine, port] = *rig;
  auto& state = engine.Port(port).state;
  state.comm_mode = 1;
  state.poll_rounds = 2;
  const std::string flushed = "\x02\x12\x34SBL 1234...CK" + std::string(10, '.');
  line.deliver(std::vector<std::uint8_t>(flushed.begin(), flushed.end()));
  engine.CommPass();
  EXPECT_TRUE(state.printer_flushed);
  EXPECT_EQ(state.detected_mode, 2);
  EXPECT_EQ(state.comm_mode, 2);
  EXPECT_EQ(state.broadcast, (std::array<std::uint8_t, 2>{0x12, 0x34}));
}

}  // namespace
}  // namespace zav::printer::download::engine_test
