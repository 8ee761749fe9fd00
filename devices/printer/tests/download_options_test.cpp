/*
 * Feeds command lines to ParseDownloadOption through a small Parse helper and checks the port list
 * and the error text that come out. An option acts on the port that the latest --download added,
 * so the order of the arguments matters. The return value says whether the argument is a download
 * option at all, while misuse of a known option shows in the error string. Further tests cover the
 * status bits, the limit of eight ports, and the help text against the list of option names.
 */
#include "devices/printer/download_options.h"

#include <gtest/gtest.h>

namespace zav::devices::printer {
namespace {

struct Parsed {
  std::vector<DownloadPortOptions> ports;
  std::string error;
};

// Walks the arguments as a program's main loop would: the call takes i by reference and has to
// move it over an option's value, or the next round would offer "COM3" as an option. It stops at
// the first error, and args must hold only download options, because a false return fails the test
// here.
Parsed Parse(std::vector<std::string_view> args) {
  Parsed parsed;
  for (std::size_t i = 0; i < args.size() && parsed.error.empty(); ++i) {
    EXPECT_TRUE(ParseDownloadOption(args, i, parsed.ports, parsed.error)) << args[i];
  }
  return parsed;
}

TEST(DownloadOptionsTest, EachOptionSetsThePrinterOfTheLastPort) {
  const auto parsed = Parse({"--download",
                             "COM3",
                             "--download",
                             "COM4",
                             "--networked",
                             "--rate",
                             "9600",
                             "--generation",
                             "9P",
                             "--broadcast",
                             "5678",
                             "--status",
                             "10,00,20,00,01",
                             "--paper-out",
                             "--list-ids",
                             "A1,B2",
                             "--answer-delay",
                             "50",
                             "--boot-quiet",
                             "40",
                             "--replug-after-ticket",
                             "2000",
                             "--nak"});
  ASSERT_TRUE(parsed.error.empty()) << parsed.error;
  ASSERT_EQ(parsed.ports.size(), 2u);
  EXPECT_EQ(parsed.ports[0].com_name, "COM3");
  // The first port keeps its default, which shows that options after the second --download don't
  // reach back to it.
  EXPECT_FALSE(parsed.ports[0].model.networked);
  const auto& port = parsed.ports[1];
  EXPECT_EQ(port.com_name, "COM4");
  EXPECT_TRUE(port.model.networked);
  EXPECT_TRUE(port.model.nak);
  EXPECT_EQ(port.model.rs232_baud, 9600u);
  EXPECT_EQ(port.model.generation, (std::array<char, 2>{'9', 'P'}));
  // The four digits are read as two hexadecimal bytes, so "5678" gives 0x56 and 0x78.
  EXPECT_EQ(port.model.broadcast, (std::array<std::uint8_t, 2>{0x56, 0x78}));
  // --status gives the five bytes in hexadecimal and the later --paper-out adds its bit to them:
  // 0x10 | 0x04 is 0x14.
  EXPECT_EQ(port.model.status_bits, (std::array<std::uint8_t, 5>{0x14, 0, 0x20, 0, 1}));
  EXPECT_EQ(port.model.listed_ids, (std::vector<std::string>{"A1", "B2"}));
  EXPECT_EQ(port.model.answer_delay, std::chrono::milliseconds(50));
  EXPECT_EQ(port.model.boot_quiet_requests, 40u);
  EXPECT_EQ(port.replug_after_ticket, std::chrono::milliseconds(2000));
}

TEST(DownloadOptionsTest, TheStartCheckSwitchesSetTheirStatusBits) {
  const struct {
    std::string_view option;
    std::size_t byte;
    std::uint8_t bit;
  } rows[] = {{"--chute", 2, 0x08},      {"--paper-out", 0, 0x04},  {"--platen-open", 0, 0x08},
              {"--head-error", 0, 0x02}, {"--volt-error", 0, 0x01}, {"--temp-error", 1, 0x20}};
  // Each switch is parsed alone and all five bytes are compared, so a switch that set a second bit
  // would fail too.
  for (const auto& row : rows) {
    const auto parsed = Parse({"--download", "COM2", row.option});
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    std::array<std::uint8_t, 5> expected{};
    expected[row.byte] = row.bit;
    EXPECT_EQ(parsed.ports[0].model.status_bits, expected) << row.option;
  }
}

TEST(DownloadOptionsTest, KindsOfPrinterAndTheHeadroom) {
  const auto parsed = Parse({"--download", "COM2", "--qjx2", "--stay-flushed", "--xoff-headroom", "240"});
  ASSERT_TRUE(parsed.error.empty()) << parsed.error;
  const PrinterModel& model = parsed.ports[0].model;
  EXPECT_TRUE(model.qjx2);
  EXPECT_TRUE(model.stay_flushed);
  EXPECT_EQ(model.xoff_headroom, 240u);
  // A negative number is reported in the error text; the call itself still returns true, as Parse
  // expects.
  EXPECT_FALSE(Parse({"--download", "COM2", "--xoff-headroom", "-1"}).error.empty());
}

TEST(DownloadOptionsTest, WrongUseIsRefusedWithAReason) {
  const std::vector<std::vector<std::string_view>> cases = {
      {"--networked"},                                 // before any port
      {"--download", "LPT1"},                          // not a serial port
      {"--download", "COM1", "--rate", "0"},           // no rate
      {"--download", "COM1", "--rate"},                // no value
      {"--download", "COM1", "--generation", "9"},     // two letters
      {"--download", "COM1", "--status", "1,2,3"},     // five bytes
      {"--download", "COM1", "--broadcast", "12345"},  // two bytes
  };
  for (const auto& args : cases) EXPECT_FALSE(Parse(args).error.empty()) << args.back();
  std::vector<std::string_view> nine;
  const std::string names[] = {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"};
  // The list holds views into names, so names has to outlive the call to Parse. The ninth port is
  // the one that goes over the limit.
  for (const auto& name : names) nine.insert(nine.end(), {"--download", name});
  EXPECT_EQ(Parse(nine).error, "at most 8 download ports");
}

TEST(DownloadOptionsTest, TheHelpNamesEveryOption) {
  for (const auto name : DownloadOptionNames()) {
    EXPECT_NE(std::string_view(kDownloadHelp).find(name), std::string_view::npos) << name;
  }
  std::size_t i = 0;
  std::vector<DownloadPortOptions> ports;
  std::string error;
  // An option that isn't in this group returns false, which leaves a caller free to try it
  // elsewhere.
  EXPECT_FALSE(ParseDownloadOption({"--link"}, i, ports, error));  // not one of them
}

}  // namespace
}  // namespace zav::devices::printer
