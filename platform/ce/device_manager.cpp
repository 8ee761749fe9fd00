/*
 * Keeps two tables behind one mutex: devices by activation handle and open files by file handle,
 * each handle being the address of the object it stands for. Activation reserves an index, writes
 * the active key, runs the driver's Init and only then makes the name reachable through the alive
 * flag. CreateFile finds a live device by name and binds the driver's open context to a new
 * handle. Each later file call looks that handle up and forwards to the driver with the mutex
 * released. Deactivation clears the flag first, so file calls starting afterwards stop here.
 */
#include "platform/ce/device_manager.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "platform/ce/driver_library.h"
#include "platform/ce/kernel.h"
#include "platform/ce/registry.h"

namespace platform::ce {
namespace {

// One digit is all a device name has room for, since the name is built as u'0' + index.
constexpr int kMaxIndex = 9;
// What a driver's read or write returns on failure, and what SetFilePointer itself returns for a
// dead handle.
constexpr DWORD kFailedCount = 0xFFFFFFFF;

// Signatures must match the driver's exports exactly: resolve() casts the raw symbol, so neither
// compiler nor loader checks them.
struct StreamEntryPoints {
  std::uintptr_t (*init)(const char16_t*) = nullptr;
  BOOL (*deinit)(std::uintptr_t) = nullptr;
  std::uintptr_t (*open)(std::uintptr_t, DWORD, DWORD) = nullptr;
  BOOL (*close)(std::uintptr_t) = nullptr;
  DWORD (*read)(std::uintptr_t, void*, DWORD) = nullptr;
  DWORD (*write)(std::uintptr_t, const void*, DWORD) = nullptr;
  DWORD (*seek)(std::uintptr_t, long, DWORD) = nullptr;
  BOOL (*io_control)(std::uintptr_t, DWORD, BYTE*, DWORD, BYTE*, DWORD, DWORD*) = nullptr;
  void (*power_up)(std::uintptr_t) = nullptr;
  void (*power_down)(std::uintptr_t) = nullptr;
};

// The name, active key and context are filled in during activation and not changed once alive
// becomes true, so file calls read them without the mutex.
struct ActiveDevice {
  StreamEntryPoints driver;
  std::uintptr_t context = 0;
  std::u16string prefix;
  int index = 0;
  std::u16string name;
  std::u16string active_key;
  // False during Init and from the start of deactivation on. It starts true, but is cleared before
  // the mutex is first released with the device in the table.
  std::atomic<bool> alive{true};
};

// Shares ownership of the device, so a handle that outlives deactivation can still read the alive
// flag.
struct OpenFile {
  std::shared_ptr<ActiveDevice> device;
  std::uintptr_t context = 0;
};

// The mutex guards both maps. Each entry owns the object whose address is its key, so a handle
// cannot be reused while it is listed.
struct Manager {
  std::mutex mutex;
  std::map<HANDLE, std::shared_ptr<ActiveDevice>> devices;  // by activation handle
  std::map<HANDLE, std::shared_ptr<OpenFile>> files;
};

Manager& manager() {
  static Manager instance;
  return instance;
}

// Joins prefix and entry with an underscore: "ZAV" and "Init" look up "ZAV_Init".
template <typename Function>
bool resolve(std::u16string_view dll, const std::u16string& prefix, const char* entry, Function& out) {
  out = reinterpret_cast<Function>(DriverSymbol(dll, Narrow(prefix) + "_" + entry));
  return out != nullptr;
}

// All ten entry points are required; the chain stops at the first one missing.
bool load_entry_points(std::u16string_view dll, const std::u16string& prefix, StreamEntryPoints& e) {
  return resolve(dll, prefix, "Init", e.init) && resolve(dll, prefix, "Deinit", e.deinit) &&
         resolve(dll, prefix, "Open", e.open) && resolve(dll, prefix, "Close", e.close) &&
         resolve(dll, prefix, "Read", e.read) && resolve(dll, prefix, "Write", e.write) &&
         resolve(dll, prefix, "Seek", e.seek) && resolve(dll, prefix, "IOControl", e.io_control) &&
         resolve(dll, prefix, "PowerUp", e.power_up) && resolve(dll, prefix, "PowerDown", e.power_down);
}

// Ignores case, so "zav1:" opens "ZAV1:".
bool same_ascii(std::u16string_view a, std::u16string_view b) {
  return Narrow(a).size() == Narrow(b).size() &&
         std::ranges::equal(a, b, [](char16_t x, char16_t y) { return std::tolower(x) == std::tolower(y); });
}

// The lowest index 1-9 that no active device of the prefix holds; 0 when all are taken.
int free_index(const Manager& m, std::u16string_view prefix) {
  for (int index = 1; index <= kMaxIndex; ++index) {
    // The caller holds the mutex. Devices that are not alive count as well, so an index still in
    // activation or deactivation is not given out twice.
    const bool taken = std::ranges::any_of(m.devices, [&](const auto& entry) {
      return entry.second->index == index && same_ascii(entry.second->prefix, prefix);
    });
    if (!taken) return index;
  }
  return 0;
}

// The lowest "Drivers\Active\NN" that does not exist, created with its values.
std::u16string create_active_key(const ActiveDevice& device, std::u16string_view key, DWORD client_info) {
  for (int n = 1; n < 100; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "Drivers\\Active\\%02d", n);
    const auto path = Widen(name);
    if (RegKeyExists(path)) continue;
    if (RegSetValue(path, u"Name", StringValue(device.name)) && RegSetValue(path, u"Key", StringValue(key)) &&
        RegSetValue(path, u"ClientInfo", DwordValue(client_info))) {
      return path;
    }
    // A value that cannot be written ends the search: the half-written key is removed and the
    // empty result tells the caller to give up.
    RegDeleteKey(path);
    return {};
  }
  return {};
}

// Returns a shared copy, so the OpenFile outlives a CloseHandle that runs on another thread during
// the call.
std::shared_ptr<OpenFile> find_file(HANDLE file) {
  auto& m = manager();
  const std::lock_guard lock(m.mutex);
  const auto it = m.files.find(file);
  return it == m.files.end() ? nullptr : it->second;
}

// The open file of a handle whose device is still active; else the last error 6 and nullptr.
std::shared_ptr<OpenFile> live_file(HANDLE file) {
  auto open = find_file(file);
  if (open == nullptr || !open->device->alive.load()) {
    SetLastError(kErrorInvalidHandle);
    return nullptr;
  }
  return open;
}

}  // namespace

