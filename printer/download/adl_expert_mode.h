#pragma once
// Which tool buttons the automatic download window shows, on activation and in the hidden expert
// mode: a right click on the tool panel opens an unseen entry line; Enter with an access code shows
// the service buttons, Esc or any other line puts back what activation shows without the mode.
#include <string_view>

#include "printer/core/command_tables.h"

namespace zav::printer::download {

// Visible and enabled alike.
struct ToolButtonStates {
  bool stop_polling = true;   // "Stop All Polling!"
  bool start_polling = false;  // "Start All Polling!"
  bool finish_stop = false;   // "All Ports, Finsh and Stop!"
  bool setup = true;          // "Setup Download Operation!"
  bool file_contents = false;  // "Look At File Contents!"
  bool monitor = false;       // "Monitor Communications Line!"
  bool operator==(const ToolButtonStates&) const = default;
};

struct ButtonSwitches {
  bool minimal_interface = false;  // configuration flag 11
  bool file_contents_switch = false;
  bool monitor_switch = false;
};

// Activation steps 2 and 7 ("All Ports, Finsh and Stop!" stays hidden there).
ToolButtonStates ActivationButtons(const ButtonSwitches& switches, bool expert_mode);

// What a key in the entry line does.
struct ExpertKeyResult {
  ToolButtonStates buttons;
  bool entry_visible = false;
  bool clear_entry = false;
};
inline constexpr std::size_t kLongestAccessCode = AccessCodeList::kSlotSize - 1;
// Esc: the mode ends, the entry is hidden.
ExpertKeyResult ExpertEscape(AccessCodeList& codes, const ButtonSwitches& switches);
// Enter with the entry's first line.
ExpertKeyResult ExpertEnter(AccessCodeList& codes, const ButtonSwitches& switches, std::string_view line);

}  // namespace zav::printer::download
