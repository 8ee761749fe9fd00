/*
 * Connects libusb to the USB host layer. Hotplug events are queued and a worker thread takes them
 * one at a time: it opens wanted devices, wraps each in a backend object and plugs it, or unplugs
 * it when it leaves. A second thread runs libusb's event loop, which completes the bulk and
 * interrupt transfers issued through pipes. Control requests are made synchronously and handed out
 * as transfers already finished. Shutdown depends on order: the worker stops first, then devices
 * are unplugged, and the event thread ends last because cancelled transfers still need it.
 */
#include "platform/ce/libusb/usb_libusb.h"

#include <libusb.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ce/kernel.h"
#include "platform/ce/usb_functions.h"
#include "platform/ce/usb_host.h"

namespace platform::ce {
namespace {

constexpr char kPermissionAdvice[] =
    "permission denied. Give your user access to it with a udev rule (see the README, \"The handheld "
    "downloader\"), then plug the validator in again";

// Numbers are padded as in the device node's path: vendor 0xF055, product 1, bus 1, address 12
// give "USB device f055:0001 at /dev/bus/usb/001/012".
std::string DeviceText(WORD vendor, WORD product, int bus, int address) {
  char text[80];
  std::snprintf(text, sizeof text, "USB device %04x:%04x at /dev/bus/usb/%03d/%03d", vendor, product, bus,
                address);
  return text;
}

// Timeouts, a vanished device and general errors have no case of their own and fall to
// kUsbNotResponding.
DWORD UsbErrorOf(libusb_transfer_status status) {
  switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return kUsbNoError;
    case LIBUSB_TRANSFER_STALL: return kUsbStallError;
    case LIBUSB_TRANSFER_OVERFLOW: return kUsbDataOverrun;
    case LIBUSB_TRANSFER_CANCELLED: return kUsbCanceled;
    default: return kUsbNotResponding;
  }
}

// A transfer that libusb completes on the event thread.
class LibusbTransfer final : public UsbTransferObject {
 public:
  LibusbTransfer(TransferNotifyRoutine done, void* parameter) : done_(done), parameter_(parameter) {}
  // libusb must be done with the transfer by now: CloseTransfer waits for that, and a failed
  // submit never started it. Synchronous requests have no libusb transfer to free.
  ~LibusbTransfer() override {
    if (transfer_ != nullptr) libusb_free_transfer(transfer_);
  }

  bool IsComplete() override {
    const std::lock_guard lock(mutex_);
    return complete_;
  }
  // While the transfer runs, both values read 0; IsComplete tells a running transfer from one that
  // ended with no data.
  bool Status(DWORD* bytes, DWORD* usb_error) override {
    const std::lock_guard lock(mutex_);
    if (bytes != nullptr) *bytes = bytes_;
    if (usb_error != nullptr) *usb_error = error_;
    return true;
  }

  // A transfer that was over before it was handed out (synchronous requests).
  void Finish(DWORD bytes, DWORD error) {
    {
      const std::lock_guard lock(mutex_);
      bytes_ = bytes;
      error_ = error;
      complete_ = true;
    }
    changed_.notify_all();
    // Called with the mutex released, so the routine may ask IsComplete or Status of this same
    // transfer without deadlock.
    if (done_ != nullptr) done_(parameter_);
  }

  // On false nothing is running and the caller deletes the object. The buffer is not copied, so it
  // must stay valid until completion.
  bool Submit(libusb_device_handle* handle, const UsbEndpointDescriptor& endpoint, DWORD flags, DWORD length,
              void* buffer) {
    transfer_ = libusb_alloc_transfer(0);
    if (transfer_ == nullptr) return false;
    // The low two bits of bmAttributes hold the endpoint type, 3 meaning interrupt. Any other type
    // is sent as bulk.
    const bool interrupt = (endpoint.bmAttributes & 3) == 3;
    auto* data = static_cast<unsigned char*>(buffer);
    if (interrupt) {
      // The final 0 means no timeout: the transfer runs until it completes, fails or is cancelled.
      libusb_fill_interrupt_transfer(transfer_, handle, endpoint.bEndpointAddress, data, static_cast<int>(length),
                                     &LibusbTransfer::Completed, this, 0);
    } else {
      libusb_fill_bulk_transfer(transfer_, handle, endpoint.bEndpointAddress, data, static_cast<int>(length),
                                &LibusbTransfer::Completed, this, 0);
    }
    // An IN transfer that did not allow short data fails when fewer bytes arrive. libusb then
    // reports an error status, which UsbErrorOf turns into kUsbNotResponding.
    if ((flags & kUsbInTransfer) != 0 && (flags & kUsbShortTransferOk) == 0) {
      transfer_->flags = LIBUSB_TRANSFER_SHORT_NOT_OK;
    }
    return libusb_submit_transfer(transfer_) == 0;
  }

