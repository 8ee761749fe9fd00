// zavdownload loaded by the device manager, attached by the USB driver to the simulated validator.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/ce/device_manager.h"
#include "platform/ce/registry.h"
#include "validator/cedriver/testing/driver_environment.h"

namespace {

using namespace platform::ce;
using namespace std::chrono_literals;

// Exercises the driver DLL end to end through the CE file, registry and device calls. Each test
// installs the driver first, and most then plug a simulated validator and do I/O on "ZAV1:".
// Results are checked from two sides: what the caller sees (return value, byte count, last error)
// and what the simulated device recorded about pipes, transfers and requests. The fixture's
// environment holds the clock and the validator that the tests reach by reference. Time is
// simulated, so timeouts are compared exactly.
constexpr WORD kVendor = zav::cedriver::testing::kTestVendor;
constexpr DWORD kGetTimeouts = 0x1B0040;
constexpr DWORD kSetTimeouts = 0x160004;

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (const int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

class DriverTest : public ::testing::Test {
 protected:
  BOOL Install() { return env_.Install(); }
  // The default layout is communication interface 0 followed by data interface 1. The id is 0 when
  // the attach fails, so callers compare with 0u.
  UsbDeviceId Plug(std::vector<SimulatedInterface> interfaces = {CommunicationInterface(0), DataInterface(1)}) {
    return env_.Plug({}, std::move(interfaces));
  }
  // Returns a future instead of blocking, because removal cannot finish while a file is open. A
  // test holding a handle must close it before waiting.
  std::shared_future<void> Unplug(UsbDeviceId id) { return env_.Unplug(id); }

  // For writes the driver accepts but cannot complete: WriteFile still returns TRUE, and only the
  // count and the last error tell the outcome. The count starts at 99 so that an expected 0 proves
  // it was stored.
  void Write(HANDLE file, const std::vector<std::uint8_t>& bytes, DWORD expected) {
    DWORD written = 99;
    ASSERT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written));
    EXPECT_EQ(written, expected);
  }

  // Declared before the two references below, which bind to its members and rely on it being
  // constructed first.
  zav::cedriver::testing::DriverEnvironment env_;
  platform::ManualClock& clock_ = env_.clock;
  // Assigning to this replaces the validator inside env_, as the tests with their own device setup
  // do.
  standin::UsbValidator& validator_ = env_.validator;
};

TEST_F(DriverTest, InstallWritesTheDriverKeyAndUninstallRemovesOnlyTheClient) {
  ASSERT_TRUE(Install());
  EXPECT_EQ(RegQueryString(u"Drivers\\USB\\ClientDrivers\\Tamrel", u"Dll"), u"zavdownload.dll");
  // Key path and value name differ in case from the line above, so this also checks that registry
  // lookups ignore case.
  EXPECT_EQ(RegQueryString(u"drivers\\usb\\clientdrivers\\TAMREL", u"prefix"), u"ZAV");
  EXPECT_TRUE(IsClientRegistered(u"Tamrel"));

  auto* uninstall = reinterpret_cast<UsbUnInstallDriverProc>(DriverSymbol(u"zavdownload.dll", "USBUnInstallDriver"));
  ASSERT_NE(uninstall, nullptr);
  EXPECT_TRUE(uninstall());
  EXPECT_FALSE(IsClientRegistered(u"Tamrel"));
  // Uninstalling drops the client registration, but the driver key and its values stay.
  EXPECT_EQ(RegQueryString(u"Drivers\\USB\\ClientDrivers\\Tamrel", u"Prefix"), u"ZAV");
  EXPECT_FALSE(uninstall()) << "nothing left to remove";
}

