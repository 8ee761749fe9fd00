// The first-run demo of ZAVDwnApp without hardware: the window offscreen over the driver and a
// simulated validator, time running 20 times faster. Writes a sample firmware file, presses
// Download, prints the message list and saves a screenshot. Fails unless the download succeeds.
//
//   zav-handheld-demo SCREENSHOT_FOLDER
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "devices/validator/testing/firmware_image.h"
#include "devices/validator/usb/usb_validator.h"
#include "platform/broken_pipe.h"
#include "platform/ce/kernel.h"
#include "platform/ce/usb_host.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "validator/common/ui/prompt.h"
#include "validator/handheld/core/driver_setup.h"
#include "validator/handheld/ui/handheld_dialog.h"

// Drives the real dialog with a scripted mouse click against a simulated validator. The exit
// status is 0 only when the last box reports success, 1 for a failed run and 2 for wrong
// arguments.
int main(int argc, char* argv[]) {
  platform::ignore_broken_pipes();
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::fputs("usage: zav-handheld-demo SCREENSHOT_FOLDER\n", stderr);
    // With argc at 2 the argument was --help, which is no error.
    return argc == 2 ? 0 : 2;
  }
  QApplication app(argc, argv);
  // At a factor of 0.05 the twelve seconds of fixed waits in a download pass in about 0.6 seconds.
  platform::ScaledClock clock(0.05);
  platform::ce::SetKernelClock(&clock);
  if (!zav::handheld::EnsureDriverInstalled()) {
    std::fputs("demo: the driver could not be installed\n", stderr);
    return 1;
  }
  standin::ValidatorModel model;
  model.version_text = "ZAV-SIM V1.00";
  model.busy_polls_after_block = 2;
  // The device is built with the configured vendor id, so that it matches the registration made
  // above.
  auto validator = standin::MakeUsbValidator(zav::handheld::ConfiguredVendorId(), model);
  const auto plugged = platform::ce::PlugUsbDevice(validator.device);
  std::printf("demo: simulated validator plugged in as ZAV1: (%s)\n", plugged != 0 ? "accepted" : "refused");

  const auto firmware = platform::windows_directory() / "r58316_003.usa";
  const auto image = standin::testing::MakeFirmwareImage({100000, "R58316 ", "V1.2"});
  std::ofstream(firmware, std::ios::binary)
      .write(reinterpret_cast<const char*>(image->data()), static_cast<std::streamsize>(image->size()));

  zav::ui::ScriptedPrompt prompt;
  bool success = false;
  {
    zav::handheld::HandheldDialog dialog(clock, prompt);
    dialog.show();
    dialog.findChild<QLineEdit*>(zav::handheld::control::kPath)->setText(QString::fromStdString(firmware.string()));
    auto* download = dialog.findChild<QPushButton*>(zav::handheld::control::kDownload);
    // The handler runs on a worker thread that posts its calls to this one, so the loop must keep
    // processing events until Download is enabled again.
    QTest::mouseClick(download, Qt::LeftButton);
    while (!download->isEnabled()) QTest::qWait(20);
    dialog.WaitForHandler();
    // Delivers calls the worker posted last, before the list is read.
    QApplication::processEvents();
    auto* list = dialog.findChild<QListWidget*>(zav::handheld::control::kList);
    // The newest line is at index 0; counting down prints them in the order they were added.
    for (int i = list->count() - 1; i >= 0; --i) std::printf("list: %s\n", qPrintable(list->item(i)->text()));
    for (const auto& box : prompt.Messages()) std::printf("box (%s): %s\n", qPrintable(box.caption), qPrintable(box.text));
    const auto shot = std::filesystem::path(argv[1]) / "handheld-download.png";
    dialog.grab().save(QString::fromStdString(shot.string()));
    std::printf("demo: screenshot %s\n", shot.c_str());
    success = !prompt.Messages().empty() && prompt.Messages().back().text == "Download Successful.";
  }
  // The unplugging is waited for while the clock is still set; the pointer to this local clock is
  // then taken back.
  platform::ce::UnplugUsbDevice(plugged).wait();
  platform::ce::SetKernelClock(nullptr);
  return success ? 0 : 1;
}
