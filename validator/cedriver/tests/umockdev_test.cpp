// The libusb backend against a validator emulated by umockdev: a testbed holds the validator's USB
// device (sysfs attributes and descriptors), and its usbdevfs requests are answered here with the
// stand-in's engine. One exchange, a whole download by ZAVDwnApp's core, and an unplug in the
// middle of a download followed by a replug, both seen through udev events. Runs under
// umockdev-wrapper; anywhere else it skips.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <linux/usbdevice_fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "devices/validator/validator_engine.h"
#include "platform/ce/device_manager.h"
#include "platform/ce/driver_library.h"
#include "platform/ce/kernel.h"
#include "platform/ce/libusb/usb_libusb.h"
#include "platform/ce/registry.h"
#include "platform/ce/usb_host.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/wait.h"
#include "validator/common/crc16_kermit.h"
#include "validator/handheld/core/driver_setup.h"
#include "validator/handheld/core/handheld_core.h"
#include "validator/handheld/tests/recording_view.h"

namespace {

using namespace platform::ce;
using namespace std::chrono_literals;

constexpr char kDevnode[] = "/dev/bus/usb/001/002";

// Device descriptor, then the configuration: communication interface (interrupt IN 0x83) and data
// interface (bulk IN 0x81, bulk OUT 0x02).
const std::vector<std::uint8_t> kDescriptors = {
    0x12, 0x01, 0x00, 0x02, 0x02, 0x00, 0x00, 0x40, 0x55, 0xF0, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
    0x01, 0x09, 0x02, 0x30, 0x00, 0x02, 0x01, 0x00, 0x80, 0x32, 0x09, 0x04, 0x00, 0x00, 0x01, 0x02, 0x02,
    0x01, 0x00, 0x07, 0x05, 0x83, 0x03, 0x10, 0x00, 0x0A, 0x09, 0x04, 0x01, 0x00, 0x02, 0x0A, 0x00, 0x00,
    0x00, 0x07, 0x05, 0x81, 0x02, 0x40, 0x00, 0x00, 0x07, 0x05, 0x02, 0x02, 0x40, 0x00, 0x00,
};

// Answers the usbdevfs requests of the device node: URBs to the bulk OUT endpoint go into the
// engine, each reply completes one URB of the bulk IN endpoint.
class EmulatedValidator {
 public:
  static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<EmulatedValidator*>(self)->Handle(client);
  }

  ~EmulatedValidator() {
    for (auto& urb : done_) Release(urb);
    for (auto& urb : waiting_) Release(urb);
  }

  standin::Observations Observed() {
    const std::lock_guard lock(mutex_);
    return engine_.Observed();
  }

  // Pulled out once this many bytes more have gone out to it: that transfer and every one after
  // it fails as with no device.
  void UnplugAfter(std::size_t bytes) {
    const std::lock_guard lock(mutex_);
    unplug_after_ = bytes;
  }
  bool Gone() const { return gone_.load(); }
  // Plugged in again: a fresh validator.
  void Replug() {
    const std::lock_guard lock(mutex_);
    engine_ = standin::ValidatorEngine{};
    replies_.clear();
    unplug_after_.reset();
    gone_ = false;
  }

 private:
  struct Urb {
    UMockdevIoctlData* urb = nullptr;
    UMockdevIoctlData* buffer = nullptr;
  };

  static void Release(Urb& urb) {
    if (urb.buffer != nullptr) umockdev_ioctl_data_unref(urb.buffer);
    umockdev_ioctl_data_unref(urb.urb);
  }

  static usbdevfs_urb& Fields(const Urb& urb) { return *reinterpret_cast<usbdevfs_urb*>(urb.urb->data); }

  void Finish(Urb urb, const std::vector<std::uint8_t>& bytes, int status) {
    auto& fields = Fields(urb);
    if (!bytes.empty())
      umockdev_ioctl_data_update(urb.buffer, 0, const_cast<guint8*>(bytes.data()),
                                 static_cast<gint>(bytes.size()));
    fields.status = status;
    fields.actual_length = static_cast<int>(bytes.size());
    umockdev_ioctl_data_update(urb.urb, 0, urb.urb->data, urb.urb->data_len);
    done_.push_back(urb);
  }