TEST_F(DriverTest, CommunicationThenDataUsesTheDataInterfacesBulkPipes) {
  ASSERT_TRUE(Install());
  ASSERT_NE(Plug(), 0u);
  EXPECT_EQ(ActiveDeviceNames(), std::vector<std::u16string>{u"ZAV1:"});
  EXPECT_EQ(RegQueryString(u"Tamrel\\Ports", u"Port1"), u"ZAV1:");
  const auto record = validator_.device->Record();
  EXPECT_EQ(record.interfaces_set, std::vector<BYTE>{1});
  // The interrupt pipe 0x83 of the communication interface is absent: the later data interface won
  // the match, and only its two bulk pipes were opened.
  EXPECT_EQ(record.opened_pipes, (std::vector<BYTE>{0x81, 0x02}));

  const HANDLE file = CreateFile(u"ZAV1:", kGenericRead | kGenericWrite, 0);
  ASSERT_NE(file, kInvalidHandle);
  Write(file, Bytes({0xD1, 0x00}), 2);
  std::array<std::uint8_t, 256> reply{};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(file, reply.data(), 256, &got));
  EXPECT_EQ(got, 3u) << "a 256-byte read answered with 3";
  EXPECT_EQ(std::vector(reply.begin(), reply.begin() + 3), Bytes({0xE1, 0x01, 0x00}));
  EXPECT_TRUE(CloseHandle(file));
}

TEST_F(DriverTest, CommunicationInterfaceAloneOpensTheInterruptPipeAndIoGets87) {
  ASSERT_TRUE(Install());
  ASSERT_NE(Plug({CommunicationInterface(0)}), 0u);
  EXPECT_EQ(validator_.device->Record().opened_pipes, std::vector<BYTE>{0x83});
  const HANDLE file = CreateFile(u"ZAV1:", kGenericRead | kGenericWrite, 0);
  ASSERT_NE(file, kInvalidHandle);
  // With no bulk pipes the write still returns TRUE, with 0 bytes written and error 87 as the only
  // sign of failure. The read below behaves the same way.
  Write(file, Bytes({0xD0, 0x00}), 0);
  EXPECT_EQ(GetLastError(), 87u);
  std::array<std::uint8_t, 4> reply{};
  DWORD got = 9;
  EXPECT_TRUE(ReadFile(file, reply.data(), 4, &got));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(GetLastError(), 87u);
  CloseHandle(file);
}

TEST_F(DriverTest, DataBeforeCommunicationTakesTheLastMatch) {
  ASSERT_TRUE(Install());
  ASSERT_NE(Plug({DataInterface(0), CommunicationInterface(1)}), 0u);
  // The same two interfaces in reverse order give the interrupt pipe, so position decides which
  // one is used, not a preference for the data interface.
  EXPECT_EQ(validator_.device->Record().opened_pipes, std::vector<BYTE>{0x83});
}

TEST_F(DriverTest, AnAttachThatFailsLeavesNothingBehind) {
  struct Case {
    const char* name;
    std::vector<SimulatedInterface> interfaces;
    bool fail_set_interface;
    bool fail_open_pipe;
  };
  const std::vector<Case> cases = {
      {"no matching interface", {SimulatedInterface{0, 0, 3, 0, 0, {}}}, false, false},
      {"no interfaces", {}, false, false},
      {"SetInterface fails", {CommunicationInterface(0), DataInterface(1)}, true, false},
      {"OpenPipe fails", {CommunicationInterface(0), DataInterface(1)}, false, true},
  };
  ASSERT_TRUE(Install());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new device for each case keeps faults and records from carrying over. The installation is
    // shared, so anything a failed attach left in the registry would show up here.
    validator_ = standin::MakeUsbValidator(kVendor, {}, c.interfaces);
    validator_.device->FailSetInterface(c.fail_set_interface);
    validator_.device->FailOpenPipe(c.fail_open_pipe);
    EXPECT_EQ(PlugUsbDevice(validator_.device), 0u);
    EXPECT_TRUE(ActiveDeviceNames().empty());
    EXPECT_FALSE(RegQueryValue(u"Tamrel\\Ports", u"Port1").has_value());
    EXPECT_TRUE(RegSubKeys(u"Drivers\\Active").empty());
    EXPECT_EQ(validator_.device->Record().open_pipes, 0);
    EXPECT_EQ(CreateFile(u"ZAV1:", kGenericRead, 0), kInvalidHandle);
    // Error 2 means the name does not exist, unlike the 5 given when a device is present but
    // refuses the open.
    EXPECT_EQ(GetLastError(), 2u);
  }
}

