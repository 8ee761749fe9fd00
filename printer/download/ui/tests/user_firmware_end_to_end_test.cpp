// The user firmware download from the wizard's buttons through the real serial port to the stand-in
// printer on a pseudo-terminal, in real time: what reaches the printer and what the wizard shows.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <condition_variable>

#include "devices/printer/download_printer.h"
#include "platform/pseudo_terminal.h"
#include "platform/testing/forwarding_channel.h"
#include "platform/testing/temp_folder.h"
#include "printer/download/testing/distrib_writer.h"
#include "printer/download/testing/test_bytes.h"
#include "printer/download/testing/vfx_writer.h"
#include "printer/download/ui/tests/wizard_rig.h"
#include "printer/download/vfx_container.h"

namespace zav::printer::download {
namespace {

using devices::printer::DownloadPrinter;
using devices::printer::PrinterModel;

// The stand-in's download side on the master of a pseudo-terminal: each read is one write to it,
// heard with the line settings the test gives (a pseudo-terminal carries no parity).
class PtyDownloadPrinter {
 public:
  PtyDownloadPrinter(PrinterModel model, platform::LineSettings line)
      : model_(std::move(model)),
        line_(line),
        printer_(model_),
        pty_(platform::PseudoTerminal::open()),
        thread_([this](std::stop_token stop) { Serve(stop); }) {}
  ~PtyDownloadPrinter() {
    thread_.request_stop();
    thread_.join();
  }
  const std::string& path() const { return pty_.slave_path(); }
  // A printer switched off and on again once the `written` bytes the program wrote in all have
  // reached the old one (the kernel passes them on when it gets round to it): nothing of a stopped
  // download lands in the next. False when they did not come.
  bool PowerUp(std::size_t written) {
    std::unique_lock lock(mutex_);
    const bool arrived = received_more_.wait_for(lock, std::chrono::seconds(20), [&] { return received_ >= written; });
    printer_ = DownloadPrinter(model_);
    return arrived;
  }
  template <typename F>
  auto With(F f) {
    std::lock_guard lock(mutex_);
    return f(printer_);
  }

 private:
  void Serve(std::stop_token stop) {
    std::uint8_t buffer[4096];
    while (!stop.stop_requested()) {
      pollfd p{pty_.master(), POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      auto n = ::read(pty_.master(), buffer, sizeof buffer);
      if (n <= 0) continue;
      // The stand-in takes a lone STX as the address character of a frame. A read may end just
      // behind a data byte 0x02 that was written with more: what follows is joined to it.
      if (n == 1 && buffer[0] == 0x02 && ::poll(&p, 1, 20) > 0) {
        const auto more = ::read(pty_.master(), buffer + 1, sizeof buffer - 1);
        if (more > 0) n += more;
      }
      std::vector<std::uint8_t> reply;
      {
        std::lock_guard lock(mutex_);
        received_ += static_cast<std::size_t>(n);
        reply = printer_.Feed(std::span(buffer, static_cast<std::size_t>(n)), line_);
      }
      received_more_.notify_all();
      if (!reply.empty()) pty_.send(reply);
    }
  }

  PrinterModel model_;
  platform::LineSettings line_;
  std::mutex mutex_;
  std::condition_variable received_more_;
  std::size_t received_ = 0;  // bytes in all, over every printer plugged in
  DownloadPrinter printer_;
  platform::PseudoTerminal pty_;
  std::jthread thread_;
};

// The program's port, counting the bytes its writes put on the line.
class CountingPort final : public platform::testing::ForwardingSerialChannel {
 public:
  CountingPort(std::unique_ptr<platform::SerialChannel> port, std::atomic<std::size_t>& written)
      : ForwardingSerialChannel(std::move(port)), written_(written) {}
  platform::IoResult write(std::span<const std::uint8_t> data) override {
    return Counted(ForwardingSerialChannel::write(data));
  }
  platform::IoResult write_now(std::span<const std::uint8_t> data) override {
    return Counted(ForwardingSerialChannel::write_now(data));
  }

 private:
  platform::IoResult Counted(platform::IoResult result) {
    written_ += result.count;
    return result;
  }
  std::atomic<std::size_t>& written_;
};

const QStringList kSubStateTexts = {"Sending Flush To Printer",
                                    "Wait For Flush Acknowledge",
                                    "PrinterAcknowledged Flush",
                                    "Starting SLoader Down Load",
                                    "SLoader Reading Info Fm File",
                                    "SLoader Building Packet",
                                    "SLoader File Read Complete",
                                    "SLWaitForCommSignal",
                                    "SLoader Complete",
                                    "SLoader DL Complete",
                                    "Starting BEX Down Load",
                                    "BEX Read Info Fm File",
                                    "BEX Build Packet",
                                    "BEX File Read Complete",
                                    "BEX For Comm Signal",
                                    "BEX Complete",
                                    "BEX Down Load Complete"};

class UserDownloadEndToEnd : public ::testing::TestWithParam<bool> {
 protected:
  UserDownloadEndToEnd() {
    const std::uint32_t word = ReadScrambleWord(folder_.path());
    testing::WriteBytes(folder_.path() / "ST800A.SLD", package_);
    testing::WriteBytes(folder_.path() / "FW.VFX",
                        testing::WriteContainer(
                            {testing::Introduction("QJX2-107", "QJX2 RS232", "QZL81ST"), image_, {}, word}));
    testing::DistribSpec spec;
    spec.releases[0].valid = true;
    spec.releases[0].files = {
        {{"INFO.CFG", 0, 1}, {"fw.vfx", 0, 1}, {"ST800A.SLD", 0, 1}, {"NOTES.TXT", 0, 0}}};
    testing::WriteDistrib(folder_.path() / "QVDAppDistrib.dat", spec);
  }

