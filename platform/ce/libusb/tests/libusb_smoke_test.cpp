// The libusb backend with a real validator: runs when one of the vendor is attached (and may be
// opened), else skips. Starting and stopping the host must work either way.
#include <gtest/gtest.h>
#include <libusb.h>

#include <array>
#include <chrono>
#include <string>

#include "platform/ce/device_manager.h"
#include "platform/ce/driver_library.h"
#include "platform/ce/kernel.h"
#include "platform/ce/libusb/usb_libusb.h"
#include "platform/ce/usb_host.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/wait.h"

namespace platform::ce {
namespace {

constexpr WORD kVendor = 0xF055;

// Uses a libusb context of its own and closes it before returning, so it shares nothing with the
// host under test. A failed listing gives a negative count, which skips the loop and reports no
// validator.
bool ValidatorAttached() {
  libusb_context* context = nullptr;
  if (libusb_init(&context) != 0) return false;
  libusb_device** list = nullptr;
  const auto count = libusb_get_device_list(context, &list);
  bool found = false;
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(list[i], &descriptor) == 0 && descriptor.idVendor == kVendor) found = true;
  }
  if (list != nullptr) libusb_free_device_list(list, 1);
  libusb_exit(context);
  return found;
}

class LibusbTest : public ::testing::Test {
 protected:
  // Declared before windir_, which needs its path; destruction runs in reverse, so the variable is
  // restored before the folder object goes.
  platform::testing::TempFolder folder_;
  platform::testing::ScopedEnv windir_{"WINDIR", folder_.path().string()};
};

// The host is destroyed at the end of the scope, so the test also covers joining both threads with
// nothing plugged.
TEST_F(LibusbTest, TheHostStartsAndStopsWithoutDevices) {
  if (ValidatorAttached()) GTEST_SKIP() << "a validator is attached";
  auto host = LibusbHost::Start({});
  if (host == nullptr) GTEST_SKIP() << "libusb cannot start here";
  EXPECT_EQ(host->PluggedDevices(), 0);
}

// Needs no hardware: the texts are built from plain numbers. Bus 1 and address 12 must come out
// padded as 001/012.
TEST(LibusbReports, SayWhyADeviceCannotBeUsed) {
  const std::string device = "USB device f055:0001 at /dev/bus/usb/001/012";
  const std::string permission =
      "permission denied. Give your user access to it with a udev rule (see the README, \"The handheld "
      "downloader\"), then plug the validator in again";
  EXPECT_EQ(UsbOpenFailureText(0xF055, 1, 1, 12, LIBUSB_ERROR_ACCESS),
            device + " cannot be opened: " + permission);
  EXPECT_EQ(UsbOpenFailureText(0xF055, 1, 1, 12, LIBUSB_ERROR_NO_DEVICE),
            device + " cannot be opened: " + libusb_strerror(LIBUSB_ERROR_NO_DEVICE));
  EXPECT_EQ(
      UsbClaimFailureText(0xF055, 1, 1, 12, 1, LIBUSB_ERROR_BUSY),
      device +
          ": interface 1 cannot be claimed: another program holds it (close it; keep ModemManager away with "
          "the README's udev rule)");
  EXPECT_EQ(UsbClaimFailureText(0xF055, 1, 1, 12, 1, LIBUSB_ERROR_ACCESS),
            device + ": interface 1 cannot be claimed: " + permission);
}

TEST_F(LibusbTest, ARealValidatorAnswersTheStatusRequest) {
  if (!ValidatorAttached()) GTEST_SKIP() << "no validator of vendor 0xF055 attached";
  SetDriverFolder(ZAV_DRIVER_FOLDER);
  auto* install = reinterpret_cast<UsbInstallDriverProc>(DriverSymbol(u"zavdownload.dll", "USBInstallDriver"));
  ASSERT_NE(install, nullptr);
  // Installing comes before the host starts. The host asks whether a device is wanted once, when
  // it arrives, and drops it if not, so a later install would miss a validator already attached.
  ASSERT_TRUE(install(u"zavdownload.dll"));
  auto host = LibusbHost::Start({});
  ASSERT_NE(host, nullptr);
  // Opening and plugging run on the host's worker thread, so Start returns before the device is
  // counted.
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return host->PluggedDevices() == 1; }, std::chrono::seconds(10)))
      << "the validator was not claimed (permissions? see the README's udev rule)";
  const HANDLE file = CreateFile(u"ZAV1:", kGenericRead | kGenericWrite, 0);
  ASSERT_NE(file, kInvalidHandle);
  const std::array<std::uint8_t, 2> request{0xD0, 0x00};
  DWORD count = 0;
  ASSERT_TRUE(WriteFile(file, request.data(), 2, &count));
  EXPECT_EQ(count, 2u);
  std::array<std::uint8_t, 4> reply{};
  ASSERT_TRUE(ReadFile(file, reply.data(), 4, &count));
  // The read asks for 4 bytes, but a reply of 3 is accepted as well.
  EXPECT_GE(count, 3u);
  EXPECT_EQ(reply[0], 0xE0);
  // Closed while the host still exists, so the driver's close runs with the device plugged.
  CloseHandle(file);
}

}  // namespace
}  // namespace platform::ce