HANDLE ActivateDeviceEx(std::u16string_view key, DWORD client_info) {
  auto device = std::make_shared<ActiveDevice>();
  const auto prefix = RegQueryString(key, u"Prefix");
  const auto dll = RegQueryString(key, u"Dll");
  // The prefix must be exactly three characters. Nothing is registered yet, so this exit has
  // nothing to undo.
  if (!prefix || prefix->size() != 3 || !dll || !load_entry_points(*dll, *prefix, device->driver)) {
    SetLastError(kErrorFileNotFound);
    return nullptr;
  }
  device->prefix = *prefix;
  auto& m = manager();
  const HANDLE handle = device.get();
  {
    const std::lock_guard lock(m.mutex);
    device->index = free_index(m, device->prefix);
    if (device->index == 0) {
      SetLastError(kErrorAccessDenied);
      return nullptr;
    }
    // Prefix "ZAV" with index 3 gives "ZAV3:".
    device->name = device->prefix + static_cast<char16_t>(u'0' + device->index) + u':';
    m.devices.emplace(handle, device);  // reserves the index; the name is not yet reachable
    device->alive = false;
  }
  device->active_key = create_active_key(*device, key, client_info);
  // Init runs without the mutex and after the key exists, because the key's path is its argument.
  // An empty path skips Init and leaves the context 0, so both failures share the cleanup below.
  if (!device->active_key.empty()) device->context = device->driver.init(device->active_key.c_str());
  if (device->context == 0) {
    if (!device->active_key.empty()) RegDeleteKey(device->active_key);
    const std::lock_guard lock(m.mutex);
    m.devices.erase(handle);
    SetLastError(kErrorGenFailure);
    return nullptr;
  }
  // Comes last: from here CreateFile can find the name, and it needs the context set.
  device->alive = true;
  return handle;
}