  void ServeWaiting() {
    while (!waiting_.empty() && !replies_.empty()) {
      Urb urb = waiting_.front();
      waiting_.pop_front();
      auto reply = std::move(replies_.front());
      replies_.pop_front();
      if (reply.size() > static_cast<std::size_t>(Fields(urb).buffer_length)) {
        Finish(urb, {}, -EOVERFLOW);
      } else {
        Finish(urb, reply, 0);
      }
    }
  }

  // The argument is the request's pointer; what it points to is resolved from the client.
  static UMockdevIoctlData* Target(UMockdevIoctlData* arg, gsize length) {
    GError* error = nullptr;
    UMockdevIoctlData* target = umockdev_ioctl_data_resolve(arg, 0, length, &error);
    g_clear_error(&error);
    return target;
  }

  void Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    UMockdevIoctlData* resolved = Target(arg, sizeof(usbdevfs_urb));
    if (resolved == nullptr) {
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return;
    }
    Urb urb{umockdev_ioctl_data_ref(resolved), nullptr};
    const auto& fields = Fields(urb);
    GError* error = nullptr;
    urb.buffer = umockdev_ioctl_data_resolve(urb.urb, offsetof(usbdevfs_urb, buffer),
                                             static_cast<gsize>(fields.buffer_length), &error);
    if (urb.buffer == nullptr) {
      g_clear_error(&error);
      umockdev_ioctl_data_unref(urb.urb);
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return;
    }
    umockdev_ioctl_data_ref(urb.buffer);
    if (!gone_ && (fields.endpoint & 0x80) == 0 && unplug_after_) {
      const auto length = static_cast<std::size_t>(fields.buffer_length);
      if (length >= *unplug_after_) {
        gone_ = true;
      } else {
        *unplug_after_ -= length;
      }
    }
    if (gone_) {
      Finish(urb, {}, -ENODEV);
      while (!waiting_.empty()) {
        Finish(waiting_.front(), {}, -ENODEV);
        waiting_.pop_front();
      }
      umockdev_ioctl_client_complete(client, 0, 0);
      return;
    }
    if ((fields.endpoint & 0x80) != 0) {
      waiting_.push_back(urb);
    } else {
      const std::span<const std::uint8_t> bytes(urb.buffer->data,
                                                static_cast<std::size_t>(fields.buffer_length));
      auto output = engine_.Feed(bytes);
      if (!output.reply.empty()) replies_.push_back(std::move(output.reply));
      Finish(urb, {}, 0);
      Fields(done_.back()).actual_length = fields.buffer_length;
      umockdev_ioctl_data_update(urb.urb, 0, urb.urb->data, urb.urb->data_len);
    }
    ServeWaiting();
    umockdev_ioctl_client_complete(client, 0, 0);
  }

  void Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    if (done_.empty()) {
      umockdev_ioctl_client_complete(client, -1, EAGAIN);
      return;
    }
    UMockdevIoctlData* slot = Target(arg, sizeof(void*));
    if (slot == nullptr) {
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return;
    }
    Urb urb = done_.front();
    done_.pop_front();
    umockdev_ioctl_data_set_ptr(slot, 0, urb.urb);
    umockdev_ioctl_client_complete(client, 0, 0);
    Release(urb);
  }

  gboolean Handle(UMockdevIoctlClient* client) {
    const std::lock_guard lock(mutex_);
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    switch (request) {
      case USBDEVFS_GET_CAPABILITIES: {
        std::uint32_t capabilities = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
        UMockdevIoctlData* target = Target(arg, sizeof capabilities);
        if (target != nullptr)
          umockdev_ioctl_data_update(target, 0, reinterpret_cast<guint8*>(&capabilities), 4);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
      }
      case USBDEVFS_CLAIMINTERFACE:
      case USBDEVFS_RELEASEINTERFACE:
      case USBDEVFS_SETINTERFACE:
      case USBDEVFS_CLEAR_HALT:
      case USBDEVFS_DISCONNECT_CLAIM:
      case USBDEVFS_IOCTL:  // the kernel driver given back at release
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
      case USBDEVFS_SUBMITURB: Submit(client, arg); return TRUE;
      case USBDEVFS_REAPURB:
      case USBDEVFS_REAPURBNDELAY: Reap(client, arg); return TRUE;
      default: umockdev_ioctl_client_complete(client, -1, ENOTTY); return TRUE;
    }
  }

  std::mutex mutex_;
  std::optional<std::size_t> unplug_after_;
  std::atomic<bool> gone_{false};
  standin::ValidatorEngine engine_;
  std::deque<std::vector<std::uint8_t>> replies_;
  std::deque<Urb> waiting_;
  std::deque<Urb> done_;
};