TEST_F(DriverTest, TheFirstFreePortValueIsTaken) {
  ASSERT_TRUE(RegSetValue(u"Tamrel\\Ports", u"Port1", StringValue(u"COM7:")));
  ASSERT_TRUE(RegSetValue(u"Tamrel\\Ports", u"Port2", StringValue(u"LPT1:")));
  ASSERT_TRUE(Install());
  const auto id = Plug();
  ASSERT_NE(id, 0u);
  // The port value number and the device index are independent: Port1 and Port2 are taken, so the
  // driver uses Port3, yet the device is still ZAV1:.
  EXPECT_EQ(RegQueryString(u"Tamrel\\Ports", u"Port3"), u"ZAV1:");
  Unplug(id).wait();
  EXPECT_FALSE(RegQueryValue(u"Tamrel\\Ports", u"Port3").has_value());
  EXPECT_EQ(RegQueryString(u"Tamrel\\Ports", u"Port1"), u"COM7:");
}

TEST_F(DriverTest, NinePortValuesHeldByOthersFailInitAndAttach) {
  for (int n = 1; n <= 9; ++n) {
    // Builds a single-digit suffix, which works for Port1 to Port9, the whole range the driver
    // tries.
    const std::u16string name = u"Port" + std::u16string(1, static_cast<char16_t>(u'0' + n));
    ASSERT_TRUE(RegSetValue(u"Tamrel\\Ports", name, StringValue(u"XYZ1:")));
  }
  ASSERT_TRUE(Install());
  EXPECT_EQ(Plug(), 0u);
  // The failure comes from Init, so the attach has to undo its own work: no active key and no open
  // pipe may remain.
  EXPECT_TRUE(ActiveDeviceNames().empty());
  EXPECT_TRUE(RegSubKeys(u"Drivers\\Active").empty());
  EXPECT_EQ(validator_.device->Record().open_pipes, 0);
}

TEST_F(DriverTest, ASecondOpenIsRefusedUntilTheFirstCloses) {
  ASSERT_TRUE(Install());
  ASSERT_NE(Plug(), 0u);
  const HANDLE first = CreateFile(u"ZAV1:", kGenericRead | kGenericWrite, 0);
  ASSERT_NE(first, kInvalidHandle);
  // The lower-case name finds the same device, so the refusal is error 5 (access denied) and not 2
  // (not found).
  EXPECT_EQ(CreateFile(u"zav1:", kGenericRead | kGenericWrite, 0), kInvalidHandle);
  EXPECT_EQ(GetLastError(), 5u);
  EXPECT_TRUE(CloseHandle(first));
  const HANDLE again = CreateFile(u"ZAV1:", kGenericRead | kGenericWrite, 0);
  EXPECT_NE(again, kInvalidHandle);
  CloseHandle(again);
}

TEST_F(DriverTest, WritesGoOutInChunksOf4096AndStopAtTheFirstFailure) {
  ASSERT_TRUE(Install());
  ASSERT_NE(Plug(), 0u);
  const HANDLE file = CreateFile(u"ZAV1:", kGenericRead | kGenericWrite, 0);
  const std::vector<std::uint8_t> data(10000, 0x00);
  Write(file, data, 10000);
  // 10000 bytes split as 4096 + 4096 + 1808; the last chunk carries the remainder.
  EXPECT_EQ(validator_.device->Record().out_lengths, (std::vector<DWORD>{4096, 4096, 1808}));

  // The last argument lets one transfer through before the fault. The first 4096 bytes go out, the
  // second chunk fails and the third is never tried, so the count is 4096 and the record gains one
  // entry.
  validator_.device->FailTransfer(0x02, TransferFault::kError, 1);
  Write(file, data, 4096);
  EXPECT_EQ(GetLastError(), 31u);
  EXPECT_EQ(validator_.device->Record().out_lengths, (std::vector<DWORD>{4096, 4096, 1808, 4096}));
  EXPECT_TRUE(validator_.device->Record().pipe_resets.empty()) << "only a stall is recovered";
  CloseHandle(file);
}

