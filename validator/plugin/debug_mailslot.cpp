#include "validator/plugin/debug_mailslot.h"

#include <cstdint>
#include <span>

#include "platform/mailslot.h"

namespace ostrel {

void CopyToDebugMailslot(std::string_view text) noexcept {
  try {
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    platform::mailslot_write(kDebugMailslotName, bytes);
  } catch (...) {
    // A debug copy never costs the host its answer.
  }
}

}  // namespace ostrel
