/*
 * Keeps the ordered list of port names in memory and exchanges it with a profile file. Positions
 * count from 1 in the keys and in every call, and one checked conversion turns them into array
 * indexes.
 */
#include "validator/common/port_table.h"

#include <stdexcept>

#include "platform/profile.h"

namespace zav {
namespace {

constexpr int kLastPlainComPort = 9;

std::size_t Slot(int position) {
  if (position < 1 || position > kPortTableEntries) throw std::out_of_range("port table position");
  return static_cast<std::size_t>(position - 1);
}

}  // namespace

std::string DefaultPortName(int position) {
  const std::string number = std::to_string(position);
  // The longest default, the prefixed COM20, has exactly the 9 characters an entry can hold.
  return position <= kLastPlainComPort ? "COM" + number : "\\\\.\\COM" + number;
}

std::string PortTableKey(int position) { return "INDEX" + std::to_string(position); }

void PortTable::Clear() {
  for (auto& entry : entries_) entry.clear();
}

void PortTable::Load() {
  for (int position = 1; position <= kPortTableEntries; ++position) {
    entries_[Slot(position)] = platform::get_private_profile_string(
        kPortTableSection, PortTableKey(position), DefaultPortName(position), kPortNameBuffer,
        kPortTableFile);
  }
}

void PortTable::SavePortOrder(int found_position) const {
  // Position 1 is already first, so there is nothing to reorder.
  if (found_position < 2 || found_position > kPortTableEntries) return;
  for (int position = 1; position <= kPortTableEntries; ++position) {
    // With found_position 3, entries A B C D are written as C A B D. Only the file changes; the
    // entries in memory keep their order, so the sources stay valid throughout the loop.
    int source = position;
    if (position == 1) {
      source = found_position;
    } else if (position <= found_position) {
      source = position - 1;
    }
    platform::write_private_profile_string(kPortTableSection, PortTableKey(position), Entry(source),
                                           kPortTableFile);
  }
}

const std::string& PortTable::Entry(int position) const { return entries_[Slot(position)]; }

void PortTable::SetEntry(int position, std::string name) {
  if (name.size() > kPortNameBuffer - 1) name.resize(kPortNameBuffer - 1);
  entries_[Slot(position)] = std::move(name);
}

}  // namespace zav
