/*
 * Checks the switching and sending of pass-through against a spooler kept in memory, so no print
 * system is needed. The tests change the fake's destination, raw flag and write error between
 * calls to steer what PassThrough meets. A successful driver test has to come before the switch
 * can go on, and the switch has to be on before a text is sent. Finished jobs are kept as byte
 * vectors, so both the number of jobs and their exact contents can be compared.
 */
#include "printer/core/pass_through.h"

#include <gtest/gtest.h>

#include "printer/core/testing/recording_port_view.h"

namespace zav::printer {
namespace {

// Stands in for the print system, with public fields that a test may change at any point. Its jobs
// keep a reference to it, so it has to outlive them.
class FakeSpooler final : public platform::Spooler {
 public:
  class Job final : public platform::RawJob {
   public:
    explicit Job(FakeSpooler& spooler) : spooler_(spooler) {}
    std::error_code write(std::span<const std::uint8_t> bytes) override {
      // The bytes are kept even when write_error is set, so a failure is seen through the returned
      // code and not through missing data.
      bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
      return spooler_.write_error;
    }
    std::error_code finish() override {
      // A job is stored when it is finished, so one that is dropped before that leaves no entry in
      // jobs.
      spooler_.jobs.push_back(bytes_);
      return {};
    }

   private:
    FakeSpooler& spooler_;
    std::vector<std::uint8_t> bytes_;
  };
  std::optional<platform::PrinterDestination> default_destination() override { return destination; }
  bool supports_raw(const platform::PrinterDestination&) override { return raw; }
  std::unique_ptr<platform::RawJob> start_raw_job(const platform::PrinterDestination&,
                                                  std::error_code&) override {
    // Starting a job succeeds whatever the other fields say; the error argument is left untouched.
    return std::make_unique<Job>(*this);
  }
  std::error_code list_printers(std::vector<platform::PrinterDestination>&) override { return {}; }

  std::optional<platform::PrinterDestination> destination =
      platform::PrinterDestination{"ticket", "Raw", "file:/dev/null"};
  bool raw = true;
  std::error_code write_error;
  std::vector<std::vector<std::uint8_t>> jobs;
};

class PassThroughTest : public ::testing::Test {
 protected:
  FakeSpooler spooler;
  testing::RecordingPortView view;
  ExceptionLog exceptions;
  // Declared last because it is built from the three members above.
  PassThrough pass{spooler, view, exceptions};
};

// Walks the switch through its three states: untested, tested without support, and tested with
// support. The first two refuse to switch on, each with its own message, and only the third lets
// the button alternate between on and off.
TEST_F(PassThroughTest, SwitchStates) {
  EXPECT_EQ(pass.ToggleButton(), "Passthrough Off!");
  EXPECT_EQ(view.MessageTexts().back(), "Press Test, Then try again!");
  spooler.raw = false;
  EXPECT_EQ(pass.TestButton(), "Passthrough NOT Supported by Printer Driver!");
  EXPECT_EQ(pass.ToggleButton(), "Passthrough Off!");
  EXPECT_EQ(view.MessageTexts().back(),
            "Printer Driver does NOT support Passthrough, Install another driver!");
  spooler.raw = true;
  EXPECT_EQ(pass.TestButton(), "Printer Driver Supports Passthrough!");
  EXPECT_EQ(pass.ToggleButton(), "Passthrough On!");
  EXPECT_EQ(pass.ToggleButton(), "Passthrough Off!");
}

TEST_F(PassThroughTest, NoDefaultPrinter) {
  spooler.destination.reset();
  EXPECT_FALSE(pass.TestPrinterDriver());
  EXPECT_EQ(view.Messages().back(), std::make_pair(std::string("Cannot Get Printer Device Context!"),
                                                   std::string("Windows Printer Information")));
  // A destination with a name and driver but an empty port counts as no printer.
  spooler.destination = platform::PrinterDestination{"ticket", "Raw", ""};  // no port part
  EXPECT_FALSE(pass.GetPrinterDC());
}

TEST_F(PassThroughTest, OneRawJobWithTheResetFirst) {
  pass.TestButton();
  pass.ToggleButton();
  const std::string text(2999, 'x');
  ASSERT_TRUE(pass.SendToPassThrough(text));
  ASSERT_EQ(spooler.jobs.size(), 1u);
  // The literal has no zero byte, so turning it into a string keeps all seven reset bytes.
  const std::string expected = "\x1B\x40\x1B\x32\x1B\x43\x0E" + text;
  EXPECT_EQ(spooler.jobs[0], std::vector<std::uint8_t>(expected.begin(), expected.end()));
  std::vector<std::string> lines{"A\\r", "", "B"};
  ASSERT_TRUE(pass.SendLines(lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"A\\r", "B"}));
  // Lines go out without the reset bytes, and the blank one adds nothing.
  EXPECT_EQ(spooler.jobs[1], (std::vector<std::uint8_t>{'A', '\r', 'B'}));
}

TEST_F(PassThroughTest, FailuresAreReportedNotSent) {
  // A refusal while switched off leaves no line in the exception log, which is why one line is
  // expected below after two failed sends.
  EXPECT_FALSE(pass.SendToPassThrough("off"));  // pass-through off
  pass.TestButton();
  pass.ToggleButton();
  spooler.write_error = std::make_error_code(std::errc::io_error);
  EXPECT_FALSE(pass.SendToPassThrough("x"));
  const auto lines = exceptions.TakeLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" - SendToPassThrough"), std::string::npos);
}

}  // namespace
}  // namespace zav::printer
