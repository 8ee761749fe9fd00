// Where the driver reports failures the platform would otherwise hide: an installation whose
// registry values cannot be written, a stalled pipe whose reset fails, and ZAV_Init called again
// for a device it already serves.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "platform/ce/device_manager.h"
#include "platform/ce/registry.h"
#include "platform/ce/usb_host.h"
#include "platform/profile_file.h"
#include "validator/cedriver/testing/driver_environment.h"
#include "validator/cedriver/transfers.h"

namespace {

using namespace platform::ce;
using zav::cedriver::ResetEndpointOnStall;
using zav::cedriver::UsbDeviceContext;

// A key apart from the driver's own, so the filler changes the size of the registry file and
// nothing the driver reads.
constexpr char16_t kPaddingKey[] = u"Padding";

RegValue Padding(std::size_t bytes) {
  return RegValue{RegType::kBinary, std::vector<std::uint8_t>(bytes, 0xA5)};
}

// The registry file's size after `steps`, in a registry of its own.
std::uintmax_t RegistrySizeAfter(const std::function<void()>& steps) {
  platform::testing::TempFolder folder;
  // Points the registry at the temporary folder for this call. Being declared after the folder, it
  // is restored before the folder is deleted.
  platform::testing::ScopedEnv windir("WINDIR", folder.path().string());
  // An empty padding value goes in first, so the measured size already includes the cost of its
  // key and name, and later only the filler bytes have to be added.
  EXPECT_TRUE(RegSetValue(kPaddingKey, u"Value", Padding(0)));
  steps();
  return std::filesystem::file_size(RegistryFile());
}

TEST(DriverInstall, FailsWhenTheDriverKeyCannotBeWritten) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "one thread only; rewriting the full registry takes minutes under ThreadSanitizer";
#endif
  zav::cedriver::testing::DriverEnvironment env;
  // A registry that has room for the client registration but not for the driver key after it:
  // the file would grow beyond its size limit.
  const auto registered = RegistrySizeAfter([] {
    const UsbDriverSettings settings;
    RegisterClientDriverID(u"Tamrel");
    RegisterClientSettings(u"zavdownload.dll", u"Tamrel", nullptr, &settings);
  });
  // Runs while WINDIR points at the measuring folder, so this trial installation does not land in
  // the registry of env.
  const auto installed = RegistrySizeAfter([&env] { env.Install(); });
  // The halving below can leave one byte of room, so the driver key must need more than one byte
  // for the installation to fail.
  ASSERT_GT(installed, registered + 1);
  // Counts two bytes of file for each byte of filler and rounds down: with 101 bytes left, 50
  // filler bytes use 100 and leave 1. The installation repeats the client registration, which then
  // takes no new space, and fails at the driver key.
  ASSERT_TRUE(RegSetValue(kPaddingKey, u"Value", Padding((platform::kProfileSizeLimit - registered) / 2)));

  EXPECT_FALSE(env.Install());
  EXPECT_TRUE(IsClientRegistered(u"Tamrel")) << "the failure came from the driver key, not the registration";
  EXPECT_FALSE(RegQueryValue(u"Drivers\\USB\\ClientDrivers\\Tamrel", u"Prefix").has_value());
}

TEST(DriverInit, ASecondInitForTheSameActiveKeyReturnsTheSameContext) {
  zav::cedriver::testing::DriverEnvironment env;
  ASSERT_TRUE(env.Install());
  ASSERT_NE(env.Plug(), 0u);
  const auto active = RegSubKeys(u"Drivers\\Active");
  // One plugged device means one active key, so active[0] below is certainly that of the
  // validator.
  ASSERT_EQ(active.size(), 1u);
  const std::u16string key = u"Drivers\\Active\\" + active[0];
  auto* init =
      reinterpret_cast<std::uintptr_t (*)(const char16_t*)>(DriverSymbol(u"zavdownload.dll", "ZAV_Init"));
  ASSERT_NE(init, nullptr);
  // Plugging has already activated the device and run ZAV_Init for this key, so even this first
  // call is a repeat and must return the existing context.
  const std::uintptr_t first = init(key.c_str());
  EXPECT_NE(first, 0u);
  EXPECT_EQ(init(key.c_str()), first);
  EXPECT_EQ(RegQueryString(u"Tamrel\\Ports", u"Port1"), u"ZAV1:");
  EXPECT_FALSE(RegQueryValue(u"Tamrel\\Ports", u"Port2").has_value()) << "no second port value";
  // Opening the device shows that the repeated calls left it usable.
  const HANDLE file = CreateFile(u"ZAV1:", kGenericRead | kGenericWrite, 0);
  EXPECT_NE(file, kInvalidHandle);
  CloseHandle(file);
}

TEST(DriverRead, AReplyLongerThanTheReadIsAnOverrunAndReadsNothing) {
  zav::cedriver::testing::DriverEnvironment env;
  ASSERT_TRUE(env.Install());
  ASSERT_NE(env.Plug(), 0u);
  const HANDLE file = CreateFile(u"ZAV1:", kGenericRead | kGenericWrite, 0);
  ASSERT_NE(file, kInvalidHandle);
  const std::uint8_t status[] = {0xD0, 0x00};  // answered with three bytes
  DWORD count = 0;
  ASSERT_TRUE(WriteFile(file, status, 2, &count));
  // The filler pattern reveals whether a failed read touched the buffer.
  std::uint8_t reply[2] = {0x55, 0x55};
  // Starts at 9 so that the 0 expected below must have been written by the read.
  count = 9;
  EXPECT_TRUE(ReadFile(file, reply, 2, &count)) << "a failed read is 0 bytes at the layer";
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(GetLastError(), kErrorGenFailure);
  EXPECT_EQ(reply[0], 0x55) << "nothing copied";
  CloseHandle(file);
}

