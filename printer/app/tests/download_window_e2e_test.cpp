// The automatic download window in the whole program, offscreen, against two stand-in printers on
// pseudo-terminals linked into the device folder as COM3 and COM5: the program's own threads and
// serial code at a fifth of real time; every wait is a bounded wait on the window's events. What
// the window shows of each outcome (another version in red among them) is held on scripted lines
// and the manual clock (AutoPrinterDLFormTest).
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "devices/printer/download_standin.h"
#include "platform/serial_port.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_folder.h"
#include "printer/app/pervane_app.h"
#include "printer/download/testing/vfx_writer.h"
#include "printer/download/ui/auto_printer_dl_form.h"
#include "printer/download/ui/printer_status_form.h"
#include "printer/download/vfx_container.h"

namespace zav::printer {
namespace {

namespace fs = std::filesystem;
using devices::printer::DownloadStandin;
using devices::printer::PrinterModel;

constexpr int kRealLimitMs = 90000;
const std::string kVersion = "QJX2-1070";

std::vector<std::uint8_t> Pattern(std::size_t size, int seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 11 + static_cast<std::size_t>(seed));
  return bytes;
}

void Write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class DownloadWindowEndToEnd : public ::testing::Test {
 protected:
  DownloadWindowEndToEnd() {
    // COM names the test does not link lead nowhere, never to the machine's own ports.
    for (int n = 1; n <= 255; ++n)
      fs::create_symlink(devices_.path() / "absent", devices_.path() / ("COM" + std::to_string(n)));
    Write(folder_.path() / "ST800A.SLD", package_);
    Write(folder_.path() / "FW.VFX", download::testing::WriteContainer(
                                         {download::testing::Introduction(kVersion, "QJX2 RS232", "QZL81ST"),
                                          image_,
                                          {},
                                          download::ReadScrambleWord(folder_.path())}));
    download::AutoDLPrefRecord prefs = download::DefaultPrefs(folder_.path());
    prefs.auto_dl_enabled = 1;
    prefs.adl_port_list = {3, 5, 0, 0, 0, 0, 0, 0, 0, 0};
    prefs.rs232_firmware_path = (folder_.path() / "FW.VFX").string();
    prefs.rs232_firmware_name = "FW.VFX";
    prefs.selection_case = 10;
    Write(folder_.path() / "AutoDLPref.dat", download::EncodePrefs(prefs));
    AppConfigRecord release;
    release.SetFlag(kSeveralModules, true);
    EXPECT_TRUE(WriteConfigImage(folder_.path() / "QVDApplication.cfg", release));
  }
  ~DownloadWindowEndToEnd() override {
    if (app_) app_->Shell().threads.Stop(kThreadStopBound);
  }

  PrinterModel Model() const {
    PrinterModel model;
    model.package_size = package_.size();
    model.image_size = image_.size();
    model.version_after = kVersion;
    return model;
  }

  // The stand-ins on COM3 and COM5, the program started, its download window shown and active.
  void Start(const PrinterModel& com3, const PrinterModel& com5) {
    standin_.AddPort(com3, "COM3");
    standin_.AddPort(com5, "COM5");
    standin_.Start();
    app_ = std::make_unique<PervaneApp>(
        AppSetup{folder_.path(), clock_, calendar_, platform::serial_port_opener(clock_), prompt_, [] {}});
    app_->Shell().SetupApplicationConfig(*app_, app_->Hooks());
    form_ = dynamic_cast<download::AutoPrinterDLForm*>(app_->Window("AutoPrinterDLForm"));
    ASSERT_NE(form_, nullptr);
    form_->show();
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_));
    ASSERT_TRUE(QTest::qWaitFor([this] { return Session().HeldPorts() == std::set<int>{3, 5}; }, 5000));
  }

  download::AutoDLSession& Session() { return app_->Download().Session(); }
  download::ADLPortState Port(int port) { return app_->Download().Engine().Snapshot(port); }
  QString Text(const char* label) { return form_->findChild<QLabel*>(label)->text(); }
  template <typename T = QWidget>
  T* Child(const char* name) {
    return form_->findChild<T*>(name);
  }
  bool WaitForStatus(const char* label, const char* ending) {
    const bool reached = QTest::qWaitFor([&] { return Text(label).endsWith(ending); }, kRealLimitMs);
    if (!reached) ADD_FAILURE() << label << ": " << Text(label).toStdString();
    return reached;
  }

  platform::testing::TempEnvFolder devices_{"DOSDEVICES"};
  platform::testing::TempFolder folder_;
  platform::ScaledClock clock_{0.2};
  ClockCalendar calendar_{clock_, CivilTime{2008, 12, 4, 9, 0, 0, 0}};
  ui::ScriptedPrompt prompt_;
  std::vector<std::uint8_t> package_ = Pattern(300, 1);
  std::vector<std::uint8_t> image_ = Pattern(1001, 2);
  DownloadStandin standin_{clock_};
  std::unique_ptr<PervaneApp> app_;
  download::AutoPrinterDLForm* form_ = nullptr;
};

