/*
 * Matches USB client drivers with device backends. Registrations are registry values under one
 * table key; a plugged device is offered in turn to the clients whose stored vendor and product
 * match, and the first to accept it gets it entered in the host's map under a new id. Drivers work
 * through a table of plain functions that cast opaque handles back to objects and forward to the
 * backend, while two maps tell which device a pipe or transfer belongs to. Unplugging takes the
 * device out of the host's map and runs its notification routine on a detached thread.
 */
#include "platform/ce/usb_host.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ce/driver_library.h"
#include "platform/ce/kernel.h"
#include "platform/ce/registry.h"

namespace platform::ce {
namespace {

constexpr std::u16string_view kClientTable = u"ZavUsbHost\\Clients\\";

// The address of this record is the device handle that drivers hold, so it must not move while a
// driver may use it. The mutex guards the notification routine and its context, not the backend.
struct AttachedDevice {
  std::shared_ptr<UsbDeviceBackend> backend;
  std::mutex mutex;
  DeviceNotifyRoutine notify = nullptr;
  void* notify_context = nullptr;
};

struct Host {
  std::mutex mutex;
  // Starts at 1 because PlugUsbDevice returns 0 when no client took the device.
  UsbDeviceId next_id = 1;
  std::map<UsbDeviceId, std::shared_ptr<AttachedDevice>> devices;
};

Host& host() {
  static Host instance;
  return instance;
}

std::u16string client_key(const char16_t* id) { return std::u16string(kClientTable) + id; }

bool valid_id(const char16_t* id) { return id != nullptr && *id != 0; }

// The ten words of a settings record in their order (const or not).
template <typename Settings>
auto settings_words(Settings& s) {
  // This order is also the layout of the stored Settings value: settings_bytes writes by it and
  // registered_client reads by it. Changing it would make records already stored read back
  // wrongly.
  return std::array{&s.dwCount,
                    &s.dwVendorId,
                    &s.dwProductId,
                    &s.dwReleaseNumber,
                    &s.dwDeviceClass,
                    &s.dwDeviceSubClass,
                    &s.dwDeviceProtocol,
                    &s.dwInterfaceClass,
                    &s.dwInterfaceSubClass,
                    &s.dwInterfaceProtocol};
}

// Each word is written lowest byte first whatever the machine's byte order, so dwCount = 40
// becomes 28 00 00 00 in hex. Ten words give 40 bytes.
std::vector<std::uint8_t> settings_bytes(const UsbDriverSettings& s) {
  std::vector<std::uint8_t> bytes;
  for (const DWORD* word : settings_words(s)) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(*word >> shift));
  }
  return bytes;
}

// Reverses settings_bytes for one word, starting from its highest byte: index 1 covers bytes 4 to
// 7, and 34 12 00 00 there gives 0x1234. The caller must have checked the size.
DWORD word_at(const std::vector<std::uint8_t>& bytes, std::size_t index) {
  DWORD word = 0;
  for (int i = 3; i >= 0; --i) word = word << 8 | bytes[index * 4 + static_cast<std::size_t>(i)];
  return word;
}

// Only the full 32-bit value is the wildcard. Vendor and product are 16-bit values widened here,
// so a wanted 0xFFFF matches just 0xFFFF.
bool matches(DWORD wanted, DWORD actual) { return wanted == 0xFFFFFFFF || wanted == actual; }

AttachedDevice* device_of(UsbHandle handle) { return reinterpret_cast<AttachedDevice*>(handle); }
UsbPipeObject* pipe_of(UsbPipe pipe) { return reinterpret_cast<UsbPipeObject*>(pipe); }
UsbTransferObject* transfer_of(UsbTransfer transfer) { return reinterpret_cast<UsbTransferObject*>(transfer); }
UsbTransfer handle_of(UsbTransferObject* transfer) { return reinterpret_cast<UsbTransfer>(transfer); }

// Pipes and transfers remember their device, so closing one reaches the backend that made it.
std::mutex records_mutex;
std::map<UsbPipeObject*, AttachedDevice*> pipe_devices;
std::map<UsbTransferObject*, AttachedDevice*> transfer_devices;

