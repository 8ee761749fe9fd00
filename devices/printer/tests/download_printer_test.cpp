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

std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Flushed, in its boot loader, waiting for a six-byte package and a ten-byte image.
DownloadPrinter FlushedSmallPrinter() {
  PrinterModel model;
  model.package_size = 6;
  model.image_size = 10;
  DownloadPrinter printer(model);
  Feed(printer, "^F|XALL-$0$|^");
  return printer;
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

// A read that comes late holds the package's last block and what the host sent after it. The
// soft loader runs from the package's last byte on, so a poll after it is a poll and only what
// follows the poll is image data.
TEST(DownloadPrinterTest, APollInTheSameReadAsThePackagesEndIsNoImageData) {
  struct Case {
    const char* name;
    std::string after;  // what follows the package in the read
    std::size_t answer_size;
    std::string image;
  };
  const std::string status("\x05\x0D\x0A\x00", 4);
  const std::string frame("\x02\x12\x05\x34\x44", 5);  // a networked status request
  const Case cases[] = {
      {"status request", status, 24, ""},
      {"status request, then image", status + "IMG", 24, "IMG"},
      {"status requests, then image", status + status + "IMG", 24, "IMG"},
      {"networked frame: image data, as ever", frame + "IMG", 0, frame + "IMG"},
      {"image alone", "IMG", 0, "IMG"},
  };
  for (const Case& c : cases) {
    DownloadPrinter printer = FlushedSmallPrinter();
    const auto answer = Feed(printer, "PACKAG" + c.after);
    EXPECT_EQ(Text(printer.package()), "PACKAG") << c.name;
    EXPECT_EQ(Text(printer.image()), c.image) << c.name;
    EXPECT_EQ(answer.size(), c.answer_size) << c.name;
    EXPECT_EQ(printer.stage(), PrinterStage::kImage) << c.name;
  }
}

// A networked poll's STX goes out alone; a late read may bring it behind the poll before it. The
// frame, once whole, is still no data for the package.
TEST(DownloadPrinterTest, AFramesStxBehindAPollWaitsForTheRestOfTheFrame) {
  PrinterModel model;
  model.package_size = 6;
  DownloadPrinter printer(model);
  Feed(printer, "^F|XALL-$0$|^");
  EXPECT_EQ(Feed(printer, std::string("\x05\x0D\x0A\x00\x02", 5)).size(), 24u);
  Feed(printer, std::string("\x12\x05\x34\x44", 4));
  Feed(printer, "PACKAG");
  EXPECT_EQ(std::string(printer.package().begin(), printer.package().end()), "PACKAG");
  EXPECT_EQ(printer.stage(), PrinterStage::kImage);
}

// Only a whole status poll behind the package is taken out of the image; image bytes that look
// like a lone request or a ping are image data. And an STX kept behind a poll that begins no frame
// was data: the read after it is fresh input, so a poll or a flush in it is still one.
TEST(DownloadPrinterTest, WhatFollowsThePackageOrAKeptStxIsReadAsBefore) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;  // after the flush
    std::size_t last_answer_size;
    std::string package, image;
    int flushes;
  };
  const std::string poll("\x05\x0D\x0A\x00", 4);
  const Case cases[] = {
      {"an image byte 05 after the package", {"PACKAG\x05"}, 0, "PACKAG", "\x05", 1},
      {"image bytes 02 00 after the package", {std::string("PACKAG\x02\x00", 8)}, 0, "PACKAG",
       std::string("\x02\x00", 2), 1},
      {"a poll after a kept STX", {poll + "\x02", poll}, 24, "\x02", "", 1},
      {"a flush after a kept STX", {poll + "\x02", "^F|XALL-$0$|^"}, 0, "", "", 2},
      {"the package after a kept STX", {poll + "\x02", "PACKA"}, 0, "\x02PACKA", "", 1},
  };
  for (const Case& c : cases) {
    DownloadPrinter printer = FlushedSmallPrinter();
    std::vector<std::uint8_t> answer;
    for (const std::string& read : c.reads) answer = Feed(printer, read);
    EXPECT_EQ(answer.size(), c.last_answer_size) << c.name;
    EXPECT_EQ(Text(printer.package()), c.package) << c.name;
    EXPECT_EQ(Text(printer.image()), c.image) << c.name;
    EXPECT_EQ(printer.flushes(), c.flushes) << c.name;
  }
}

}  // namespace
}  // namespace zav::devices::printer
