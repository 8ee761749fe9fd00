// ZAVDwnApp: downloads a firmware file into a validator attached by USB, through the stream device
// "ZAV1:" of the zavdownload driver.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>

#include "devices/validator/usb/usb_validator.h"
#include "platform/broken_pipe.h"
#include "platform/ce/driver_library.h"
#ifdef ZAV_HAVE_LIBUSB
#include "platform/ce/libusb/usb_libusb.h"
#endif
#include "platform/ce/registry.h"
#include "platform/ce/usb_host.h"
#include "platform/clock.h"
#include "validator/common/ui/prompt.h"
#include "validator/handheld/ui/handheld_dialog.h"

namespace {

constexpr char kUsage[] =
    "Usage: ZAVDwnApp [--simulate]\n"
    "Downloads a validator firmware file through the USB stream device ZAV1:.\n"
    "  --simulate  plug in a simulated validator instead of waiting for a real one\n"
    "  --help      show this text\n";

// Registers the driver with the USB host the first time.
bool InstallDriverWhenNeeded() {
  if (platform::ce::IsClientRegistered(u"Tamrel")) return true;
  auto* install = reinterpret_cast<platform::ce::UsbInstallDriverProc>(
      platform::ce::DriverSymbol(u"zavdownload.dll", "USBInstallDriver"));
  return install != nullptr && install(u"zavdownload.dll");
}

platform::ce::WORD VendorId() {
  return static_cast<platform::ce::WORD>(platform::ce::RegQueryDword(u"Tamrel", u"VendorId").value_or(0xF055));
}

}  // namespace

int main(int argc, char* argv[]) {
  platform::ignore_broken_pipes();
  bool simulate = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--simulate") == 0) {
      simulate = true;
    } else {
      std::fprintf(stderr, "ZAVDwnApp: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("ZAVDwnApp");
  if (!InstallDriverWhenNeeded()) std::fputs("ZAVDwnApp: the USB driver could not be installed\n", stderr);
  standin::UsbValidator validator;
  platform::ce::UsbDeviceId plugged = 0;
  if (simulate) {
    validator = standin::MakeUsbValidator(VendorId());
    plugged = platform::ce::PlugUsbDevice(validator.device);
  }
#ifdef ZAV_HAVE_LIBUSB
  std::unique_ptr<platform::ce::LibusbHost> usb;
  if (!simulate) usb = platform::ce::LibusbHost::Start(VendorId());
  if (!simulate && usb == nullptr) std::fputs("ZAVDwnApp: USB cannot be used (libusb did not start)\n", stderr);
#else
  if (!simulate) std::fputs("ZAVDwnApp: built without USB support; use --simulate\n", stderr);
#endif
  zav::ui::QtPrompt prompt;
  {
    zav::handheld::HandheldDialog dialog(platform::SystemClock::instance(), prompt);
    dialog.exec();
  }
  if (plugged != 0) platform::ce::UnplugUsbDevice(plugged).wait();
  return 0;
}