// A null transfer passes through unrecorded, so the driver sees the backend's failure and the last
// error is left alone.
UsbTransfer remember(UsbTransferObject* transfer, AttachedDevice* device) {
  if (transfer == nullptr) return nullptr;
  const std::lock_guard lock(records_mutex);
  transfer_devices[transfer] = device;
  return handle_of(transfer);
}

AttachedDevice* owner_of_transfer(UsbTransferObject* transfer) {
  const std::lock_guard lock(records_mutex);
  const auto it = transfer_devices.find(transfer);
  return it == transfer_devices.end() ? nullptr : it->second;
}

AttachedDevice* owner_of_pipe(UsbPipeObject* pipe) {
  const std::lock_guard lock(records_mutex);
  const auto it = pipe_devices.find(pipe);
  return it == pipe_devices.end() ? nullptr : it->second;
}

const UsbDeviceInfo* get_device_info(UsbHandle device) { return device_of(device)->backend->Info(); }

UsbTransfer set_interface(UsbHandle device, TransferNotifyRoutine done, void* parameter, DWORD flags, BYTE number,
                          BYTE alternate) {
  auto* d = device_of(device);
  return remember(d->backend->SetInterface(done, parameter, flags, number, alternate), d);
}

UsbPipe open_pipe(UsbHandle device, const UsbEndpointDescriptor* endpoint) {
  if (endpoint == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  auto* d = device_of(device);
  UsbPipeObject* pipe = d->backend->OpenPipe(*endpoint);
  if (pipe == nullptr) return nullptr;
  const std::lock_guard lock(records_mutex);
  pipe_devices[pipe] = d;
  return reinterpret_cast<UsbPipe>(pipe);
}

BOOL close_pipe(UsbPipe pipe) {
  auto* object = pipe_of(pipe);
  AttachedDevice* d = owner_of_pipe(object);
  if (d == nullptr) return kFalse;
  {
    const std::lock_guard lock(records_mutex);
    // The record goes before the backend frees the pipe. Once freed, the address could be reused
    // by a new pipe, and a late erase would then remove that pipe's record.
    pipe_devices.erase(object);
  }
  d->backend->ClosePipe(object);
  return kTrue;
}

BOOL reset_pipe(UsbPipe pipe) { return pipe_of(pipe)->Reset() ? kTrue : kFalse; }

BOOL is_default_pipe_halted(UsbHandle device, BOOL* halted) {
  bool value = false;
  if (!device_of(device)->backend->IsDefaultPipeHalted(&value)) return kFalse;
  // The caller may pass null to learn only whether the query worked; on failure *halted stays
  // untouched.
  if (halted != nullptr) *halted = value ? kTrue : kFalse;
  return kTrue;
}

BOOL reset_default_pipe(UsbHandle device) { return device_of(device)->backend->ResetDefaultPipe() ? kTrue : kFalse; }

UsbTransfer issue_bulk_transfer(UsbPipe pipe, TransferNotifyRoutine done, void* parameter, DWORD flags, DWORD length,
                                void* buffer, DWORD /*physical_address*/) {
  auto* object = pipe_of(pipe);
  // The transfer is recorded under its pipe's device because closing it goes to the device
  // backend, not to the pipe.
  return remember(object->IssueBulk(done, parameter, flags, length, buffer), owner_of_pipe(object));
}

BOOL get_transfer_status(UsbTransfer transfer, DWORD* bytes, DWORD* usb_error) {
  return transfer_of(transfer)->Status(bytes, usb_error) ? kTrue : kFalse;
}

BOOL is_transfer_complete(UsbTransfer transfer) { return transfer_of(transfer)->IsComplete() ? kTrue : kFalse; }

BOOL close_transfer(UsbTransfer transfer) {
  auto* object = transfer_of(transfer);
  AttachedDevice* d = owner_of_transfer(object);
  if (d == nullptr) return kFalse;
  {
    const std::lock_guard lock(records_mutex);
    // Erased before the free for the same reason as in close_pipe. The lock must also be released
    // before the backend call, which may wait for a running transfer: a completion routine that
    // issues or closes another transfer needs records_mutex, and holding it here could deadlock.
    transfer_devices.erase(object);
  }
  d->backend->CloseTransfer(object);
  return kTrue;
}

UsbTransfer clear_feature(UsbHandle device, TransferNotifyRoutine done, void* parameter, DWORD flags, WORD feature,
                          BYTE index) {
  auto* d = device_of(device);
  return remember(d->backend->Feature(done, parameter, flags, feature, index, false), d);
}

UsbTransfer set_feature(UsbHandle device, TransferNotifyRoutine done, void* parameter, DWORD flags, WORD feature,
                        BYTE index) {
  auto* d = device_of(device);
  return remember(d->backend->Feature(done, parameter, flags, feature, index, true), d);
}

BOOL register_notification_routine(UsbHandle device, DeviceNotifyRoutine routine, void* context) {
  auto* d = device_of(device);
  const std::lock_guard lock(d->mutex);
  // Routine and context change under one lock, so an unplug never reads a mixed pair. A later
  // registration replaces the earlier one, and a null routine switches notification off.
  d->notify = routine;
  d->notify_context = context;
  return kTrue;
}

// A member added to UsbFuncs stays null for drivers until it is assigned here.
const UsbFuncs functions = [] {
  UsbFuncs f;
  f.GetDeviceInfo = get_device_info;
  f.SetInterface = set_interface;
  f.OpenPipe = open_pipe;
  f.ClosePipe = close_pipe;
  f.ResetPipe = reset_pipe;
  f.IsDefaultPipeHalted = is_default_pipe_halted;
  f.ResetDefaultPipe = reset_default_pipe;
  f.IssueBulkTransfer = issue_bulk_transfer;
  f.GetTransferStatus = get_transfer_status;
  f.IsTransferComplete = is_transfer_complete;
  f.CloseTransfer = close_transfer;
  f.ClearFeature = clear_feature;
  f.SetFeature = set_feature;
  f.RegisterNotificationRoutine = register_notification_routine;
  return f;
}();

struct Client {
  std::u16string dll;
  UsbDriverSettings settings;
};

std::optional<Client> registered_client(const std::u16string& key) {
  const auto dll = RegQueryString(key, u"Dll");
  const auto settings = RegQueryValue(key, u"Settings");
  // The exact size is required because word_at does not check bounds. A client lacking either
  // value counts as not registered.
  if (!dll || !settings || settings->data.size() != sizeof(UsbDriverSettings)) return std::nullopt;
  const auto& b = settings->data;
  Client client{*dll, {}};
  const auto words = settings_words(client.settings);
  for (std::size_t i = 0; i < words.size(); ++i) *words[i] = word_at(b, i);
  return client;
}

// Reads the registry anew each time and skips incomplete clients. The order of the subkeys decides
// who is offered a device first.
std::vector<Client> registered_clients() {
  std::vector<Client> clients;
  for (const auto& id : RegSubKeys(kClientTable)) {
    if (auto client = registered_client(std::u16string(kClientTable) + id))
      clients.push_back(std::move(*client));
  }
  return clients;
}

// Vendor and product alone decide; the class, subclass, protocol and release words are stored but
// not compared.
bool wants(const Client& client, WORD vendor, WORD product) {
  return matches(client.settings.dwVendorId, vendor) && matches(client.settings.dwProductId, product);
}

}  // namespace