  bool Linkara() const { return GetParam(); }
  void Click(const char* name) { QTest::mouseClick(form_.findChild<QAbstractButton*>(name), Qt::LeftButton); }

  // Steps 1 to 3 and the port the set-up would open.
  void Prepare(PtyDownloadPrinter& printer) {
    form_.show();
    prompt_.QueueFileAnswer(
        {true, QString::fromStdString((folder_.path() / "QVDAppDistrib.dat").string()), 1});
    Click("SpeedButton2");
    Click("SpeedButton3");
    Click("SpeedButton6");
    for (auto* radio : form_.findChild<QGroupBox*>("RadioGroup2")->findChildren<QRadioButton*>()) {
      if (radio->text() == (Linkara() ? "Linkara" : "Normal")) radio->click();
    }
    auto opened = platform::serial_port_opener(platform::SystemClock::instance())(printer.path());
    ASSERT_TRUE(opened.channel) << opened.error.message();
    platform::LineSettings line;
    line.baud = Linkara() ? 19200 : 38400;
    opened.channel->set_line_settings(line);
    ports_.layer.AttachSerialPort(std::make_shared<CountingPort>(std::move(opened.channel), written_));
    ports_.layer.serial.port_open = true;
    ports_.layer.serial.serial_selected = true;
  }

  PrinterModel Model() const {
    PrinterModel model;
    model.networked = Linkara();
    model.package_size = package_.size();
    model.image_size = image_.size();
    return model;
  }
  platform::LineSettings StandInLine() const {
    platform::LineSettings line;
    line.baud = Linkara() ? 19200 : 38400;
    line.parity = Linkara() ? platform::Parity::space : platform::Parity::none;
    return line;
  }

  bool WaitIdle(int seconds = 20) {
    return QTest::qWaitFor([&] { return form_.Transfer().State() == kManualIdle; }, seconds * 1000);
  }

  platform::testing::TempFolder folder_;
  std::atomic<std::size_t> written_{0};  // by the program to the printer's line
  std::vector<std::uint8_t> package_ = testing::Pattern(300, 3, 11);
  std::vector<std::uint8_t> image_ = testing::Pattern(12000, 4, 11);
  testing::WizardRig rig_{platform::SystemClock::instance(), folder_.path()};
  ui::ScriptedPrompt& prompt_ = rig_.prompt;
  PrinterPorts& ports_ = rig_.ports;
  UserFirmwareDLForm& form_ = rig_.form;
};

TEST_P(UserDownloadEndToEnd, TheStandInGetsTheSoftLoaderAndThePlainImage) {
  PtyDownloadPrinter printer(Model(), StandInLine());
  Prepare(printer);
  QSignalSpy shown(&form_, &UserFirmwareDLForm::StatusShown);
  Click("SpeedButton4");
  ASSERT_TRUE(WaitIdle());
  QTRY_COMPARE(form_.findChild<QLabel*>("Label4")->text(), QString("BEX Down Load Complete"));
  // The last block may still be on the line when the download is done.
  QTRY_COMPARE_WITH_TIMEOUT(printer.With([](DownloadPrinter& p) { return p.image().size(); }), image_.size(), 20000);
  EXPECT_EQ(printer.With([](DownloadPrinter& p) { return p.package(); }), package_);
  EXPECT_EQ(printer.With([](DownloadPrinter& p) { return p.image(); }), image_);
  EXPECT_EQ(printer.With([](DownloadPrinter& p) { return p.version(); }), "QJX2-107");
  QStringList texts;
  for (const auto& signal : shown) {
    const QString text = signal[0].toString();
    if (text != "SLoader Waiting For Comm" && text != "BEX Wait For Comm" &&
        (texts.empty() || texts.back() != text))
      texts << text;
  }
  texts.removeAll("ServiceThread Not Active");  // the label's text when the start was shown
  EXPECT_EQ(texts, kSubStateTexts);
  // The pace (a block a tick) is held on the manual clock:
  // UserTransferTest.TheDownloadThreadRunsTheTicksAndTheWindowThreadStopsIt.
}

TEST_P(UserDownloadEndToEnd, StopDuringTheImageReturnsToIdleAndTheNextDownloadWorks) {
  PtyDownloadPrinter printer(Model(), StandInLine());
  Prepare(printer);
  Click("SpeedButton4");
  ASSERT_TRUE(QTest::qWaitFor([&] { return form_.Transfer().SubState() == kBexBuilding; }, 20000));
  Click("StopButton");
  EXPECT_EQ(form_.Transfer().State(), kManualIdle);
  QTRY_COMPARE(form_.findChild<QLabel*>("Label4")->text(), QString("ServiceThread Not Active"));
  const auto partial = printer.With([](DownloadPrinter& p) { return p.image().size(); });
  EXPECT_LT(partial, image_.size());

  ASSERT_TRUE(printer.PowerUp(written_));
  Click("SpeedButton4");
  ASSERT_TRUE(WaitIdle());
  QTRY_COMPARE_WITH_TIMEOUT(printer.With([](DownloadPrinter& p) { return p.image().size(); }), image_.size(), 20000);
  EXPECT_EQ(printer.With([](DownloadPrinter& p) { return p.image(); }), image_);
  EXPECT_EQ(printer.With([](DownloadPrinter& p) { return p.package(); }), package_);
  EXPECT_EQ(form_.Transfer().SubState(), kBexDone);
}

INSTANTIATE_TEST_SUITE_P(Forms, UserDownloadEndToEnd, ::testing::Values(false, true),
                         [](const auto& param_info) { return param_info.param ? "Linkara" : "Normal"; });

}  // namespace
}  // namespace zav::printer::download