  // Cancels a running transfer and waits until libusb no longer uses its buffer.
  void CancelAndWait() {
    std::unique_lock lock(mutex_);
    if (complete_ || transfer_ == nullptr) return;
    // Released for the cancel because completion takes the same mutex on the event thread. If the
    // transfer finishes in this gap, the cancel has no effect and the wait returns at once.
    lock.unlock();
    libusb_cancel_transfer(transfer_);
    lock.lock();
    // Cancelling only asks; the end comes through Completed. The event thread must therefore be
    // running, and this must not be called from it.
    changed_.wait(lock, [&] { return complete_; });
  }

 private:
  static void LIBUSB_CALL Completed(libusb_transfer* transfer) {
    auto* self = static_cast<LibusbTransfer*>(transfer->user_data);
    self->Finish(static_cast<DWORD>(transfer->actual_length), UsbErrorOf(transfer->status));
  }

  TransferNotifyRoutine done_;
  void* parameter_;
  libusb_transfer* transfer_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool complete_ = false;
  DWORD bytes_ = 0;
  DWORD error_ = 0;
};

// Borrows the device's handle, so a pipe must not be used after its LibusbDevice is gone.
class LibusbPipe final : public UsbPipeObject {
 public:
  LibusbPipe(libusb_device_handle* handle, UsbEndpointDescriptor endpoint) : handle_(handle), endpoint_(endpoint) {}

  UsbTransferObject* IssueBulk(TransferNotifyRoutine done, void* parameter, DWORD flags, DWORD length,
                               void* buffer) override {
    // The caller gets ownership and gives the object back through CloseTransfer. The completion
    // routine may run on the event thread before this method has returned.
    auto* transfer = new LibusbTransfer(done, parameter);
    if (!transfer->Submit(handle_, endpoint_, flags, length, buffer)) {
      delete transfer;
      SetLastError(kErrorGenFailure);
      return nullptr;
    }
    return transfer;
  }
  bool Reset() override { return libusb_clear_halt(handle_, endpoint_.bEndpointAddress) == 0; }

 private:
  libusb_device_handle* handle_;
  UsbEndpointDescriptor endpoint_;
};

// Owns the open handle from construction on: the destructor releases the claimed interfaces and
// then closes it.
class LibusbDevice final : public UsbDeviceBackend {
 public:
  LibusbDevice(libusb_device_handle* handle, UsbReport report) : handle_(handle), report_(std::move(report)) {
    // Lets libusb detach a kernel driver when an interface is claimed and attach it again on
    // release.
    libusb_set_auto_detach_kernel_driver(handle_, 1);
    ReadDescriptors();
  }
  ~LibusbDevice() override {
    for (const int number : claimed_) libusb_release_interface(handle_, number);
    libusb_close(handle_);
  }

  const UsbDeviceInfo* Info() override { return &info_; }

  UsbTransferObject* SetInterface(TransferNotifyRoutine done, void* parameter, DWORD, BYTE number,
                                  BYTE alternate) override {
    if (const int error = libusb_claim_interface(handle_, number); error != 0) {
      libusb_device* device = libusb_get_device(handle_);
      if (report_) {
        report_(UsbClaimFailureText(info_.idVendor, info_.idProduct, libusb_get_bus_number(device),
                                    libusb_get_device_address(device), number, error));
      }
      SetLastError(kErrorGenFailure);
      return nullptr;
    }
    // Recorded only after a successful claim, so the destructor releases nothing it does not hold.
    claimed_.push_back(number);
    // A device with one alternate setting may stall SET_INTERFACE; it is in that setting anyway.
    libusb_set_interface_alt_setting(handle_, number, alternate);
    auto* transfer = new LibusbTransfer(done, parameter);
    // The work is already done, so the notify routine runs here, on the caller's thread and before
    // the caller has the returned pointer.
    transfer->Finish(0, kUsbNoError);
    return transfer;
  }

