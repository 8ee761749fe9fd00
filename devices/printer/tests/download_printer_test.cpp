#include "devices/printer/download_printer.h"

#include <gtest/gtest.h>

#include <string_view>

namespace zav::devices::printer {
namespace {

std::vector<std::uint8_t> Feed(DownloadPrinter& printer, std::string_view text) {
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  platform::LineSettings line;
  line.baud = 38400;
  return printer.Feed(bytes, line);
}

// A slow reboot: after each flush the boot loader leaves the set number of status requests
// unanswered, then answers flushed.
TEST(DownloadPrinterTest, ASlowBootLoaderAnswersOnlyAfterItsQuietRequests) {
  PrinterModel model;
  model.boot_quiet_requests = 2;
  DownloadPrinter printer(model);
  const std::string_view status("\x05\x0D\x0A\x00", 4);
  EXPECT_FALSE(Feed(printer, status).empty());  // the application answers
  Feed(printer, "^F|XALL-$0$|^");
  EXPECT_TRUE(Feed(printer, status).empty());
  EXPECT_TRUE(Feed(printer, status).empty());
  const auto flushed = Feed(printer, status);
  ASSERT_EQ(flushed.size(), 24u);
  EXPECT_EQ(flushed[3], 'S');
  Feed(printer, "^F|XALL-$0$|^");  // each flush reboots it again
  EXPECT_TRUE(Feed(printer, status).empty());
}

}  // namespace
}  // namespace zav::devices::printer
