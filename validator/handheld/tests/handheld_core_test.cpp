// ZAVDwnApp's handlers through the device manager, zavdownload and the simulated validator.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/ce/registry.h"
#include "validator/cedriver/testing/driver_environment.h"
#include "validator/common/crc16_kermit.h"
#include "validator/handheld/core/handheld_core.h"
#include "validator/handheld/tests/recording_view.h"

namespace {

using namespace std::chrono_literals;
using zav::handheld::HandheldCore;
using zav::handheld::testing::RecordingView;
using Box = RecordingView::Box;

// A firmware file of `size` bytes: the version record at 0x20, its first text at 0x40 and its
// second at 0x80, both NUL-ended; or, without first_nul, a first text at 0x200 with no NUL in its
// 256 bytes (size at least 0x300).
std::vector<std::uint8_t> Firmware(std::size_t size, const std::string& version = "1.2.3", bool first_nul = true) {
  // The filler 0x5A is no NUL, so a text ends only where this function puts a zero.
  std::vector<std::uint8_t> file(size, 0x5A);
  std::copy_n("VCF", 3, file.begin());
  // Bytes 14 and 15 hold the record's position high byte first, here 0x0020.
  file[14] = 0x00;
  file[15] = 0x20;
  // The slots hold their offsets low byte first, the other way round from the position: 40 00 00
  // 00 is 0x40, and 00 02 00 00 is 0x200 for the text without a NUL.
  const std::uint8_t record[8] = {static_cast<std::uint8_t>(first_nul ? 0x40 : 0x00), static_cast<std::uint8_t>(first_nul ? 0 : 2), 0, 0,
                                  0x80, 0, 0, 0};
  std::copy_n(record, 8, file.begin() + 0x20);
  if (first_nul) {
    const std::string first = "R58316";
    std::copy(first.begin(), first.end(), file.begin() + 0x40);
    file[0x40 + first.size()] = 0;
  }
  std::copy(version.begin(), version.end(), file.begin() + 0x80);
  file[0x80 + version.size()] = 0;
  // Exactly the 256 bytes that FileVersionLines searches are filled, so no NUL can turn up in
  // them.
  if (!first_nul) std::fill(file.begin() + 0x200, file.begin() + 0x300, 0x41);
  return file;
}

standin::ValidatorModel Model(const std::string& version, unsigned busy_polls = 0) {
  standin::ValidatorModel model;
  // An empty version leaves the model's own default text in place.
  if (!version.empty()) model.version_text = version;
  model.busy_polls_after_block = busy_polls;
  return model;
}

// A validator that answers the request once with `reply`.
standin::ValidatorModel Answering(std::uint8_t code, std::vector<std::uint8_t> reply) {
  standin::ValidatorModel model;
  standin::ReplyOverride answer;
  answer.request_code = code;
  // An empty reply stands for a request that gets no answer, as in the "status unanswered" case of
  // the fault table.
  answer.reply = std::move(reply);
  answer.times = 1;
  model.overrides.push_back(answer);
  return model;
}

class HandheldCoreTest : public ::testing::Test {
 protected:
  // EXPECT is used because gtest's fatal assertions cannot be used in a constructor.
  HandheldCoreTest() { EXPECT_TRUE(env_.Install()); }