  UsbPipeObject* OpenPipe(const UsbEndpointDescriptor& endpoint) override { return new LibusbPipe(handle_, endpoint); }
  void ClosePipe(UsbPipeObject* pipe) override { delete pipe; }

  void CloseTransfer(UsbTransferObject* transfer) override {
    auto* own = static_cast<LibusbTransfer*>(transfer);
    // Deleting a running transfer would free memory that libusb still writes to, so the cancel has
    // to finish first.
    own->CancelAndWait();
    delete own;
  }

  // Linux clears a stalled control endpoint at the next SETUP packet.
  bool IsDefaultPipeHalted(bool* halted) override {
    *halted = false;
    return true;
  }
  bool ResetDefaultPipe() override { return true; }

  // Blocks the caller until the request is over, then returns a finished transfer. Failures are
  // reported in the transfer's error, not as a null result.
  UsbTransferObject* Feature(TransferNotifyRoutine done, void* parameter, DWORD flags, WORD feature, BYTE index,
                             bool set) override {
    const bool to_endpoint = (flags & kUsbSendToEndpoint) != 0;
    int result = 0;
    // Clearing a halt goes through libusb's own call because the system's state for the endpoint
    // must be reset along with the device's; a bare control request would reach only the device.
    if (to_endpoint && !set && feature == kUsbFeatureEndpointHalt) {
      result = libusb_clear_halt(handle_, index);
    } else {
      const auto request_type = static_cast<std::uint8_t>(to_endpoint ? LIBUSB_RECIPIENT_ENDPOINT : LIBUSB_RECIPIENT_DEVICE);
      // Sent without a data stage and given up after 1000 ms.
      result = libusb_control_transfer(handle_, request_type, set ? LIBUSB_REQUEST_SET_FEATURE : LIBUSB_REQUEST_CLEAR_FEATURE,
                                       feature, index, nullptr, 0, 1000);
    }
    auto* transfer = new LibusbTransfer(done, parameter);
    // libusb reports a stalled control request as LIBUSB_ERROR_PIPE; other negative results count
    // as no response.
    transfer->Finish(0, result < 0 ? (result == LIBUSB_ERROR_PIPE ? kUsbStallError : kUsbNotResponding) : kUsbNoError);
    return transfer;
  }

 private:
  void ReadDescriptors() {
    libusb_device* device = libusb_get_device(handle_);
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) == 0) {
      info_.idVendor = descriptor.idVendor;
      info_.idProduct = descriptor.idProduct;
    }
    libusb_config_descriptor* config = nullptr;
    // Without an active configuration the ids are still filled in, but lpActiveConfig keeps its
    // initial value.
    if (libusb_get_active_config_descriptor(device, &config) != 0) return;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
      const libusb_interface& interface = config->interface[i];
      // Each alternate setting becomes an entry of its own, so an interface with two settings adds
      // two to dwNumInterfaces.
      for (int a = 0; a < interface.num_altsetting; ++a) AddSetting(interface.altsetting[a]);
    }
    libusb_free_config_descriptor(config);
    // Pointers are taken only after the last AddSetting, since growing the vectors moves their
    // elements. For the same reason neither vector may change later.
    for (std::size_t i = 0; i < interfaces_.size(); ++i) interfaces_[i].lpEndpoints = endpoints_[i].data();
    configuration_.dwNumInterfaces = static_cast<DWORD>(interfaces_.size());
    configuration_.lpInterfaces = interfaces_.data();
    info_.lpActiveConfig = &configuration_;
  }

  void AddSetting(const libusb_interface_descriptor& setting) {
    UsbInterface entry;
    entry.Descriptor.bInterfaceNumber = setting.bInterfaceNumber;
    entry.Descriptor.bAlternateSetting = setting.bAlternateSetting;
    entry.Descriptor.bNumEndpoints = setting.bNumEndpoints;
    entry.Descriptor.bInterfaceClass = setting.bInterfaceClass;
    entry.Descriptor.bInterfaceSubClass = setting.bInterfaceSubClass;
    entry.Descriptor.bInterfaceProtocol = setting.bInterfaceProtocol;
    // Adds one endpoint list per setting, at the same position as the setting's entry in
    // interfaces_; ReadDescriptors joins the two by index.
    auto& endpoints = endpoints_.emplace_back();
    for (int e = 0; e < setting.bNumEndpoints; ++e) {
      const libusb_endpoint_descriptor& source = setting.endpoint[e];
      // 7 and 5 are the standard length and type of a USB endpoint descriptor.
      endpoints.push_back(UsbEndpoint{sizeof(UsbEndpoint), UsbEndpointDescriptor{7, 5, source.bEndpointAddress,
                                                                               source.bmAttributes,
                                                                               source.wMaxPacketSize,
                                                                               source.bInterval}});
    }
    interfaces_.push_back(entry);
  }

  libusb_device_handle* handle_;
  UsbReport report_;
  std::vector<int> claimed_;
  std::vector<std::vector<UsbEndpoint>> endpoints_;
  std::vector<UsbInterface> interfaces_;
  UsbConfiguration configuration_;
  UsbDeviceInfo info_;
};

