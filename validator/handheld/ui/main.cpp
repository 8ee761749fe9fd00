// ZAVDwnApp: downloads a firmware file into a validator attached by USB, through the stream device
// "ZAV1:" of the zavdownload driver.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "devices/validator/usb/usb_validator.h"
#include "platform/broken_pipe.h"
#ifdef ZAV_HAVE_LIBUSB
#include "platform/ce/libusb/usb_libusb.h"
#endif
#include "platform/ce/registry.h"
#include "platform/ce/usb_host.h"
#include "platform/clock.h"
#include "validator/common/ui/prompt.h"
#include "validator/handheld/core/driver_setup.h"
#include "validator/handheld/ui/handheld_dialog.h"

namespace {

constexpr char kUsage[] =
    "Usage: ZAVDwnApp [--simulate]\n"
    "       ZAVDwnApp --vendor-id HEX\n"
    "Downloads a validator firmware file through the USB stream device ZAV1:.\n"
    "  --simulate       plug in a simulated validator instead of waiting for a real one\n"
    "  --vendor-id HEX  sets the validator's USB vendor id (hexadecimal, for example f055) and\n"
    "                   registers the driver with it; it holds from the next plug-in on\n"
    "  --help           show this text\n";

void Report(const std::string& line) { std::fprintf(stderr, "ZAVDwnApp: %s\n", line.c_str()); }

// Returns the exit code for main: 2 when the text does not parse as a vendor id, 1 when the id
// cannot be stored, 0 when it is set. The id is printed with four hexadecimal digits, so an input
// of 12 is confirmed as 0012.
int SetVendorId(const char* text) {
  const auto vendor = zav::handheld::ParseVendorId(text);
  if (!vendor) {
    std::fprintf(stderr, "ZAVDwnApp: %s is no USB vendor id (hexadecimal, 0001 to ffff)\n", text);
    return 2;
  }
  if (!zav::handheld::SetVendorId(*vendor)) {
    std::fprintf(stderr, "ZAVDwnApp: the vendor id could not be stored in %s\n",
                 platform::ce::RegistryFile().c_str());
    return 1;
  }
  std::printf("ZAVDwnApp: the validator's USB vendor id is now %04x; it holds from the next plug-in on\n",
              *vendor);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  platform::ignore_broken_pipes();
  bool simulate = false;
  // Options are handled before QApplication exists, so --help, --vendor-id and a wrong option end
  // the program without needing a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // Returns at once, so the value after the option is never read as an option itself and later
    // arguments are ignored. With no value after it, --vendor-id falls through to the unknown
    // option message and exit code 2.
    if (std::strcmp(argv[i], "--vendor-id") == 0 && i + 1 < argc) return SetVendorId(argv[i + 1]);
    if (std::strcmp(argv[i], "--simulate") == 0) {
      simulate = true;
    } else {
      std::fprintf(stderr, "ZAVDwnApp: unknown option %s\n%s", argv[i], kUsage);
      return 2;
    }
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("ZAVDwnApp");
  // A failed installation is only reported; the window still opens.
  if (!zav::handheld::EnsureDriverInstalled()) Report("the USB driver could not be installed");
  // Declared outside the dialog's block, so the simulated device outlives both the window and the
  // unplugging below. A plugged value of 0 means there is nothing to unplug.
  standin::UsbValidator validator;
  platform::ce::UsbDeviceId plugged = 0;
  if (simulate) {
    validator = standin::MakeUsbValidator(zav::handheld::ConfiguredVendorId());
    plugged = platform::ce::PlugUsbDevice(validator.device);
  }
#ifdef ZAV_HAVE_LIBUSB
  std::unique_ptr<platform::ce::LibusbHost> usb;
  if (!simulate) usb = platform::ce::LibusbHost::Start(Report);
  if (!simulate && usb == nullptr) Report("USB cannot be used (libusb did not start)");
#else
  if (!simulate) Report("built without USB support; use --simulate");
#endif
  zav::ui::QtPrompt prompt;
  {
    // The inner block destroys the dialog, and so joins its worker, before the simulated validator
    // is unplugged and before prompt and the USB host go.
    zav::handheld::HandheldDialog dialog(platform::SystemClock::instance(), prompt);
    dialog.exec();
  }
  // Waits for the unplugging to end, since validator goes out of scope right after.
  if (plugged != 0) platform::ce::UnplugUsbDevice(plugged).wait();
  return 0;
}
