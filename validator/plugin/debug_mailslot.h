#pragma once
// The debug copy: every request text and every response text goes, as one message, to the mailslot
// "DebugComm_ostrel" when a monitoring program has bound it. Best effort: nothing waits and nothing
// is reported.
#include <string_view>

namespace ostrel {

inline constexpr std::string_view kDebugMailslotName = "DebugComm_ostrel";

void CopyToDebugMailslot(std::string_view text) noexcept;

}  // namespace ostrel