// A firmware file of `size` bytes with a version record at 0x20 naming its two NUL-ended texts.
std::vector<std::uint8_t> Firmware(std::size_t size) {
  std::vector<std::uint8_t> file(size);
  for (std::size_t i = 0; i < size; ++i) file[i] = static_cast<std::uint8_t>(i * 7);
  std::copy_n("VCF", 3, file.begin());
  file[14] = 0x00;
  file[15] = 0x20;
  const std::uint8_t record[8] = {0x40, 0, 0, 0, 0x80, 0, 0, 0};
  std::copy_n(record, 8, file.begin() + 0x20);
  std::copy_n("R58316", 7, file.begin() + 0x40);
  std::copy_n("1.2.3", 6, file.begin() + 0x80);
  return file;
}

// The lines the USB host reports, from its threads.
class Reports {
 public:
  void Add(const std::string& line) {
    const std::lock_guard lock(mutex_);
    lines_.push_back(line);
  }
  std::vector<std::string> Lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// While it lives, threads that this thread starts cannot pass over file permissions, as a user
// who is not root (capabilities are per thread; the permitted set stays, so they come back).
class WithoutPermissionOverride {
 public:
  WithoutPermissionOverride() {
    ::syscall(SYS_capget, &header_, saved_);
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    ::syscall(SYS_capset, &header_, reduced);
  }
  ~WithoutPermissionOverride() { ::syscall(SYS_capset, &header_, saved_); }
  WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
  WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
};

class LibusbUnderUmockdev : public ::testing::Test {
 protected:
  // false: the device node lets nobody open it (no udev rule gave the user access).
  virtual bool NodeOpenable() const { return true; }
  // The vendor id the driver is registered for when the host starts.
  virtual WORD RegisteredVendor() const { return 0xF055; }

  void SetUp() override {
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr || std::strstr(preload, "umockdev-preload") == nullptr) {
      GTEST_SKIP() << "not under umockdev-wrapper";
    }
    testbed_ = umockdev_testbed_new();
    syspath_ = umockdev_testbed_add_device(
        testbed_, "usb", "1-1", nullptr, "busnum", "1", "devnum", "2", "speed", "480", "bConfigurationValue",
        "1", "idVendor", "f055", "idProduct", "0001", "dev", "189:1", nullptr, "DEVNAME", kDevnode, "DEVTYPE",
        "usb_device", "BUSNUM", "001", "DEVNUM", "002", "ID_VENDOR_ID", "f055", nullptr);
    ASSERT_NE(syspath_, nullptr);
    umockdev_testbed_set_attribute_binary(testbed_, syspath_, "descriptors",
                                          const_cast<guint8*>(kDescriptors.data()),
                                          static_cast<gint>(kDescriptors.size()));
    handler_ = umockdev_ioctl_base_new();
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&EmulatedValidator::OnIoctl), &validator_);
    GError* error = nullptr;
    ASSERT_TRUE(umockdev_testbed_attach_ioctl(testbed_, kDevnode, handler_, &error))
        << (error ? error->message : "");
    attached_ = true;

    // The device node itself, which the ioctl emulation answers for.
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    const std::filesystem::path node = std::filesystem::path(root) / std::string(kDevnode).substr(1);
    g_free(root);
    std::filesystem::create_directories(node.parent_path());
    std::ofstream{node};
    if (!NodeOpenable()) std::filesystem::permissions(node, std::filesystem::perms::none);
    SetDriverFolder(ZAV_DRIVER_FOLDER);
    ASSERT_TRUE(zav::handheld::SetVendorId(RegisteredVendor()));
    {
      const WithoutPermissionOverride as_a_user;
      host_ = LibusbHost::Start([this](const std::string& line) { reports_.Add(line); });
    }
    ASSERT_NE(host_, nullptr);
    if (NodeOpenable() && RegisteredVendor() == 0xF055) {
      ASSERT_TRUE(platform::testing::WaitUntil([&] { return host_->PluggedDevices() == 1; }, 10s));
    }
  }

  void TearDown() override {
    host_.reset();
    if (attached_) umockdev_testbed_detach_ioctl(testbed_, kDevnode, nullptr);
    if (handler_ != nullptr) g_object_unref(handler_);
    g_free(syspath_);
    if (testbed_ != nullptr) g_object_unref(testbed_);
  }

  void Uevent(const char* action) { umockdev_testbed_uevent(testbed_, syspath_, action); }

  // A whole download by ZAVDwnApp's core, its waits 50 times faster.
  zav::handheld::testing::RecordingView Download(const std::vector<std::uint8_t>& file) {
    const auto path = folder_.path() / "r58316_003.usa";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    zav::handheld::testing::RecordingView view;
    zav::handheld::HandheldCore core(view, clock_);
    core.OnDownload(path);
    return view;
  }

  platform::testing::TempFolder folder_;
  platform::testing::ScopedEnv windir_{"WINDIR", folder_.path().string()};
  platform::ScaledClock clock_{0.02};
  EmulatedValidator validator_;
  UMockdevTestbed* testbed_ = nullptr;
  gchar* syspath_ = nullptr;
  UMockdevIoctlBase* handler_ = nullptr;
  bool attached_ = false;
  Reports reports_;
  std::unique_ptr<LibusbHost> host_;
};