BOOL DeactivateDevice(HANDLE handle) {
  auto& m = manager();
  std::shared_ptr<ActiveDevice> device;
  {
    const std::lock_guard lock(m.mutex);
    const auto it = m.devices.find(handle);
    if (it == m.devices.end() || !it->second->alive.load()) {
      SetLastError(kErrorInvalidHandle);
      return kFalse;
    }
    device = it->second;
    // Checked and cleared under one lock, so of two concurrent calls only one reaches Deinit; the
    // other fails with 6. The entry stays listed to hold the index until the key is gone.
    device->alive = false;
  }
  device->driver.deinit(device->context);
  // The active key goes and the index becomes free together: a device activated once the key is
  // gone gets the index back.
  const std::lock_guard lock(m.mutex);
  RegDeleteKey(device->active_key);
  m.devices.erase(handle);
  return kTrue;
}

std::vector<std::u16string> ActiveDeviceNames() {
  auto& m = manager();
  const std::lock_guard lock(m.mutex);
  std::vector<std::u16string> names;
  for (const auto& [handle, device] : m.devices) {
    if (device->alive.load()) names.push_back(device->name);
  }
  // The map is ordered by handle address, so sorting is what makes the order predictable.
  std::ranges::sort(names);
  return names;
}

HANDLE CreateFile(std::u16string_view name, DWORD access, DWORD share) {
  auto& m = manager();
  std::shared_ptr<ActiveDevice> device;
  {
    const std::lock_guard lock(m.mutex);
    for (const auto& [handle, candidate] : m.devices) {
      if (candidate->alive.load() && same_ascii(candidate->name, name)) device = candidate;
    }
  }
  if (device == nullptr) {
    SetLastError(kErrorFileNotFound);
    return kInvalidHandle;
  }
  const std::uintptr_t context = device->driver.open(device->context, access, share);
  // No last error is set here; whatever the driver left stays in place.
  if (context == 0) return kInvalidHandle;
  auto file = std::make_shared<OpenFile>(OpenFile{device, context});
  const HANDLE handle = file.get();
  const std::lock_guard lock(m.mutex);
  m.files.emplace(handle, std::move(file));
  return handle;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* transferred) {
  // Zeroed before any check, so every failure path reports 0 bytes.
  if (transferred != nullptr) *transferred = 0;
  const auto open = live_file(file);
  if (open == nullptr) return kFalse;
  const DWORD got = open->device->driver.read(open->context, buffer, count);
  if (got == kFailedCount) return kFalse;
  if (transferred != nullptr) *transferred = got;
  return kTrue;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* transferred) {
  if (transferred != nullptr) *transferred = 0;
  const auto open = live_file(file);
  if (open == nullptr) return kFalse;
  const DWORD written = open->device->driver.write(open->context, buffer, count);
  if (written == kFailedCount) return kFalse;
  if (transferred != nullptr) *transferred = written;
  return kTrue;
}

BOOL DeviceIoControl(HANDLE file, DWORD code, void* in, DWORD in_length, void* out, DWORD out_length,
                     DWORD* actual) {
  const auto open = live_file(file);
  if (open == nullptr) return kFalse;
  // The driver's result and its use of actual pass through unchanged; unlike ReadFile, nothing is
  // zeroed first.
  return open->device->driver.io_control(open->context, code, static_cast<BYTE*>(in), in_length,
                                         static_cast<BYTE*>(out), out_length, actual);
}

DWORD SetFilePointer(HANDLE file, long distance, DWORD method) {
  const auto open = live_file(file);
  // The same value as a driver's -1, so callers need the last error to tell a dead handle apart.
  if (open == nullptr) return kFailedCount;
  return open->device->driver.seek(open->context, distance, method);
}

// Takes handles from CreateFile only; an activation handle is not in this table and fails with 6.
BOOL CloseHandle(HANDLE file) {
  std::shared_ptr<OpenFile> open;
  {
    auto& m = manager();
    const std::lock_guard lock(m.mutex);
    const auto it = m.files.find(file);
    if (it == m.files.end()) {
      SetLastError(kErrorInvalidHandle);
      return kFalse;
    }
    open = std::move(it->second);
    // The entry goes before the driver's close runs, so the handle is spent even if that close
    // fails, and a second CloseHandle gets 6.
    m.files.erase(it);
  }
  if (open->device->alive.load()) return open->device->driver.close(open->context);
  return kTrue;
}

}  // namespace platform::ce
