/*
 * Checks how the soft loader package for a port is made from a source file in the working folder.
 * The request names the port, the printer's last answer and the broadcast bytes, and the state
 * remembers which bytes the existing package was made for. Together they decide whether the source
 * is copied, the package is reused, or the step is refused because the wrong printer answered.
 */
#include "printer/download/soft_loader_package.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/testing/temp_folder.h"

namespace zav::printer::download {
namespace {

// Builds a 24 byte answer whose positions 14 and 15 hold the two characters that tell the printers
// apart.
std::vector<std::uint8_t> Answer(char a, char b) {
  std::vector<std::uint8_t> answer(24, 'x');
  answer[14] = static_cast<std::uint8_t>(a);
  answer[15] = static_cast<std::uint8_t>(b);
  return answer;
}

// Gives an empty string when the file cannot be opened, so a missing package fails a comparison
// and does not throw.
std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PackageTest : public ::testing::Test {
 protected:
  PackageRequest Request(BroadcastBytes broadcast = {1, 1}) {
    return PackageRequest{3, folder_.path(), false, false, answer_, broadcast};
  }
  void WriteSource(const char* name, const char* text) { std::ofstream(folder_.path() / name) << text; }
  // The 3 in the name is the port number that Request puts in.
  std::filesystem::path Package() const { return folder_.path() / "Comm3SLD.TMP"; }

  platform::testing::TempFolder folder_;
  std::vector<std::uint8_t> answer_ = Answer('C', 'K');
  PackageState state_;
};

TEST_F(PackageTest, CopiesTheSourceFoundIgnoringCaseThenReusesItForTheSameBroadcastBytes) {
  // Written in lower case here, while the other tests use ST800A.SLD, and both are found.
  WriteSource("st800a.sld", "loader");
  auto result = PackageSLD(Request({0x12, 0x34}), state_);
  EXPECT_EQ(result.outcome, PackageOutcome::kCopied);
  EXPECT_EQ(Contents(Package()), "loader");
  EXPECT_TRUE(state_.valid);

  result = PackageSLD(Request({0x12, 0x34}), state_);
  EXPECT_EQ(result.outcome, PackageOutcome::kReused);
  ASSERT_EQ(result.lines.size(), 1u);
  EXPECT_EQ(result.lines[0].text, "Using Existing Package SLD-Port 3! Broadcast 12 34");

  // New text in the source lets the next check tell a fresh copy from the old package. The last
  // broadcast byte goes from 34 to 35, so the package is not reused.
  WriteSource("st800a.sld", "newer");
  EXPECT_EQ(PackageSLD(Request({0x12, 0x35}), state_).outcome, PackageOutcome::kCopied);
  EXPECT_EQ(Contents(Package()), "newer");
  EXPECT_EQ(state_.made_for, (BroadcastBytes{0x12, 0x35}));
}

TEST_F(PackageTest, MissingSourceLeavesThePackageInvalidWithoutAMessage) {
  const auto result = PackageSLD(Request(), state_);
  EXPECT_EQ(result.outcome, PackageOutcome::kCopyFailed);
  EXPECT_TRUE(result.lines.empty());
  EXPECT_FALSE(state_.valid);
}

TEST_F(PackageTest, UniversalFirmwareNeedsA9PPrinterAndTakesItsOwnSource) {
  WriteSource("ST800A.SLD", "plain");
  // Both sources are present, so the contents of the package show which one was taken.
  WriteSource("P9NULLHDR.PFI", "universal");
  auto request = Request();
  request.universal_firmware = true;
  const auto refused = PackageSLD(request, state_);
  EXPECT_EQ(refused.outcome, PackageOutcome::kWrongPrinter);
  ASSERT_EQ(refused.lines.size(), 1u);
  EXPECT_EQ(
      refused.lines[0].text,
      "***** Comm 3 Error loading firmware for QJX2Universal. Please connect QJX2Universal Printer for this "
      "firmware ***");
  EXPECT_EQ(refused.lines[0].level, 2);
  EXPECT_EQ(refused.lines[0].colour, kRed);

  answer_ = Answer('9', 'P');
  // The request holds a view of the answer, and assigning a new vector may replace the storage
  // behind it, so the view is set again.
  request.last_answer = answer_;
  EXPECT_EQ(PackageSLD(request, state_).outcome, PackageOutcome::kCopied);
  EXPECT_EQ(Contents(Package()), "universal");
}

TEST_F(PackageTest, QJX2OnlyNeedsACKPrinter) {
  WriteSource("ST800A.SLD", "plain");
  answer_ = Answer('9', 'P');
  auto request = Request();
  request.qjx2_only = true;
  const auto refused = PackageSLD(request, state_);
  EXPECT_EQ(refused.outcome, PackageOutcome::kWrongPrinter);
  ASSERT_EQ(refused.lines.size(), 2u);
  EXPECT_EQ(refused.lines[0].text, "Comm 3 InputBuffer: xxxxxxxxxxxxxx9Pxxxxxxxx");
  EXPECT_EQ(
      refused.lines[1].text,
      "***** Comm 3 Error loading firmware for QJX2. Please connect QJX2 Printer for this firmware ***");
  answer_ = Answer('C', 'K');
  request.last_answer = answer_;
  EXPECT_EQ(PackageSLD(request, state_).outcome, PackageOutcome::kCopied);
  // A short answer never reads past its end.
  state_ = {};
  // Fifteen bytes still hold position 14 but not 15, so the pair cannot match. The state was
  // cleared first because the copy above left a valid package for the same broadcast bytes.
  request.last_answer = std::span(answer_).first(15);
  EXPECT_EQ(PackageSLD(request, state_).outcome, PackageOutcome::kWrongPrinter);
}

}  // namespace
}  // namespace zav::printer::download