// Owns the libusb context and both threads. The map of plugged devices is changed on the worker,
// and the mutex lets other threads read its size.
class LibusbHostImpl final : public LibusbHost {
 public:
  LibusbHostImpl(libusb_context* context, UsbReport report) : context_(context), report_(std::move(report)) {}

  ~LibusbHostImpl() override {
    // First, so that no further hotplug event is queued while the worker shuts down.
    if (hotplug_registered_) libusb_hotplug_deregister_callback(context_, hotplug_);
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
    // The worker has been joined, so the map needs no lock. Each unplug is waited for while the
    // event thread still runs, because closing a transfer waits for its cancellation to be
    // delivered there.
    for (auto& [device, id] : plugged_) {
      UnplugUsbDevice(id).wait();
      libusb_unref_device(device);
    }
    running_ = false;
    // Wakes the event loop at once; otherwise it would notice the cleared flag only when its
    // one-second limit ran out.
    libusb_interrupt_event_handler(context_);
    if (events_.joinable()) events_.join();
    libusb_exit(context_);
  }

  bool Begin() {
    worker_ = std::thread([this] { Work(); });
    events_ = std::thread([this] {
      while (running_.load()) {
        timeval limit{1, 0};
        libusb_handle_events_timeout_completed(context_, &limit, nullptr);
      }
    });
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0) {
      const auto events =
          static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT);
      // The enumerate flag also reports devices already attached, so they take the same path as
      // later arrivals.
      hotplug_registered_ =
          libusb_hotplug_register_callback(
              context_, events, LIBUSB_HOTPLUG_ENUMERATE, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
              LIBUSB_HOTPLUG_MATCH_ANY, &LibusbHostImpl::Hotplug, this, &hotplug_) == 0;
      return true;
    }
    // Without hotplug support only the devices present now are queued; later arrivals and
    // departures go unnoticed.
    libusb_device** list = nullptr;
    const auto count = libusb_get_device_list(context_, &list);
    for (ssize_t i = 0; i < count; ++i) Queue(list[i], true);
    if (list != nullptr) libusb_free_device_list(list, 1);
    return true;
  }

  int PluggedDevices() const override {
    const std::lock_guard lock(mutex_);
    return static_cast<int>(plugged_.size());
  }
  int ArrivalsHandled() const override {
    const std::lock_guard lock(mutex_);
    return arrivals_;
  }

 private:
  struct Event {
    libusb_device* device;
    bool arrived;
  };

  // On the event thread: only queues the work.
  static int LIBUSB_CALL Hotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* self) {
    static_cast<LibusbHostImpl*>(self)->Queue(device, event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
    return 0;
  }

  // Which devices are wanted is asked on the worker: it reads the registry.
  void Queue(libusb_device* device, bool arrived) {
    {
      const std::lock_guard lock(mutex_);
      // The extra reference keeps the device valid until the worker handles it, after the callback
      // has returned or the list has been freed.
      queue_.push_back({libusb_ref_device(device), arrived});
    }
    changed_.notify_all();
  }

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Stopping wins over queued work: events not yet taken are dropped, and only their
      // references are released below.
      if (stopping_) break;
      const Event event = queue_.front();
      queue_.pop_front();
      // Released during the handling, so the event thread can go on queueing and the handlers can
      // take the mutex themselves.
      lock.unlock();
      if (event.arrived) {
        Arrive(event.device);
      } else {
        Leave(event.device);
      }
      lock.lock();
    }
    for (const auto& event : queue_) libusb_unref_device(event.device);
    queue_.clear();
  }

  // Takes over the reference made by Queue: a plugged device keeps it in the map, any other gives
  // it back. An id of 0 stands for not plugged, be it unreadable, unwanted or impossible to open.
  void Arrive(libusb_device* device) {
    libusb_device_descriptor descriptor{};
    libusb_device_handle* handle = nullptr;
    UsbDeviceId id = 0;
    if (libusb_get_device_descriptor(device, &descriptor) == 0 &&
        IsDeviceWanted(descriptor.idVendor, descriptor.idProduct)) {
      const int error = libusb_open(device, &handle);
      if (error == 0) {
        // The backend object takes the handle over and closes it when its last owner lets go.
        id = PlugUsbDevice(std::make_shared<LibusbDevice>(handle, report_));
      } else if (report_) {
        report_(UsbOpenFailureText(descriptor.idVendor, descriptor.idProduct, libusb_get_bus_number(device),
                                   libusb_get_device_address(device), error));
      }
    }
    const std::lock_guard lock(mutex_);
    // Counts each arrival handled, including unwanted devices and those that failed to open.
    ++arrivals_;
    if (id != 0) {
      plugged_[device] = id;
    } else {
      libusb_unref_device(device);
    }
  }

  // The driver's detach routine runs on a thread of its own (UnplugUsbDevice); nothing here waits.
  void Leave(libusb_device* device) {
    UsbDeviceId id = 0;
    {
      const std::lock_guard lock(mutex_);
      const auto it = plugged_.find(device);
      if (it != plugged_.end()) {
        id = it->second;
        // Two references end in this method: the one the map has held since arrival and, at the
        // end, the one queued with this event.
        libusb_unref_device(it->first);
        plugged_.erase(it);
      }
    }
    // Outside the lock, and skipped for a device that was never plugged.
    if (id != 0) UnplugUsbDevice(id);
    libusb_unref_device(device);
  }

  libusb_context* context_;
  UsbReport report_;
  std::atomic<bool> running_{true};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::deque<Event> queue_;
  // Each key holds one libusb reference, so its pointer cannot be reused for another device while
  // it is listed.
  std::map<libusb_device*, UsbDeviceId> plugged_;
  int arrivals_ = 0;
  libusb_hotplug_callback_handle hotplug_{};
  bool hotplug_registered_ = false;
  std::thread worker_;
  std::thread events_;
};

}  // namespace

