/*
 * Runs the port scan against a scripted probe and checks which names it tries, in what order, the
 * position it returns and what it leaves in the port table file. The table holds one letter per
 * entry, so a letter in an expected list tells its original position at a glance. The fixture
 * points WINDIR at a temporary folder, where the parameterized test looks for the file and reads
 * it back entry by entry. A separate test covers a stop that is requested before the scan begins.
 */
#include "validator/downloader/core/port_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "platform/testing/case_name.h"
#include "platform/testing/scoped_env.h"
#include "validator/common/download_protocol.h"

namespace zav::downloader {
namespace {

using platform::testing::TempEnvFolder;

// Entries "A".."T".
PortTable Lettered() {
  PortTable table;
  for (int position = 1; position <= kPortTableEntries; ++position) {
    // Positions count from 1, hence the minus 1: position 1 gives "A" and position 20 gives "T".
    table.SetEntry(position, std::string(1, static_cast<char>('A' + position - 1)));
  }
  return table;
}

std::string Stored(int position) {
  return platform::get_private_profile_string(kPortTableSection, PortTableKey(position), "<none>", 16,
                                              kPortTableFile);
}

struct ScanCase {
  const char* name;
  std::map<std::string, ProbeResult> results;  // probe result per port name; others: no answer
  int found;                                   // expected position, 0 for none
  std::vector<std::string> probed;             // names probed, in order
  std::vector<std::string> stored_first;       // INDEX1.. after the scan; empty: no file
};

class ScanPortsTest : public ::testing::TestWithParam<ScanCase> {
 protected:
  TempEnvFolder windir_{"WINDIR"};
};

TEST_P(ScanPortsTest, ProbesInOrderAndMovesTheFoundPortFirst) {
  const ScanCase& c = GetParam();
  const PortTable table = Lettered();
  std::vector<std::string> probed;
  const int found = ScanPorts(table, [&](const std::string& name) {
    probed.push_back(name);
    // A case lists only the ports that do something; a name absent from the map gives no answer.
    const auto it = c.results.find(name);
    return it == c.results.end() ? ProbeResult::kNoAnswer : it->second;
  });

  EXPECT_EQ(found, c.found);
  EXPECT_EQ(probed, c.probed);
  const auto file = windir_.path() / kPortTableFile;
  // With the first port answering, or none at all, there is nothing to move, so the scan must not
  // create the file.
  if (c.stored_first.empty()) {
    EXPECT_FALSE(std::filesystem::exists(file));
    return;
  }
  for (std::size_t i = 0; i < c.stored_first.size(); ++i) {
    EXPECT_EQ(Stored(static_cast<int>(i) + 1), c.stored_first[i]) << "INDEX" << i + 1;
  }
  // The entries behind the listed ones must keep their place. FifthAnswers lists six names, so
  // this loop compares positions 7 to 20 with "G" to "T".
  for (int position = static_cast<int>(c.stored_first.size()) + 1; position <= kPortTableEntries;
       ++position) {
    EXPECT_EQ(Stored(position), table.Entry(position)) << "INDEX" << position;
  }
}

const std::vector<std::string> kAllLetters = [] {
  std::vector<std::string> letters;
  for (char c = 'A'; c <= 'T'; ++c) letters.emplace_back(1, c);
  return letters;
}();

INSTANTIATE_TEST_SUITE_P(
    Cases, ScanPortsTest,
    ::testing::Values(ScanCase{"FirstAnswers", {{"A", ProbeResult::kAnswered}}, 1, {"A"}, {}},
                      ScanCase{"FifthAnswers",
                               {{"E", ProbeResult::kAnswered}},
                               5,
                               {"A", "B", "C", "D", "E"},
                               {"E", "A", "B", "C", "D", "F"}},
                      // A port that takes no probe is passed over instead of ending the scan.
                      ScanCase{"WriteFailureIsPassedOver",
                               {{"B", ProbeResult::kWriteFailed}, {"D", ProbeResult::kAnswered}},
                               4,
                               {"A", "B", "C", "D"},
                               {"D", "A", "B", "C", "E"}},
                      ScanCase{"LastAnswers",
                               {{"T", ProbeResult::kAnswered}},
                               20,
                               kAllLetters,
                               {"T", "A", "B", "C", "D", "E", "F", "G", "H", "I",
                                "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S"}},
                      ScanCase{"NoneAnswers",
                               {{"A", ProbeResult::kWriteFailed}, {"T", ProbeResult::kWriteFailed}},
                               0,
                               kAllLetters,
                               {}}),
    platform::testing::CaseName());

TEST(ScanPortsStop, ProbesNothingOnceStopIsRequested) {
  std::stop_source source;
  // The stop comes before the scan, so even a probe that would answer at once must not run, and
  // the result is the same 0 as when no port answers.
  source.request_stop();
  int probes = 0;
  EXPECT_EQ(ScanPorts(
                Lettered(),
                [&](const std::string&) {
                  ++probes;
                  return ProbeResult::kAnswered;
                },
                source.get_token()),
            0);
  EXPECT_EQ(probes, 0);
}

}  // namespace
}  // namespace zav::downloader
