// The libusb backend against a validator emulated by umockdev: a testbed holds the validator's USB
// device (sysfs attributes and descriptors), and its usbdevfs requests are answered here with the
// stand-in's engine. Runs under umockdev-wrapper; anywhere else it skips.
#include <gtest/gtest.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "devices/validator/validator_engine.h"
#include "platform/ce/device_manager.h"
#include "platform/ce/driver_library.h"
#include "platform/ce/libusb/usb_libusb.h"
#include "platform/ce/usb_host.h"
#include "platform/testing/scoped_env.h"
#include "platform/testing/temp_folder.h"
#include "platform/testing/wait.h"

namespace {

using namespace platform::ce;

constexpr char kDevnode[] = "/dev/bus/usb/001/002";

// Device descriptor, then the configuration: communication interface (interrupt IN 0x83) and data
// interface (bulk IN 0x81, bulk OUT 0x02).
const std::vector<std::uint8_t> kDescriptors = {
    0x12, 0x01, 0x00, 0x02, 0x02, 0x00, 0x00, 0x40, 0x55, 0xF0, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
    0x09, 0x02, 0x30, 0x00, 0x02, 0x01, 0x00, 0x80, 0x32,
    0x09, 0x04, 0x00, 0x00, 0x01, 0x02, 0x02, 0x01, 0x00,
    0x07, 0x05, 0x83, 0x03, 0x10, 0x00, 0x0A,
    0x09, 0x04, 0x01, 0x00, 0x02, 0x0A, 0x00, 0x00, 0x00,
    0x07, 0x05, 0x81, 0x02, 0x40, 0x00, 0x00,
    0x07, 0x05, 0x02, 0x02, 0x40, 0x00, 0x00,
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
    if (!bytes.empty()) umockdev_ioctl_data_update(urb.buffer, 0, const_cast<guint8*>(bytes.data()), static_cast<gint>(bytes.size()));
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
    if ((fields.endpoint & 0x80) != 0) {
      waiting_.push_back(urb);
    } else {
      const std::span<const std::uint8_t> bytes(urb.buffer->data, static_cast<std::size_t>(fields.buffer_length));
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
        if (target != nullptr) umockdev_ioctl_data_update(target, 0, reinterpret_cast<guint8*>(&capabilities), 4);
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
      case USBDEVFS_SUBMITURB:
        Submit(client, arg);
        return TRUE;
      case USBDEVFS_REAPURB:
      case USBDEVFS_REAPURBNDELAY:
        Reap(client, arg);
        return TRUE;
      default:
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return TRUE;
    }
  }

  std::mutex mutex_;
  standin::ValidatorEngine engine_;
  std::deque<std::vector<std::uint8_t>> replies_;
  std::deque<Urb> waiting_;
  std::deque<Urb> done_;
};

TEST(LibusbUnderUmockdev, TheDriverTalksToTheEmulatedValidator) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload == nullptr || std::strstr(preload, "umockdev-preload") == nullptr) {
    GTEST_SKIP() << "not under umockdev-wrapper";
  }
  platform::testing::TempFolder folder;
  platform::testing::ScopedEnv windir("WINDIR", folder.path().string());
  UMockdevTestbed* testbed = umockdev_testbed_new();
  gchar* syspath = umockdev_testbed_add_device(
      testbed, "usb", "1-1", nullptr, "busnum", "1", "devnum", "2", "speed", "480", "bConfigurationValue", "1",
      "idVendor", "f055", "idProduct", "0001", "dev", "189:1", nullptr, "DEVNAME", kDevnode, "DEVTYPE", "usb_device", "BUSNUM", "001",
      "DEVNUM", "002", "ID_VENDOR_ID", "f055", nullptr);
  ASSERT_NE(syspath, nullptr);
  umockdev_testbed_set_attribute_binary(testbed, syspath, "descriptors", const_cast<guint8*>(kDescriptors.data()),
                                        static_cast<gint>(kDescriptors.size()));
  EmulatedValidator validator;
  UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
  g_signal_connect(handler, "handle-ioctl", G_CALLBACK(&EmulatedValidator::OnIoctl), &validator);
  GError* error = nullptr;
  ASSERT_TRUE(umockdev_testbed_attach_ioctl(testbed, kDevnode, handler, &error)) << (error ? error->message : "");

  // The device node itself, which the ioctl emulation answers for.
  gchar* root = umockdev_testbed_get_root_dir(testbed);
  const std::filesystem::path node = std::filesystem::path(root) / std::string(kDevnode).substr(1);
  g_free(root);
  std::filesystem::create_directories(node.parent_path());
  std::ofstream{node};
  SetDriverFolder(ZAV_DRIVER_FOLDER);
  auto* install = reinterpret_cast<UsbInstallDriverProc>(DriverSymbol(u"zavdownload.dll", "USBInstallDriver"));
  ASSERT_NE(install, nullptr);
  ASSERT_TRUE(install(u"zavdownload.dll"));
  {
    auto host = LibusbHost::Start(0xF055);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(platform::testing::WaitUntil([&] { return host->PluggedDevices() == 1; }, std::chrono::seconds(10)));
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
  }
  EXPECT_EQ(validator.Observed().request_codes, std::vector<std::uint8_t>{0xD1});
  umockdev_testbed_detach_ioctl(testbed, kDevnode, nullptr);
  g_object_unref(handler);
  g_free(syspath);
  g_object_unref(testbed);
}

}  // namespace