TEST_F(DownloadWindowEndToEnd, BothPrintersLoadAndTheStatusWindowLeavesTheRunningDownloadAlone) {
  Start(Model(), Model());
  QTabWidget* pages = form_->PageControl();
  EXPECT_EQ(pages->tabText(1), "Comm 3");
  EXPECT_EQ(pages->tabText(2), "Comm 5");
  EXPECT_FALSE(pages->isTabVisible(3));
  // Page 1's port buttons act on COM3.
  Child<QToolButton>("SpeedButton8")->click();
  EXPECT_EQ(Session().HeldPorts(), std::set<int>{5});
  Child<QToolButton>("SpeedButton6")->click();
  EXPECT_EQ(Session().HeldPorts(), (std::set<int>{3, 5}));
  EXPECT_EQ(Child<QToolButton>("SpeedButton6")->toolTip(), "Com3 Initialized OK!");

  Child<QToolButton>("SpeedButton1")->click();  // All Ports, Start Download
  EXPECT_TRUE(prompt_.Messages().empty());
  ASSERT_TRUE(
      QTest::qWaitFor([this] { return Port(3).adl_command == download::kFirmwareImage; }, kRealLimitMs))
      << Text("Label10").toStdString();

  // The overview row of COM3 opens the printer status window; closing it leaves the download running.
  std::string caption;
  QTimer::singleShot(0, [&] {
    QWidget* status = app_->Window("PrinterStatusForm");
    caption = status->findChild<QGroupBox*>("GroupBox1")->title().toStdString();
    status->close();
  });
  QTest::mouseClick(Child("GroupBox1"), Qt::LeftButton);
  EXPECT_EQ(caption, " Com 3 Printer Status ");
  EXPECT_EQ(Session().status_port, 0);
  EXPECT_TRUE(form_->isVisible());
  EXPECT_EQ(Session().HeldPorts(), (std::set<int>{3, 5}));
  EXPECT_TRUE(Port(3).port_armed);

  ASSERT_TRUE(WaitForStatus("Label10", "Download Complete! Waiting for Next Printer!!!"));
  ASSERT_TRUE(WaitForStatus("Label11", "Download Complete! Waiting for Next Printer!!!"));
  EXPECT_EQ(Child<QLabel>("Label10")->styleSheet(), "");
  standin_.WithPrinter(0, [&](const auto& printer) { EXPECT_EQ(printer.image(), image_); });
  standin_.WithPrinter(1, [&](const auto& printer) { EXPECT_EQ(printer.image(), image_); });
  EXPECT_NE(Child<QGroupBox>("GroupBox1")->title().indexOf("DownLoads Completed= 1"), -1);
}

}  // namespace
}  // namespace zav::printer
