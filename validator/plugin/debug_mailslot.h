#pragma once
// The debug copy: every request text and every response text goes, as one message, to the mailslot
// "DebugComm_ostrel" when a monitoring program has bound it. Best effort: nothing waits and nothing
// is reported. The socket and the checked mailslot folder are kept from one copy to the next while
// the folder stays as it was.
#include <string_view>

#include "platform/mailslot.h"

namespace ostrel {

inline constexpr std::string_view kDebugMailslotName = "DebugComm_ostrel";

class DebugMailslot {
 public:
  DebugMailslot();
  // One thread at a time.
  void Copy(std::string_view text) noexcept;

 private:
  platform::MailslotWriter writer_;
};

}  // namespace ostrel
