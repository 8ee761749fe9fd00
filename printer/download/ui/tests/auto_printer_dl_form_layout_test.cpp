// The download window as a person sees it with eight ports: each row's statistics line, pictures and
// status on the overview and on every port page, before and after a printer on each port was found
// and loaded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <array>
#include <fstream>
#include <memory>

#include "devices/printer/download_printer.h"
#include "platform/clock.h"
#include "platform/testing/scripted_channel.h"
#include "platform/testing/temp_folder.h"
#include "printer/download/testing/null_download_view.h"
#include "printer/download/testing/vfx_writer.h"
#include "printer/download/ui/auto_printer_dl_form.h"
#include "validator/common/ui/testing/layout_check.h"

namespace zav::printer::download {
namespace {

using devices::printer::DownloadPrinter;
using devices::printer::PrinterModel;

// One value serves both sides: the fixture hands it to WriteContainer for FW.VFX and to the
// engine's constructor, so the two uses must keep naming the same constant.
constexpr std::uint32_t kWord = 0x0BADF00D;
constexpr int kPorts = 8;

void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The responder set below keeps `this`, so a Printer has to stay at the address where it was
// built. The fixture holds each one through a unique_ptr, which leaves the object in place.
struct Printer {
  explicit Printer(platform::ManualClock& clock) : line(clock), printer(Model()) {
    line.set_responder([this](std::span<const std::uint8_t> written) {
      return platform::testing::ScriptedReply{printer.Feed(written, line.line_settings())};
    });
  }
  // These figures repeat what the fixture writes: 300 bytes of ST800A.SLD, 1001 bytes of image in
  // FW.VFX, and the version its introduction names. Change a file and its figure together.
  static PrinterModel Model() {
    PrinterModel model;
    model.package_size = 300;
    model.image_size = 1001;
    model.version_after = "QJX2-1070";
    return model;
  }
  platform::testing::ScriptedLine line;
  DownloadPrinter printer;
};

class DownloadWindowLayoutTest : public ::testing::Test {
 protected:
  DownloadWindowLayoutTest() {
    // The members, the form included, are already built when this body runs. The files and ports
    // set up here can therefore reach them only later, once the test shows the window.
    Write(folder.path() / "ST800A.SLD", std::vector<std::uint8_t>(300, 0x5A));
    Write(folder.path() / "FW.VFX",
          testing::WriteContainer({testing::Introduction("QJX2-1070", "QJX2 RS232", "QZL81ST"),
                                   std::vector<std::uint8_t>(1001, 0x33),
                                   {},
                                   kWord}));
    AutoDLPrefRecord prefs = DefaultPrefs(folder.path());
    prefs.auto_dl_enabled = 1;
    prefs.adl_port_list = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0};
    prefs.rs232_firmware_path = (folder.path() / "FW.VFX").string();
    prefs.rs232_firmware_name = "FW.VFX";
    prefs.selection_case = 10;
    Write(folder.path() / "AutoDLPref.dat", EncodePrefs(prefs));
    // Ports count from 1 and the array from 0: COM1 is printers[0] and COM8 is printers[7].
    for (int port = 1; port <= kPorts; ++port) {
      printers[static_cast<std::size_t>(port - 1)] = std::make_unique<Printer>(clock);
      ports.add("COM" + std::to_string(port), printers[static_cast<std::size_t>(port - 1)]->line);
    }
  }

  // `done` is asked before each round. A round is 75 passes of 20 ms, or 1.5 s on the manual
  // clock, so 400 rounds give up after 600 s of simulated time without reporting it.
  void Run(const std::function<bool()>& done) {
    for (int service = 0; service < 400 && !done(); ++service) {
      for (int tick = 0; tick < 75; ++tick) {
        engine.CommPass();
        clock.advance(std::chrono::milliseconds(20));
      }
      engine.ServicePass();
    }
  }

  // The overview and every port page, each as the page shown.
  void ExpectEveryPageLaidOut() {
    QTabWidget* pages = form.PageControl();
    // Pages of unused slots are skipped. The tick comes after the page change, so the check sees
    // the page as drawn while it is the current one.
    for (int i = 0; i < pages->count(); ++i) {
      if (!pages->isTabVisible(i)) continue;
      pages->setCurrentIndex(i);
      form.tick();
      EXPECT_TRUE(ui::testing::LaidOutForPeople(&form)) << pages->tabText(i).toStdString();
    }
    pages->setCurrentIndex(0);
  }

  // The order of these members matters: the session takes the engine, codes and ports, and the
  // form takes the session and prompt. Destruction runs the other way, so the form goes first.
  platform::testing::TempFolder folder;
  platform::ManualClock clock{false};
  std::array<std::unique_ptr<Printer>, kPorts> printers;
  platform::testing::ScriptedPorts ports;
  NullDownloadView view;
  DownloadEngine engine{DownloadSettings{}, folder.path(), kWord, view};
  AccessCodeList codes;
  AutoDLSession session{
      engine, codes, folder.path(), ports.opener(), SessionSwitches{}, [](const std::filesystem::path& path) {
        return ReadContainer(path);
      }};
  ui::ScriptedPrompt prompt;
  AutoPrinterDLForm form{session, prompt, AutoDLFormHooks{}};
};

TEST_F(DownloadWindowLayoutTest, EightPortsBeforeAndAfterEachFoundAndLoadedAPrinter) {
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  // The overview is tab 0, so the tab index equals the slot number.
  ASSERT_EQ(form.PageControl()->tabText(8), "Comm 8");
  ExpectEveryPageLaidOut();

  QTest::keyClick(&form, Qt::Key_F11);
  Run([&] {
    // One port short of state 46 keeps the passes going for all eight.
    for (int port = 1; port <= kPorts; ++port) {
      if (engine.Port(port).state.adl_state != 46) return false;
    }
    return true;
  });
  form.tick();
  ExpectEveryPageLaidOut();
  // The overview shows all eight rows whole, each under its statistics line, without scrolling.
  form.show();
  form.PageControl()->setCurrentIndex(0);
  QApplication::processEvents();
  for (int slot = 0; slot < kPorts; ++slot) {
    const auto* row = form.findChild<QGroupBox*>(QString("GroupBox%1").arg(slot + 1));
    EXPECT_TRUE(row->title().contains("Flushed: ")) << row->title().toStdString();
    // A visible region leaves out whatever a parent clips, so it equals the full rectangle only
    // when no part of the row is scrolled or cut off.
    EXPECT_EQ(row->visibleRegion().boundingRect(), row->rect()) << "row " << slot + 1;
  }
}

}  // namespace
}  // namespace zav::printer::download