BOOL RegisterClientDriverID(const char16_t* id) {
  if (!valid_id(id)) return kFalse;
  return RegSetValue(client_key(id), u"Registered", DwordValue(1)) ? kTrue : kFalse;
}

BOOL UnRegisterClientDriverID(const char16_t* id) {
  if (!valid_id(id)) return kFalse;
  return RegDeleteKey(client_key(id)) ? kTrue : kFalse;
}

BOOL RegisterClientSettings(const char16_t* dll_name, const char16_t* id, const char16_t* /*reserved*/,
                            const UsbDriverSettings* settings) {
  // The id is tested first because client_key reads through it. The key must already exist, so
  // RegisterClientDriverID has to come before this call.
  if (!valid_id(id) || dll_name == nullptr || settings == nullptr || settings->dwCount != sizeof(UsbDriverSettings) ||
      !RegKeyExists(client_key(id))) {
    SetLastError(kErrorInvalidParameter);
    return kFalse;
  }
  const auto key = client_key(id);
  const bool ok = RegSetValue(key, u"Dll", StringValue(dll_name), false) &&
                  RegSetValue(key, u"Settings", RegValue{RegType::kBinary, settings_bytes(*settings)}, false);
  return ok ? kTrue : kFalse;
}

BOOL UnRegisterClientSettings(const char16_t* id, const char16_t* /*reserved*/, const UsbDriverSettings* settings) {
  if (!valid_id(id) || settings == nullptr) return kFalse;
  const auto key = client_key(id);
  // Both deletions run before the results are combined, so a missing Dll value does not keep
  // Settings from being removed.
  const bool dll = RegDeleteValue(key, u"Dll");
  const bool record = RegDeleteValue(key, u"Settings");
  return dll && record ? kTrue : kFalse;
}