class LibusbWithoutAccess : public LibusbUnderUmockdev {
 protected:
  bool NodeOpenable() const override { return false; }
};

class LibusbOtherVendorFirst : public LibusbUnderUmockdev {
 protected:
  WORD RegisteredVendor() const override { return 0x1234; }
};

TEST_F(LibusbOtherVendorFirst, AVendorIdSetWhileRunningHoldsFromTheNextPlugIn) {
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return host_->ArrivalsHandled() == 1; }, 10s));
  EXPECT_EQ(host_->PluggedDevices(), 0);
  ASSERT_TRUE(zav::handheld::SetVendorId(0xF055));
  Uevent("remove");  // the validator plugged in again
  Uevent("add");
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return host_->PluggedDevices() == 1; }, 10s));
  EXPECT_EQ(Download(Firmware(1000)).boxes.back().text, "Download Successful.");
  EXPECT_TRUE(reports_.Lines().empty());
}

class LibusbOtherVendorWithoutAccess : public LibusbUnderUmockdev {
 protected:
  bool NodeOpenable() const override { return false; }
  WORD RegisteredVendor() const override { return 0x1234; }
};

TEST_F(LibusbOtherVendorWithoutAccess, ADeviceNoDriverWantsIsNeverOpened) {
  // Opening it would fail and be reported; only once its vendor id is set is it tried.
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return host_->ArrivalsHandled() == 1; }, 10s));
  EXPECT_TRUE(reports_.Lines().empty());
  ASSERT_TRUE(zav::handheld::SetVendorId(0xF055));
  Uevent("remove");
  Uevent("add");
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return host_->ArrivalsHandled() == 2; }, 10s));
  ASSERT_EQ(reports_.Lines().size(), 1u);
  EXPECT_TRUE(reports_.Lines()[0].find("cannot be opened: permission denied") != std::string::npos);
}

TEST_F(LibusbWithoutAccess, AValidatorThatCannotBeOpenedIsReportedWithTheReason) {
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return !reports_.Lines().empty(); }, 10s));
  EXPECT_EQ(
      reports_.Lines(),
      std::vector<std::string>{
          "USB device f055:0001 at /dev/bus/usb/001/002 cannot be opened: permission denied. Give your "
          "user access to it with a udev rule (see the README, \"The handheld downloader\"), then plug the "
          "validator in again"});
  EXPECT_EQ(host_->PluggedDevices(), 0);
  EXPECT_EQ(CreateFile(u"ZAV1:", kGenericRead | kGenericWrite, 0), kInvalidHandle);
}

