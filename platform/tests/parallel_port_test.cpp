/*
 * Drives the parallel port against a FIFO instead of a printer. The fixture links LPT1 to the FIFO
 * inside a temporary DOSDEVICES folder, and the port finds it by that name. Tests that expect the
 * port to open create the reader first, since a FIFO without a reader is refused. Calls that
 * return an error code are checked with ASSERT_FALSE, where false means success.
 */
#include "platform/parallel_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/lp.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/testing/fifo.h"
#include "platform/testing/scoped_env.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

class ParallelPortTest : public ::testing::Test {
 protected:
  ParallelPortTest() {
    fifo_ = devices_.path() / "printer.fifo";
    EXPECT_TRUE(testing::MakeFifo(fifo_));
    std::filesystem::create_symlink(fifo_, devices_.path() / "LPT1");
  }
  // The printer's end of the FIFO.
  UniqueFd Reader() { return UniqueFd(::open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)); }
  // A single read is enough for the short text used here. An empty FIFO or a failed read gives an
  // empty vector.
  std::vector<std::uint8_t> Drain(const UniqueFd& reader) {
    std::vector<std::uint8_t> bytes(1 << 17);
    const ssize_t n = ::read(reader.get(), bytes.data(), bytes.size());
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
  }

  testing::TempEnvFolder devices_{"DOSDEVICES"};
  std::filesystem::path fifo_;
};

TEST_F(ParallelPortTest, WritesReachTheFifo) {
  const auto reader = Reader();
  ParallelPort port;
  ASSERT_FALSE(port.open("LPT1"));
  const std::vector<std::uint8_t> text{'A', '\r', 'B'};
  const auto result = port.write(text);
  EXPECT_TRUE(result);
  EXPECT_EQ(result.count, 3u);
  EXPECT_EQ(Drain(reader), text);
  CommStatus status;
  ASSERT_FALSE(port.clear_comm_error(&status));
  EXPECT_EQ(status.errors, 0u);
}

TEST_F(ParallelPortTest, FifoWithoutReaderAndOtherFilesDoNotOpen) {
  ParallelPort port;
  EXPECT_EQ(port.open("LPT1"), std::make_error_code(std::errc::no_such_device_or_address));
  // The link itself is fine, but it leads to a regular file, which is no device and is refused
  // with a different error than a FIFO nobody reads.
  std::ofstream(devices_.path() / "plain").put('x');
  std::filesystem::create_symlink(devices_.path() / "plain", devices_.path() / "LPT2");
  EXPECT_EQ(port.open("LPT2"), std::make_error_code(std::errc::inappropriate_io_control_operation));
  EXPECT_EQ(port.open("relative/name"), std::make_error_code(std::errc::invalid_argument));
}

TEST_F(ParallelPortTest, SecondHandleIsRefused) {
  const auto reader = Reader();
  ParallelPort first, second;
  ASSERT_FALSE(first.open("LPT1"));
  EXPECT_EQ(second.open("LPT1"), std::make_error_code(std::errc::device_or_resource_busy));
  // Closing gives up the exclusive claim, so the second port object can open the same name
  // afterwards.
  first.close();
  EXPECT_FALSE(second.open("LPT1"));
}

TEST_F(ParallelPortTest, InjectedStatusIsReported) {
  const auto reader = Reader();
  ParallelPort port(SystemClock::instance(), [] { return kCommErrorOutOfPaper; });
  ASSERT_FALSE(port.open("LPT1"));
  CommStatus status;
  ASSERT_FALSE(port.clear_comm_error(&status));
  EXPECT_EQ(status.errors, kCommErrorOutOfPaper);
}

TEST_F(ParallelPortTest, StuckPrinterTimesOutAndReportsIt) {
  const auto reader = Reader();
  ParallelPort port;
  ASSERT_FALSE(port.open("LPT1"));
  ASSERT_FALSE(port.set_timeouts({0, 0, 0, 0, 20}));
  // Nobody drains the reader, so the write of 1 MiB fills the FIFO and stalls until the time-out.
  const std::vector<std::uint8_t> big(1 << 20, 'x');  // more than a pipe holds
  const auto result = port.write(big);
  // A time-out is not a failed write: the result is still true, and only the smaller count shows
  // that bytes are missing.
  EXPECT_TRUE(result);
  EXPECT_LT(result.count, big.size());
  CommStatus status;
  ASSERT_FALSE(port.clear_comm_error(&status));
  EXPECT_EQ(status.errors, kCommErrorPrinterTimeOut);
  // The first query clears the error, so the second one reports 0.
  ASSERT_FALSE(port.clear_comm_error(&status));
  EXPECT_EQ(status.errors, 0u);
}

TEST(ParallelStatus, LpBits) {
  // LP_PERRORP is active low: a set bit means no error. Error-free and selected therefore gives 0,
  // and a missing bit gives the I/O or the not-selected error.
  EXPECT_EQ(printer_errors_from_lp_status(LP_PERRORP | LP_PSELECD), 0u);
  EXPECT_EQ(printer_errors_from_lp_status(LP_PSELECD), kCommErrorPrinterIo);
  EXPECT_EQ(printer_errors_from_lp_status(LP_PERRORP), kCommErrorNotSelected);
  EXPECT_EQ(printer_errors_from_lp_status(LP_PERRORP | LP_PSELECD | LP_POUTPA), kCommErrorOutOfPaper);
}

}  // namespace
}  // namespace platform