// A function table whose answers each case sets.
struct FakeUsb {
  // The state is static because the function table holds plain function pointers, which carry no
  // object. It outlives each case, so the test sets it anew every time.
  static inline bool reset_pipe_ok = true;
  static inline bool default_halted = false;
  static inline bool reset_default_ok = true;
  static inline std::vector<BYTE> cleared;  // endpoint indexes of ClearFeature
  static inline int pipe_resets = 0;
  static inline int default_resets = 0;
  // Lends its address as a non-null transfer handle; the value is not used.
  static inline int transfer = 0;

  static BOOL ResetPipe(UsbPipe) {
    ++pipe_resets;
    return reset_pipe_ok ? kTrue : kFalse;
  }
  static BOOL IsDefaultPipeHalted(UsbHandle, BOOL* halted) {
    *halted = default_halted ? kTrue : kFalse;
    return kTrue;
  }
  static BOOL ResetDefaultPipe(UsbHandle) {
    ++default_resets;
    return reset_default_ok ? kTrue : kFalse;
  }
  static UsbTransfer ClearFeature(UsbHandle, TransferNotifyRoutine done, void* parameter, DWORD flags,
                                  WORD feature, BYTE index) {
    EXPECT_EQ(flags, kUsbSendToEndpoint);
    EXPECT_EQ(feature, 0);
    cleared.push_back(index);
    // Reports completion before returning, so the caller needs no second thread to finish its
    // wait.
    done(parameter);
    return reinterpret_cast<UsbTransfer>(&transfer);
  }
  static BOOL GetTransferStatus(UsbTransfer, DWORD* bytes, DWORD* usb_error) {
    *bytes = 0;
    *usb_error = 0;
    return kTrue;
  }
  static BOOL CloseTransfer(UsbTransfer) { return kTrue; }

  // Fills the entries for resetting pipes, clearing the halt and finishing that transfer; the
  // others keep their defaults.
  static UsbFuncs Table() {
    UsbFuncs table;
    table.ResetPipe = ResetPipe;
    table.IsDefaultPipeHalted = IsDefaultPipeHalted;
    table.ResetDefaultPipe = ResetDefaultPipe;
    table.ClearFeature = ClearFeature;
    table.GetTransferStatus = GetTransferStatus;
    table.CloseTransfer = CloseTransfer;
    return table;
  }
};

TEST(ResetEndpointOnStall, ReportsWhatTheRecoveryDid) {
  struct Case {
    const char* name;
    bool pipe;  // a bulk pipe, else the default pipe
    DWORD usb_error;
    // Applies to whichever pipe the case resets, as the loop copies it to both reset answers.
    bool reset_ok;
    bool default_halted;
    DWORD result;
    int resets;
    std::vector<BYTE> cleared;
  };
  // Each row gives the pipe kind, the USB error, the two fake answers, and then the expected
  // result, resets and cleared endpoints. Only the stalled bulk pipe whose reset succeeds expects
  // a ClearFeature, with the endpoint address 0x81 as its index.
  const Case cases[] = {
      {"no stall: nothing done", true, 5, true, false, 0, 0, {}},
      {"stall: reset and the halt cleared", true, kUsbStallError, true, false, 0, 1, {0x81}},
      {"stall, the reset fails: reported, no clear",
       true,
       kUsbStallError,
       false,
       false,
       kErrorGenFailure,
       1,
       {}},
      {"default pipe not halted", false, kUsbStallError, true, false, 0, 0, {}},
      {"default pipe halted, reset", false, kUsbStallError, true, true, 0, 1, {}},
      {"default pipe halted, the reset fails", false, kUsbStallError, false, true, kErrorGenFailure, 1, {}},
  };
  // Declared outside the loop because each context keeps a pointer to it.
  const UsbFuncs table = FakeUsb::Table();
  // These two integers only supply distinct non-null addresses to use as handles; the fakes do not
  // read through them.
  int device = 0;
  int pipe = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeUsb::reset_pipe_ok = FakeUsb::reset_default_ok = c.reset_ok;
    FakeUsb::default_halted = c.default_halted;
    FakeUsb::cleared.clear();
    FakeUsb::pipe_resets = FakeUsb::default_resets = 0;
    // A fresh context for each case, never entered in the live table; the recovery gets it by
    // pointer, so a lookup is not needed.
    UsbDeviceContext context;
    context.signature = zav::cedriver::kSignature;
    context.functions = &table;
    context.usb_device = reinterpret_cast<UsbHandle>(&device);
    context.control_event = std::make_unique<Event>(true, false);
    // A null pipe stands for the default control pipe.
    const auto target = c.pipe ? reinterpret_cast<UsbPipe>(&pipe) : nullptr;
    EXPECT_EQ(ResetEndpointOnStall(&context, target, 0x81, c.usb_error), c.result);
    // Reads the counter of the pipe kind under test; both were set to 0 above.
    EXPECT_EQ(c.pipe ? FakeUsb::pipe_resets : FakeUsb::default_resets, c.resets);
    EXPECT_EQ(FakeUsb::cleared, c.cleared);
  }
  // A null context must be refused with an error code even though the USB error is a stall.
  EXPECT_EQ(ResetEndpointOnStall(nullptr, nullptr, 0x81, kUsbStallError), kErrorInvalidParameter);
}

}  // namespace
