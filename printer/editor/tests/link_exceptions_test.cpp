// The link's routines log what they throw with their names and stop at the failing step; the link
// stays usable.
#include <gtest/gtest.h>

#include <stdexcept>

#include "editor_testing.h"

namespace zav::printer::editor::link_exceptions_test {
namespace {

using testing::LinkFixture;

// A link whose routines log into `exceptions`.
struct Logged : LinkFixture {
  // The base fixture is built before this body runs, so `link` already exists when it is given the
  // address of the log.
  Logged() { link.SetExceptionLog(&exceptions); }
  // Taking the lines also empties the log, so a second call gives just what was logged since the
  // first; the tests below rely on this when they expect a single line.
  std::vector<std::string> Lines() { return exceptions.TakeLines(); }
  ExceptionLog exceptions;
};

// COM3 is tried before COM5, so it is already in the list when COM5 throws; the exception ends the
// search but does not reach the caller, and the list survives.
TEST(LinkExceptions, TheSearchKeepsWhatItFoundAndInitialisationClosesThePort) {
  Logged f;
  const auto base = f.ports.opener();
  bool gone = false;
  // `gone` is captured by reference, so setting it later makes this same opener throw for COM3
  // too, after a first Init() has gone through.
  const platform::SerialOpener opener = [&](std::string_view name) {
    if (name == "COM5" || (gone && name == "COM3")) throw std::runtime_error("Port gone");
    return base(name);
  };
  EXPECT_EQ(FindZymAvailCommPorts(opener, &f.exceptions), std::vector<std::string>{"COM3"});
  EXPECT_EQ(f.Lines(), std::vector<std::string>{"Port gone - FindZYMAvailCommPorts"});

  // A second link is built here because the opener is a constructor argument and this test needs
  // its own.
  ZymLink link(
      f.clock, opener, [](std::string_view, int) {}, f.workspace, f.editor);
  link.SetExceptionLog(&f.exceptions);
  link.state().port_name = "COM3";
  ASSERT_TRUE(link.Init());
  // From here COM3 throws, so the second Init() fails on the very port the first one opened.
  gone = true;
  EXPECT_FALSE(link.Init());
  EXPECT_EQ(f.Lines(), std::vector<std::string>{"Port gone - InitZYMCommPort"});
  EXPECT_FALSE(link.state().ready);
  EXPECT_EQ(link.state().port, nullptr) << "the old port is closed as well";
}

// A status window whose labels of one status byte cannot be written.
class BrokenLabels final : public StatusWindowView {
 public:
  explicit BrokenLabels(StatusWindowView& real) : real_(real) {}
  void SetMessage(const std::string& t) override { real_.SetMessage(t); }
  void SetSecondText(const std::string& t) override { real_.SetSecondText(t); }
  void SetUartErrors(const std::string& t) override { real_.SetUartErrors(t); }
  void SetGroupCaption(const std::string& t) override { real_.SetGroupCaption(t); }
  // Bytes count from 0, and the initial -1 of `broken_byte` matches none of them, so an unchanged
  // view passes everything through.
  void SetBitText(int b, int row, const std::string& t) override {
    if (b == broken_byte) throw std::runtime_error("Label missing");
    real_.SetBitText(b, row, t);
  }
  void SetJobText(const std::string& t) override {
    if (broken_job) throw std::runtime_error("Label missing");
    real_.SetJobText(t);
  }
  void SetMemo(const std::string& t) override { real_.SetMemo(t); }
  void ClearStatusInformation() override { real_.ClearStatusInformation(); }
  int broken_byte = -1;
  bool broken_job = false;

 private:
  StatusWindowView& real_;
};

// Each status byte has its own routine with its own catch, so a throw costs the labels of one
// byte. The bytes count from 0 and the logged names from 1: broken byte 2 is logged by
// UpdateZYMByte3.
TEST(LinkExceptions, AStatusByteThatFailsIsLoggedByItsRoutineAndTheOthersAreShown) {
  const struct {
    int broken_byte;
    bool broken_job;
    const char* logged;
    bool job_shown;
  } cases[] = {{0, false, "Label missing - UpdateZYMByte1", true},
               {2, false, "Label missing - UpdateZYMByte3", true},
               {4, false, "Label missing - UpdateZYMByte5", true},
               {-1, true, "Label missing - UpdateZYMEditorPrinterStatus", false}};
  for (const auto& c : cases) {
    Logged f;
    BrokenLabels labels(f.status);
    labels.broken_byte = c.broken_byte;
    labels.broken_job = c.broken_job;
    f.link.SetStatusView(&labels);
    f.printer.SetStatusBits({0x04, 0, 0, 0, 0});
    // The view and the printer's bits are set before the start; the first tick then sends the
    // request whose answer the second one shows.
    f.Start();
    f.Tick();
    f.Tick();  // reads the status answer
    EXPECT_EQ(f.Lines(), std::vector<std::string>{c.logged}) << c.logged;
    // Row 0 stands for its byte: it has an entry for the four bytes that were written and none for
    // the broken one.
    for (int b = 0; b < 5; ++b)
      EXPECT_EQ(f.status.bits.count({b, 0}), b == c.broken_byte ? 0u : 1u) << c.logged << " byte " << b + 1;
    EXPECT_EQ(f.status.job.empty(), !c.job_shown) << c.logged;
    // A label that cannot be written does not make the answer itself invalid.
    EXPECT_TRUE(f.link.state().status_valid) << c.logged;
  }
}

// A print log that cannot take another line.
class FullLog final : public PrintLogView {
 public:
  void SetLogCaption(const std::string&) override {}
  void AppendLog(const std::string&) override { throw std::runtime_error("Log full"); }
};

TEST(LinkExceptions, AJobWhoseLineCannotBeLoggedStopsAndPollingGoesOn) {
  // A job sent line by line and a whole job share this rule: the log is written before the port,
  // so a throwing log keeps the line from being sent.
  for (const auto kind : {RequestKind::kJobLine, RequestKind::kWholeJob}) {
    Logged f;
    FullLog log;
    f.link.SetPrintLog(&log);
    // Two lines, so that a job which wrongly went on would still have something to send at the
    // second tick.
    f.workspace.SetLines({"^b|1|^", "^C|^"});
    f.Start();
    f.link.Queue(kind);
    f.Tick();
    const auto k = static_cast<int>(kind);
    EXPECT_EQ(f.Lines(), std::vector<std::string>{"Log full - ZYMPolling"}) << k;
    EXPECT_TRUE(f.Writes().empty()) << k << ": the line is not sent";
    EXPECT_FALSE(f.link.request().pending) << k << ": the job stopped";
    EXPECT_FALSE(f.link.BurstRunning()) << k;
    // With the request gone, this tick is an ordinary poll and sends the status request.
    f.Tick();
    EXPECT_EQ(f.Writes(), std::vector<std::string>{"^Se|^"}) << k;
    EXPECT_TRUE(f.Lines().empty()) << k;
  }
}

}  // namespace
}  // namespace zav::printer::editor::link_exceptions_test