TEST_F(DriverTest, AStallResetsThePipeAndClearsTheEndpointHalt) {
  struct Case {
    BYTE endpoint;
    bool read;
  };
  ASSERT_TRUE(Install());
  ASSERT_NE(Plug(), 0u);
  const HANDLE file = CreateFile(u"ZAV1:", kGenericRead | kGenericWrite, 0);
  for (const Case c : {Case{0x02, false}, Case{0x81, true}}) {
    SCOPED_TRACE(c.endpoint);
    // The record accumulates over both rounds, so each round compares against this snapshot and
    // expects exactly one more reset and one more feature request.
    const auto before = validator_.device->Record();
    validator_.device->FailTransfer(c.endpoint, TransferFault::kStall);
    std::array<std::uint8_t, 4> buffer{0xD0, 0x00};
    DWORD count = 9;
    if (c.read) {
      EXPECT_TRUE(ReadFile(file, buffer.data(), 4, &count));
    } else {
      EXPECT_TRUE(WriteFile(file, buffer.data(), 2, &count));
    }
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(GetLastError(), 31u);
    const auto after = validator_.device->Record();
    ASSERT_EQ(after.pipe_resets.size(), before.pipe_resets.size() + 1);
    EXPECT_EQ(after.pipe_resets.back(), c.endpoint);
    ASSERT_EQ(after.features.size(), before.features.size() + 1);
    // Recovery has two halves: the pipe is reset on the host side, and this request clears the
    // halt on the device's own endpoint. Both must name the endpoint that stalled.
    EXPECT_EQ(after.features.back(), (FeatureRequest{0x4000, 0, c.endpoint, false}));
  }
  CloseHandle(file);
}

TEST_F(DriverTest, ATransferThatNeverCompletesTimesOutAfter5000MsAndIsCancelled) {
  ASSERT_TRUE(Install());
  ASSERT_NE(Plug(), 0u);
  const HANDLE file = CreateFile(u"ZAV1:", kGenericRead | kGenericWrite, 0);
  validator_.device->FailTransfer(0x81, TransferFault::kNoCompletion);
  std::array<std::uint8_t, 8> buffer{};
  DWORD got = 9;
  const auto start = clock_.now();
  EXPECT_TRUE(ReadFile(file, buffer.data(), 8, &got));
  // Nothing in the test advances the clock, so the elapsed time is exactly the driver's own wait.
  EXPECT_EQ(clock_.now() - start, 5000ms);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(GetLastError(), 1460u);
  const auto record = validator_.device->Record();
  EXPECT_EQ(record.cancelled_transfers, 1u);
  // After the timeout the transfer must be closed as well as cancelled, or its handle would leak.
  EXPECT_EQ(record.open_transfers, 0);
  CloseHandle(file);
}

TEST_F(DriverTest, IoControlsStoreTheTimeoutsAndRefuseTheRest) {
  ASSERT_TRUE(Install());
  ASSERT_NE(Plug(), 0u);
  const HANDLE file = CreateFile(u"ZAV1:", kGenericRead | kGenericWrite, 0);
  // Five DWORDs make 20 bytes, the size both timeout codes require; 19 in or 16 out is refused
  // with 87. The values are all different, so a swapped field would fail the comparison below.
  std::array<DWORD, 5> set{1, 2, 3, 4, 5};
  EXPECT_TRUE(DeviceIoControl(file, kSetTimeouts, set.data(), 20, nullptr, 0, nullptr));
  EXPECT_FALSE(DeviceIoControl(file, kSetTimeouts, set.data(), 19, nullptr, 0, nullptr));
  EXPECT_EQ(GetLastError(), 87u);

  std::array<DWORD, 5> got{};
  DWORD actual = 99;
  EXPECT_FALSE(DeviceIoControl(file, kGetTimeouts, nullptr, 0, got.data(), 16, &actual));
  EXPECT_EQ(GetLastError(), 87u);
  // A refused request still stores 0 in the returned size, replacing the 99.
  EXPECT_EQ(actual, 0u);
  EXPECT_TRUE(DeviceIoControl(file, kGetTimeouts, nullptr, 0, got.data(), 20, &actual));
  EXPECT_EQ(actual, 20u);
  EXPECT_EQ(got, set);

  EXPECT_FALSE(DeviceIoControl(file, 0x123456, nullptr, 0, nullptr, 0, &actual));
  EXPECT_EQ(GetLastError(), 50u);

  std::array<std::uint8_t, 2> request{0xD0, 0x00};
  EXPECT_TRUE(DeviceIoControl(file, 0x160010, nullptr, 0, request.data(), 2, &actual));
  EXPECT_EQ(actual, 2u) << "the parallel write sends the out buffer";
  EXPECT_EQ(SetFilePointer(file, 0, 0), 0xFFFFFFFFu);
  CloseHandle(file);
}

