#include "validator/plugin/debug_mailslot.h"

#include <cstdint>
#include <span>
#include <string>

namespace ostrel {

DebugMailslot::DebugMailslot() : writer_(std::string(kDebugMailslotName)) {}

void DebugMailslot::Copy(std::string_view text) noexcept {
  try {
    writer_.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  } catch (...) {
    // A debug copy never costs the host its answer.
  }
}

}  // namespace ostrel