  std::filesystem::path WriteFile(const std::vector<std::uint8_t>& bytes) {
    const auto path = env_.folder.path() / "r58316_003.usa";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  zav::cedriver::testing::DriverEnvironment env_;
  RecordingView view_;
  // core_ keeps references to view_ and the environment's clock, so it has to be declared after
  // both.
  HandheldCore core_{view_, env_.clock};
};

// A file of 1000 bytes fits in one block, which makes this the shortest complete run: each request
// code appears once, except the status request, which is sent before the start and again after the
// block.
TEST_F(HandheldCoreTest, AFullRunShowsItsLinesInOrderAndReportsSuccess) {
  ASSERT_NE(env_.Plug(Model("ZAV 1.2.3")), 0u);
  const auto file = Firmware(1000);
  const auto start = env_.clock.now();
  core_.OnDownload(WriteFile(file));
  const auto image = env_.validator.function->Observe().image;
  EXPECT_EQ(image, file);
  char crc_line[32];
  const auto crc = env_.validator.function->Observe().image_crc;
  std::snprintf(crc_line, sizeof crc_line, "CRC is %04X", crc);
  char confirm_line[64];
  // Built with the same %x%x as the core, so the expected line holds for any CRC, also one with
  // leading zeros in a byte.
  std::snprintf(confirm_line, sizeof confirm_line, "Download Successful: CRC Is %x%x", crc >> 8, crc & 0xFF);
  EXPECT_EQ(view_.Inserted(), (std::vector<std::string>{"File size is 1000 bytes", crc_line, "File Status: Good",
                                                        "File Version: 1.2.3", "Download Starting ... Please Wait",
                                                        confirm_line, "Version Is ZAV 1.2.3", "Time Taken 12 Secs"}));
  EXPECT_EQ(view_.boxes, (std::vector<Box>{Box{"Download Successful.", "Information"}}));
  EXPECT_EQ(view_.buttons, (std::vector<bool>{false, true}));
  EXPECT_EQ(env_.clock.now() - start, 12000ms) << "1000 after the blocks, 10000 before the CRC, 1000 after it";
  EXPECT_EQ(env_.validator.function->Observe().request_codes,
            (std::vector<std::uint8_t>{0xD0, 0xD1, 0xD2, 0xD0, 0xD3, 0xD4, 0x40}));
}

TEST_F(HandheldCoreTest, TwoBlocksMoveTheBarFromZeroToFifty) {
  ASSERT_NE(env_.Plug(Model("", 2)), 0u);
  core_.OnDownload(WriteFile(Firmware(61440)));
  // The first 0 comes from OnDownload clearing the bar; the other two values are set before each
  // of the two blocks of 30720 bytes. Nothing moves the bar to 100.
  EXPECT_EQ(view_.progress, (std::vector<int>{0, 0, 50}));
  const auto observed = env_.validator.function->Observe();
  EXPECT_EQ(observed.block_headers, (std::vector<std::vector<std::uint8_t>>{{0xD2, 0x78, 0x00}, {0xD2, 0x78, 0x00}}));
  // One status request opens the run, and each of the two blocks needs three more, two answered
  // busy and one ready: seven in all.
  EXPECT_EQ(std::count(observed.request_codes.begin(), observed.request_codes.end(), 0xD0), 1 + 2 * 3)
      << "two busy answers after each block";
  EXPECT_EQ(view_.boxes.back(), (Box{"Download Successful.", "Information"}));
}

// The firmware with its last two bytes chosen so that its CRC is `crc`.
std::vector<std::uint8_t> FirmwareWithCrc(std::size_t size, std::uint16_t crc) {
  auto file = Firmware(size);
  // The last two bytes run through all 65536 values. The CRC has 16 bits too, and different tails
  // give different CRCs, so one of them matches. The size must leave these bytes clear of the
  // version text at 0x80.
  for (unsigned tail = 0; tail <= 0xFFFF; ++tail) {
    file[size - 2] = static_cast<std::uint8_t>(tail >> 8);
    file[size - 1] = static_cast<std::uint8_t>(tail);
    if (zav::Crc16Kermit(0, file) == crc) return file;
  }
  // An empty file tells the caller that nothing matched.
  return {};
}

// The CRC 0x0A05 is shown twice in different forms: as four digits from %04X before the download,
// and as "a5" afterwards, because the bytes 0x0A and 0x05 are each printed with a plain %x.
TEST_F(HandheldCoreTest, TheConfirmationDropsLeadingZerosOfEachCrcByte) {
  ASSERT_NE(env_.Plug(), 0u);
  const auto file = FirmwareWithCrc(300, 0x0A05);
  ASSERT_FALSE(file.empty());
  core_.OnDownload(WriteFile(file));
  const auto lines = view_.Inserted();
  EXPECT_EQ(lines[1], "CRC is 0A05");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Download Successful: CRC Is a5"), lines.end());
}

TEST_F(HandheldCoreTest, AFailedConfirmationAsksNothingMore) {
  // The reply is well formed and accepted by its third byte, but its CRC 0A05 is not that of the
  // file, so the comparison alone fails.
  ASSERT_NE(env_.Plug(Answering(0xD3, {0xE3, 0x03, 0x00, 0x0A, 0x05})), 0u);
  core_.OnDownload(WriteFile(Firmware(1000)));
  const auto lines = view_.Inserted();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Download Confirm Failed"), lines.end());
  // Neither the version request nor the reset may follow. RunDownload also returns without a box
  // here, so the list line is the only sign of the failure.
  EXPECT_EQ(env_.validator.function->Observe().request_codes.back(), 0xD3);
  EXPECT_TRUE(view_.boxes.empty());
}

TEST_F(HandheldCoreTest, AShortBlockWriteStopsTheDownload) {
  ASSERT_NE(env_.Plug(), 0u);
  // OUT transfers: D0 00, D1 00, the block header, then the block in chunks of 4096: the second
  // chunk stalls, so the block goes out short.
  env_.validator.device->FailTransfer(0x02, platform::ce::TransferFault::kStall, 4);
  core_.OnDownload(WriteFile(Firmware(30720)));
  // The newest four lines are compared, so the blank line that opens the group is left out. The
  // one second is the wait RunDownload makes after the blocks even when sending failed.
  EXPECT_EQ(std::vector(view_.list.begin(), view_.list.begin() + 4),
            (std::vector<std::string>{"Time Taken 1 Secs", "Write Error", "-> Check Cable Connection.",
                                      "-> Re-Insert USB-CF Card."}));
  EXPECT_EQ(view_.boxes, (std::vector<Box>{Box{"Download Failed.", "Error"}}));
  // The stalled chunk is not in the record, and no further chunk of the block follows it.
  EXPECT_EQ(env_.validator.device->Record().out_lengths, (std::vector<platform::ce::DWORD>{2, 2, 3, 4096}));
}

TEST_F(HandheldCoreTest, ABusyValidatorIsNotStarted) {
  // The third byte, 1, is what QueryDeviceStatus reads as busy.
  ASSERT_NE(env_.Plug(Answering(0xD0, {0xE0, 0x01, 0x01})), 0u);
  core_.OnDownload(WriteFile(Firmware(1000)));
  EXPECT_EQ(view_.boxes, (std::vector<Box>{Box{"ZAV is busy. Please try again.", "Error"}}));
  // The single status request shows that busy is not polled here, unlike after a data block.
  EXPECT_EQ(env_.validator.function->Observe().request_codes, (std::vector<std::uint8_t>{0xD0}));
}

TEST_F(HandheldCoreTest, AFirstTextWithoutNulIsCorruptAndTheDownloadStillRuns) {
  ASSERT_NE(env_.Plug(), 0u);
  // With first_nul false the first text is at 0x200, inside the 1000 bytes, so its offset is
  // accepted and only the missing NUL is at fault.
  core_.OnDownload(WriteFile(Firmware(1000, "1.2.3", false)));
  const auto lines = view_.Inserted();
  EXPECT_EQ(lines[2], "File Status: Corrupt");
  // FileVersionLines returns after the corrupt line, so the next line already belongs to the
  // download.
  EXPECT_EQ(lines[3], "Download Starting ... Please Wait");
  EXPECT_EQ(view_.boxes.back(), (Box{"Download Successful.", "Information"}));
}

TEST_F(HandheldCoreTest, TheVersionReplyIsShown) {
  // The reply carries no NUL, so the text must end with the seven bytes received and not run on
  // into the cleared rest of the buffer.
  ASSERT_NE(env_.Plug(Answering(0xD4, {0xE4, 0x05, '1', '.', '2', '.', '3'})), 0u);
  core_.OnDownload(WriteFile(Firmware(1000)));
  const auto lines = view_.Inserted();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Version Is 1.2.3"), lines.end());
}

// The driver is installed but nothing is plugged in, so opening the device fails. The newest line
// is the title of the group, as no "Time Taken" line is added without an open device.
TEST_F(HandheldCoreTest, WithoutADeviceThePortCannotBeOpened) {
  core_.OnDownload(WriteFile(Firmware(1000)));
  EXPECT_EQ(std::vector(view_.list.begin(), view_.list.begin() + 4),
            (std::vector<std::string>{"Failed To Open Port.", "-> Please wait for USB driver to load",
                                      "-> Check the cable connections.", " "}));
  EXPECT_EQ(view_.boxes, (std::vector<Box>{Box{"Failed To Open Port", "Error"}}));
  EXPECT_EQ(view_.buttons, (std::vector<bool>{false, true}));
}

TEST_F(HandheldCoreTest, AFileThatCannotBeOpenedIsRefused) {
  core_.OnDownload(env_.folder.path() / "missing.usa");
  EXPECT_EQ(view_.boxes, (std::vector<Box>{Box{"Invalid File. Please check file name and path", "Error"}}));
  // The file is refused before its size line is added, so the list is still as empty as ClearLines
  // left it.
  EXPECT_TRUE(view_.list.empty());
}

TEST_F(HandheldCoreTest, ResetSendsTheResetRequest) {
  ASSERT_NE(env_.Plug(), 0u);
  core_.OnResetDevice();
  EXPECT_EQ(view_.boxes, (std::vector<Box>{Box{"Reset Command Sent", "Information"}}));
  // The reset button sends its request alone, without asking for the status first.
  EXPECT_EQ(env_.validator.function->Observe().request_codes, (std::vector<std::uint8_t>{0x40}));
}

TEST_F(HandheldCoreTest, ResetWithoutADeviceShowsTheNoPortGroup) {
  core_.OnResetDevice();
  EXPECT_EQ(view_.list.front(), "Failed To Open Port.");
  EXPECT_EQ(view_.boxes, (std::vector<Box>{Box{"Failed To Open Port", "Error"}}));
}

TEST_F(HandheldCoreTest, AStopEndsTheRunAtItsNextWait) {
  // So many busy answers keep the run in the polling loop after its first block, which is where
  // the stop has to reach it.
  ASSERT_NE(env_.Plug(Model("", 1000000)), 0u);
  std::stop_source stop;
  platform::ManualClock::Hold hold(env_.clock);
  std::jthread run([&] { core_.OnDownload(WriteFile(Firmware(1000)), stop.get_token()); });
  // The stop is requested only once the worker is waiting; otherwise it could arrive before the
  // run had reached a wait.
  ASSERT_TRUE(env_.clock.wait_for_sleepers(1));
  stop.request_stop();
  run.join();
  // The interrupted poll makes SendDataBlocks return false, and the wait after it then fails as
  // well, so RunDownload leaves before its "Download Failed." box.
  EXPECT_TRUE(view_.boxes.empty()) << "no result box after a stop";
  // rfind from position 0 tests for a prefix, so the number of seconds does not matter. The line
  // shows that the run still went through the closing of the device.
  EXPECT_EQ(view_.list.front().rfind("Time Taken", 0), 0u);
  EXPECT_EQ(view_.buttons.back(), true);
}

namespace fault_table {

// The list holds `run` as consecutive lines (newest first).
bool ListHolds(const std::vector<std::string>& list, const std::vector<std::string>& run) {
  // An empty run is found in any list, so a case that names no lines is checked by its boxes and
  // last request alone.
  return run.empty() || std::search(list.begin(), list.end(), run.begin(), run.end()) != list.end();
}

// The order is the reverse of ReadErrorGroupA, as the list is newest first. The full stop after
// "Download" tells this group from ReadErrorGroupB, which has none.
const std::vector<std::string> kReadErrorA{"Read Error", "-> Check Cable Connection.",
                                           "-> Try Forced Download.", "-> Re-Insert USB-CF Card.", " "};
const std::vector<std::string> kWriteError{"Write Error", "-> Check Cable Connection.",
                                           "-> Re-Insert USB-CF Card.", " "};

// One row of the table: how the validator, the transfer or the file is made to fail, and what the
// list, the boxes and the validator's record must then hold.
struct FaultCase {
  const char* fault;
  standin::ValidatorModel model;
  std::optional<unsigned> stalled_write;  // this OUT transfer (0 the first) stalls
  bool version_beyond_file = false;       // the first version text's offset lies past the file's end
  bool reset_button = false;              // Reset pressed instead of Download
  std::vector<std::string> lines;         // consecutive lines of the list, newest first
  std::vector<Box> boxes;
  // Stays 0 when no request reached the validator, as when the very first write stalls.
  std::uint8_t last_request = 0;  // the last request code the validator received
};

// Up to the data blocks a fault is also the last thing the validator sees. A fault in the version
// request still ends with 0x40, because the reset is sent regardless.
TEST(HandheldFaultTable, EachFaultEndsInItsText) {
  // OUT transfers of a download of 1000 bytes: D0, D1, block header, block, D0, D3, D4, 40.
  // clang-format off
  const FaultCase cases[] = {
      {"status unanswered", Answering(0xD0, {}), {}, false, false, kReadErrorA,
       {{"ZAV Status Request Command Could Not Sent.", "Error"}}, 0xD0},
      {"status answered with garbage", Answering(0xD0, {0x00, 0x01, 0x00}), {}, false, false, kReadErrorA,
       {{"ZAV Status Request Command Could Not Sent.", "Error"}}, 0xD0},
      {"status request not sent", {}, 0, false, false, kWriteError,
       {{"ZAV Status Request Command Could Not Sent.", "Error"}}, 0},
      {"start answered with garbage", Answering(0xD1, {0x00, 0x00, 0x00}), {}, false, false, kReadErrorA,
       {{"Download failed to start.", "Error"}}, 0xD1},
      {"start request not sent", {}, 1, false, false, kWriteError, {{"Download failed to start.", "Error"}}, 0xD0},
      {"not ready to start", Answering(0xD1, {0xE1, 0x01, 0x01}), {}, false, false, {},
       {{"Download failed to start. ZAV is not ready. Please Try again.", "Error"}}, 0xD1},
      {"data block refused", Answering(0xD2, {0xE2, 0x01, 0x01}), {}, false, false, {},
       {{"Download Failed.", "Error"}}, 0xD2},
      {"data block answered with another code", Answering(0xD2, {0xE1, 0x01, 0x00}), {}, false, false, {},
       {{"Download Failed.", "Error"}}, 0xD2},
      {"version refused", Answering(0xD4, {0x00, 0x00}), {}, false, false, {"Version Request Failed "},
       {{"Download Successful. Version Request Command Failed.", "Warning"}}, 0x40},
      {"version request not sent", {}, 6, false, false, kWriteError,
       {{"Download Successful. Version Request Command Could Not Be Sent.", "Warning"}}, 0x40},
      {"reset after the download not sent", {}, 7, false, false, kWriteError,
       {{"Download Successful. Reset Device Command Not Sent.", "Warning"}}, 0xD4},
      {"reset button, request not sent", {}, 0, false, true, kWriteError,
       {{"Failed To Send Reset Command", "Error"}}, 0},
      {"version text beyond the file", {}, {}, true, false, {"File Version: 1.2.3", "File Error: Version Not Good"},
       {{"Download Successful.", "Information"}}, 0x40},
  };
  // clang-format on
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.fault);
    // Each case gets its own environment, so that a stall or a prepared reply left from one case
    // cannot reach the next.
    zav::cedriver::testing::DriverEnvironment env;
    ASSERT_TRUE(env.Install());
    ASSERT_NE(env.Plug(c.model), 0u);
    // Transfer 0 is a valid choice, so the optional itself is tested and not its number.
    if (c.stalled_write)
      env.validator.device->FailTransfer(0x02, platform::ce::TransferFault::kStall, *c.stalled_write);
    RecordingView view;
    HandheldCore core(view, env.clock);
    if (c.reset_button) {
      core.OnResetDevice();
    } else {
      auto file = Firmware(1000);
      // This is the third byte of the first slot, low byte first, so it adds 0x10000 to 0x40. The
      // second slot is untouched, and its text is still listed after the error line.
      if (c.version_beyond_file) file[0x22] = 0x01;  // first text at 0x10040
      const auto path = env.folder.path() / "r58316_003.usa";
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
      core.OnDownload(path);
    }
    EXPECT_TRUE(ListHolds(view.list, c.lines)) << ::testing::PrintToString(view.list);
    EXPECT_EQ(view.boxes, c.boxes);
    const auto codes = env.validator.function->Observe().request_codes;
    // An empty record is compared as 0, which matches the default of last_request.
    EXPECT_EQ(codes.empty() ? 0 : codes.back(), c.last_request) << ::testing::PrintToString(codes);
    // Whichever way a handler ends, the buttons go off once and come on once.
    EXPECT_EQ(view.buttons, (std::vector<bool>{false, true}));
  }
}

}  // namespace fault_table

}  // namespace