bool IsClientRegistered(std::u16string_view id) {
  const auto key = std::u16string(kClientTable) + std::u16string(id);
  // Registered comes from RegisterClientDriverID, the other two values from
  // RegisterClientSettings, so both calls are needed for a true result.
  return RegQueryDword(key, u"Registered") == 1u && RegQueryString(key, u"Dll").has_value() &&
         RegQueryValue(key, u"Settings").has_value();
}

std::optional<UsbDriverSettings> RegisteredClientSettings(std::u16string_view id) {
  const auto client = registered_client(std::u16string(kClientTable) + std::u16string(id));
  if (!client) return std::nullopt;
  return client->settings;
}

bool IsDeviceWanted(WORD vendor, WORD product) {
  return std::ranges::any_of(registered_clients(),
                             [&](const Client& client) { return wants(client, vendor, product); });
}

const UsbFuncs* UsbFunctionTable() { return &functions; }

UsbDeviceId PlugUsbDevice(std::shared_ptr<UsbDeviceBackend> backend) {
  auto device = std::make_shared<AttachedDevice>();
  device->backend = std::move(backend);
  const UsbDeviceInfo* info = device->backend->Info();
  if (info == nullptr) return 0;
  // Stays valid after acceptance, since moving the shared_ptr into the map leaves the record where
  // it is.
  const auto handle = reinterpret_cast<UsbHandle>(device.get());
  for (const auto& client : registered_clients()) {
    if (!wants(client, info->idVendor, info->idProduct)) continue;
    auto* attach = reinterpret_cast<UsbDeviceAttachProc>(DriverSymbol(client.dll, "USBDeviceAttach"));
    if (attach == nullptr) continue;
    BOOL accepted = kFalse;
    BOOL claimed = kFalse;
    // Capturing locals by reference works because the thread is joined before they go out of
    // scope. No host lock is held meanwhile, so the attach routine may use the function table
    // freely.
    std::thread worker([&] {
      claimed = attach(handle, &functions, nullptr, u"", &accepted, &client.settings, 0);
    });
    worker.join();
    // The client must both return true and set the accept flag; otherwise the next match is tried.
    // The device is moved only on the path that returns, so the loop never goes on with an empty
    // pointer.
    if (claimed && accepted) {
      auto& h = host();
      const std::lock_guard lock(h.mutex);
      const UsbDeviceId id = h.next_id++;
      h.devices.emplace(id, std::move(device));
      return id;
    }
  }
  return 0;
}

std::shared_future<void> UnplugUsbDevice(UsbDeviceId id) {
  std::shared_ptr<AttachedDevice> device;
  {
    auto& h = host();
    const std::lock_guard lock(h.mutex);
    const auto it = h.devices.find(id);
    if (it != h.devices.end()) {
      // Lookup and removal share one lock, so of two calls with the same id only one runs the
      // routine; the other gets a ready future.
      device = std::move(it->second);
      h.devices.erase(it);
    }
  }
  std::promise<void> done;
  std::shared_future<void> result = done.get_future().share();
  if (device == nullptr) {
    done.set_value();
    return result;
  }
  std::thread([device = std::move(device), done = std::move(done)]() mutable {
    DeviceNotifyRoutine routine = nullptr;
    void* context = nullptr;
    {
      // The pair is copied under the lock but called without it, so a routine that blocks or
      // registers again does not deadlock.
      const std::lock_guard lock(device->mutex);
      routine = device->notify;
      context = device->notify_context;
    }
    if (routine != nullptr) routine(context, kUsbCloseDevice, nullptr, nullptr, nullptr, nullptr);
    // Released before the future becomes ready, so a waiter knows this thread no longer holds the
    // device or its backend.
    device.reset();
    done.set_value();
  }).detach();
  return result;
}

}  // namespace platform::ce