TEST_F(DriverTest, UnplugWhileOpenFailsIoAndEndsTheDeviceAfterTheClose) {
  ASSERT_TRUE(Install());
  const auto id = Plug();
  ASSERT_NE(id, 0u);
  const HANDLE file = CreateFile(u"ZAV1:", kGenericRead | kGenericWrite, 0);
  ASSERT_NE(file, kInvalidHandle);
  const auto gone = Unplug(id);
  // Returns once the removal notification is sleeping on the clock, so the checks below run
  // against a device already marked as gone.
  ASSERT_TRUE(clock_.wait_for_sleepers(1)) << "the notification waits for the close";

  std::array<std::uint8_t, 4> buffer{0xD0, 0x00};
  DWORD count = 9;
  EXPECT_TRUE(ReadFile(file, buffer.data(), 4, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(GetLastError(), 6u);
  // After an unplug a write returns FALSE while the read above returns TRUE with 0 bytes; both set
  // error 6.
  EXPECT_FALSE(WriteFile(file, buffer.data(), 2, &count));
  EXPECT_EQ(GetLastError(), 6u);
  EXPECT_EQ(CreateFile(u"ZAV1:", kGenericRead, 0), kInvalidHandle);
  EXPECT_EQ(GetLastError(), 5u) << "a detached device is never opened again";
  EXPECT_EQ(RegQueryString(u"Tamrel\\Ports", u"Port1"), u"ZAV1:") << "no Deinit before the close";

  // Taken before the close, so the 1000 ms covers the rest of the notification's wait after the
  // handle is released.
  const auto start = clock_.now();
  EXPECT_TRUE(CloseHandle(file));
  gone.wait();
  EXPECT_EQ(clock_.now() - start, 1000ms);
  EXPECT_FALSE(RegQueryValue(u"Tamrel\\Ports", u"Port1").has_value());
  EXPECT_TRUE(ActiveDeviceNames().empty());
  EXPECT_TRUE(RegSubKeys(u"Drivers\\Active").empty());
  EXPECT_EQ(validator_.device->Record().open_pipes, 0);
}

TEST_F(DriverTest, UnplugWhileClosedEndsTheDeviceAtOnceAndAReplugIsZav1Again) {
  ASSERT_TRUE(Install());
  const auto id = Plug();
  ASSERT_NE(id, 0u);
  const auto start = clock_.now();
  Unplug(id).wait();
  // With no handle open there is nothing to wait for, so the clock must not move at all.
  EXPECT_EQ(clock_.now(), start);
  EXPECT_TRUE(ActiveDeviceNames().empty());
  EXPECT_FALSE(RegQueryValue(u"Tamrel\\Ports", u"Port1").has_value());
  ASSERT_NE(Plug(), 0u);
  EXPECT_EQ(ActiveDeviceNames(), std::vector<std::u16string>{u"ZAV1:"});
}

TEST_F(DriverTest, AnotherVendorsDeviceIsNotOffered) {
  ASSERT_TRUE(Install());
  validator_ = standin::MakeUsbValidator(0x1234);
  EXPECT_EQ(PlugUsbDevice(validator_.device), 0u);
  // No interface was ever selected, so the driver was not offered the device, rather than offered
  // it and failing.
  EXPECT_TRUE(validator_.device->Record().interfaces_set.empty());
}

}  // namespace