#ifdef ZAV_DWNAPP_PROGRAM
// What a technician reads in the terminal: ZAVDwnApp started without a udev rule for the validator.
// Its window can only say "Failed To Open Port.", so standard error says why. The program runs until
// it is ended; the wait is bounded only for a broken run.
TEST_F(LibusbWithoutAccess, ZavDwnAppSaysOnStandardErrorWhyTheValidatorCannotBeOpened) {
  std::vector<std::string> environment{"QT_QPA_PLATFORM=offscreen"};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("QT_QPA_PLATFORM=")) environment.emplace_back(*entry);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char program[] = ZAV_DWNAPP_PROGRAM;
  char* argv[] = {program, nullptr};
  int errors[2];
  ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // As a user who is not root: without this, root's exec would give the program every capability.
    ::prctl(PR_SET_SECUREBITS, SECBIT_NOROOT | SECBIT_NOROOT_LOCKED);
    ::dup2(errors[1], STDERR_FILENO);
    ::execve(program, argv, envp.data());
    ::_exit(127);
  }
  ::close(errors[1]);
  const std::string expected =
      "ZAVDwnApp: USB device f055:0001 at /dev/bus/usb/001/002 cannot be opened: permission denied. Give "
      "your user access to it with a udev rule (see the README, \"The handheld downloader\"), then plug "
      "the validator in again";
  std::string written;
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (written.find(expected + "\n") == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ready{errors[0], POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;
    char buffer[4096];
    const ssize_t count = ::read(errors[0], buffer, sizeof buffer);
    if (count <= 0) break;  // the program ended
    written.append(buffer, static_cast<std::size_t>(count));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(errors[0]);
  std::vector<std::string> lines;  // the program's own lines (Qt may add its notes)
  std::istringstream in(written);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("ZAVDwnApp:")) lines.push_back(line);
  }
  EXPECT_EQ(lines, std::vector<std::string>{expected}) << written;
}
#endif

TEST_F(LibusbUnderUmockdev, TheDriverTalksToTheEmulatedValidator) {
  const HANDLE file = CreateFile(u"ZAV1:", kGenericRead | kGenericWrite, 0);
  ASSERT_NE(file, kInvalidHandle);
  const std::array<std::uint8_t, 2> request{0xD1, 0x00};
  DWORD count = 0;
  ASSERT_TRUE(WriteFile(file, request.data(), 2, &count));
  EXPECT_EQ(count, 2u);
  std::array<std::uint8_t, 8> reply{};
  ASSERT_TRUE(ReadFile(file, reply.data(), 8, &count));
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(reply[0], 0xE1);
  CloseHandle(file);
  EXPECT_EQ(validator_.Observed().request_codes, std::vector<std::uint8_t>{0xD1});
}

TEST_F(LibusbUnderUmockdev, AWholeDownload) {
  const auto file = Firmware(70000);
  const auto view = Download(file);
  const auto observed = validator_.Observed();
  EXPECT_EQ(observed.image, file);
  EXPECT_EQ(observed.block_headers.size(), 3u);
  EXPECT_EQ(observed.request_codes.back(), 0x40) << "the reset after the download";
  ASSERT_FALSE(view.boxes.empty());
  EXPECT_EQ(view.boxes.back().text, "Download Successful.");
  EXPECT_NE(std::find(view.list.begin(), view.list.end(), "Version Is ZAV-SIM V1.00"), view.list.end());
}

TEST_F(LibusbUnderUmockdev, UnpluggedDuringADownloadThenPluggedAgain) {
  validator_.UnplugAfter(40000);  // in the second block
  std::optional<zav::handheld::testing::RecordingView> view;
  std::thread download([&] { view = Download(Firmware(100000)); });
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return validator_.Gone(); }, 20s));
  Uevent("remove");
  download.join();
  ASSERT_FALSE(view->boxes.empty());
  EXPECT_EQ(view->boxes.back().text, "Download Failed.");
  EXPECT_NE(std::find(view->list.begin(), view->list.end(), "Write Error"), view->list.end());
  EXPECT_TRUE(platform::testing::WaitUntil([&] { return host_->PluggedDevices() == 0; }, 10s));
  EXPECT_TRUE(platform::testing::WaitUntil([] { return ActiveDeviceNames().empty(); }, 10s));
  EXPECT_EQ(CreateFile(u"ZAV1:", kGenericRead, 0), kInvalidHandle);
  // The old device holds its index until it is deactivated (with its active key); a validator
  // plugged in before that would become ZAV2:.
  ASSERT_TRUE(platform::testing::WaitUntil([] { return RegSubKeys(u"Drivers\\Active").empty(); }, 10s));

  validator_.Replug();
  Uevent("add");
  ASSERT_TRUE(platform::testing::WaitUntil([&] { return host_->PluggedDevices() == 1; }, 10s));
  const auto file = Firmware(1000);
  EXPECT_EQ(Download(file).boxes.back().text, "Download Successful.");
  EXPECT_EQ(validator_.Observed().image, file);
}

}  // namespace
