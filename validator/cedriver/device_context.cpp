/*
 * Keeps the table of live device contexts, indexed by id and by address under one mutex. Adding
 * and removing change both indexes together, so a context is found through both or neither. The
 * table does not own the contexts; whoever removes one also deletes it.
 */
#include "validator/cedriver/device_context.h"

#include <map>
#include <set>

namespace zav::cedriver {
namespace {

std::mutex table_mutex;
DWORD next_id = 1;
std::map<DWORD, UsbDeviceContext*> by_id;
std::set<std::uintptr_t> live;

}  // namespace

void AddLiveContext(UsbDeviceContext* context) {
  const std::lock_guard lock(table_mutex);
  context->id = next_id++;
  by_id[context->id] = context;
  live.insert(reinterpret_cast<std::uintptr_t>(context));
}

void RemoveLiveContext(UsbDeviceContext* context) {
  const std::lock_guard lock(table_mutex);
  by_id.erase(context->id);
  live.erase(reinterpret_cast<std::uintptr_t>(context));
}

UsbDeviceContext* ContextById(DWORD id) {
  const std::lock_guard lock(table_mutex);
  const auto it = by_id.find(id);
  return it == by_id.end() || it->second->signature != kSignature ? nullptr : it->second;
}

UsbDeviceContext* ValidContext(std::uintptr_t handle) {
  const std::lock_guard lock(table_mutex);
  // The address is compared as a plain number before anything is read through it, so a stale
  // handle is rejected without touching freed memory.
  if (handle == 0 || !live.contains(handle)) return nullptr;
  auto* context = reinterpret_cast<UsbDeviceContext*>(handle);
  return context->signature == kSignature ? context : nullptr;
}

}  // namespace zav::cedriver
