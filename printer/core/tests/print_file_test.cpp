/*
 * Sends a 25000-byte file from a temporary folder, and a fixed test string, to a scripted serial
 * line, then checks how the bytes are cut and which refusals are shown. The fixture registers that
 * one line as "COM2" and hands out an opener over it, so a send to a name that is not registered
 * finds no port. Refusals come back from the recording view as pairs of text and caption, and each
 * refusal test also checks that the line received nothing.
 */
#include "printer/core/print_file.h"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/testing/fifo.h"
#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/wait.h"
#include "platform/unique_fd.h"
#include "printer/core/testing/recording_port_view.h"

namespace zav::printer {
namespace {

class PrintFileTest : public ::testing::Test {
 protected:
  PrintFileTest() {
    scripted.add("COM2", line);
    path = folder.path() / "ticket.prn";
    std::ofstream out(path, std::ios::binary);
    // The period 251 does not divide 9999, so the pattern does not restart at a chunk border.
    for (int i = 0; i < 25000; ++i) out.put(static_cast<char>(i % 251));
  }
  // Repackages the scripted serial result as a byte channel result, moving the channel and keeping
  // the error. The lambda holds this, so it must not be used after the fixture is gone.
  platform::PortOpener Opener() {
    return [this](std::string_view name) -> platform::OpenedByteChannel {
      auto opened = scripted.opener()(name);
      return {std::move(opened.channel), opened.error};
    };
  }

  platform::testing::TempFolder folder;
  std::filesystem::path path;
  platform::ManualClock clock;
  // The line is built on clock, so clock has to stay declared above it.
  platform::testing::ScriptedLine line{clock};
  platform::testing::ScriptedPorts scripted;
  testing::RecordingPortView view;
};

TEST_F(PrintFileTest, FileGoesInChunksOf9999) {
  // Port number 4 must map to "COM2" here, the only name the opener knows.
  SendPrintFileToPrinter(PrintFilePortName(4), path, Opener(), view);
  const auto writes = line.writes();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].size(), 9999u);
  EXPECT_EQ(writes[1].size(), 9999u);
  // The rest after two full chunks: 25000 - 2 * 9999 = 5002.
  EXPECT_EQ(writes[2].size(), 5002u);
  const auto all = line.written();
  ASSERT_EQ(all.size(), 25000u);
  EXPECT_EQ(all[24999], static_cast<std::uint8_t>(24999 % 251));
  EXPECT_TRUE(view.Messages().empty());
}

TEST_F(PrintFileTest, LockedFileAndMissingPortAreRefused) {
  platform::UniqueFd holder(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  // A flock lock belongs to one open of the file, so this holder conflicts with the send's own
  // open even inside one process.
  ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
  SendPrintFileToPrinter("COM2", path, Opener(), view);
  // The file is still locked here, yet only the port is reported, so a missing port ends the send
  // before the file is complained about.
  SendPrintFileToPrinter("LPT3", path, Opener(), view);
  EXPECT_EQ(view.Messages(), (std::vector<std::pair<std::string, std::string>>{
                                 {"Cannot Open " + path.string(), "File Information"},
                                 {"Cannot Open LPT3", "Message To LPT1 Information"}}));
  EXPECT_TRUE(line.written().empty());
}

// A FIFO chosen as the print file is refused at once; it used to be opened and then read for ever.
TEST_F(PrintFileTest, AFifoIsNoPrintFile) {
  const auto fifo = folder.path() / "ticket.fifo";
  ASSERT_TRUE(platform::testing::MakeFifo(fifo));
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread([this, fifo, done] {
    SendPrintFileToPrinter("COM2", fifo, Opener(), view);
    *done = true;
  }).detach();  // a send that waits on the FIFO never returns; the test ends without it
  // The flag is set after the send has returned, so once it reads true the view can be examined
  // without a race.
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return done->load(); }, std::chrono::seconds(2)));
  EXPECT_EQ(view.Messages(), (std::vector<std::pair<std::string, std::string>>{
                                 {"Cannot Open " + fifo.string(), "File Information"}}));
  EXPECT_TRUE(line.written().empty());
}

TEST_F(PrintFileTest, TestMessage) {
  WriteStringToPort(PrintFilePortName(4), kTestMessage, Opener(), view);
  const auto written = line.written();
  EXPECT_EQ(std::string(written.begin(), written.end()), "Harkon Test Message\r\n");
}

}  // namespace
}  // namespace zav::printer