// A permission error gets the advice text; other codes get libusb's own wording.
std::string UsbOpenFailureText(WORD vendor, WORD product, int bus, int address, int error) {
  const std::string reason = error == LIBUSB_ERROR_ACCESS ? kPermissionAdvice : libusb_strerror(error);
  return DeviceText(vendor, product, bus, address) + " cannot be opened: " + reason;
}

// Access and busy errors replace libusb's wording with advice; other codes keep it.
std::string UsbClaimFailureText(WORD vendor, WORD product, int bus, int address, int interface_number,
                                int error) {
  std::string reason = libusb_strerror(error);
  if (error == LIBUSB_ERROR_ACCESS) reason = kPermissionAdvice;
  if (error == LIBUSB_ERROR_BUSY)
    reason = "another program holds it (close it; keep ModemManager away with the README's udev rule)";
  return DeviceText(vendor, product, bus, address) + ": interface " + std::to_string(interface_number) +
         " cannot be claimed: " + reason;
}

std::unique_ptr<LibusbHost> LibusbHost::Start(UsbReport report) {
  libusb_context* context = nullptr;
  if (libusb_init(&context) != 0) return nullptr;
  // From here the host owns the context, and its destructor calls libusb_exit.
  auto host = std::make_unique<LibusbHostImpl>(context, std::move(report));
  if (!host->Begin()) return nullptr;
  return host;
}

}  // namespace platform::ce
