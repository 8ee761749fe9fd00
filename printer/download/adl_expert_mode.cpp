/*
 * Works out the visible tool buttons from the configuration switches and the expert flag kept in
 * the access code list. ExpertEnter begins with ExpertEscape, so the mode is off and the buttons
 * are reset before the line is looked at. Only a matching code turns the mode on again.
 */
#include "printer/download/adl_expert_mode.h"

namespace zav::printer::download {

ToolButtonStates ActivationButtons(const ButtonSwitches& switches, bool expert_mode) {
  ToolButtonStates states;
  const bool service = !switches.minimal_interface || expert_mode;
  states.stop_polling = service;
  states.setup = service;
  states.file_contents = expert_mode || switches.file_contents_switch;
  states.monitor = expert_mode || switches.monitor_switch;
  return states;
}

ExpertKeyResult ExpertEscape(AccessCodeList& codes, const ButtonSwitches& switches) {
  codes.expert_mode = false;
  return ExpertKeyResult{ActivationButtons(switches, false), false, false};
}

ExpertKeyResult ExpertEnter(AccessCodeList& codes, const ButtonSwitches& switches, std::string_view line) {
  ExpertKeyResult result = ExpertEscape(codes, switches);
  result.entry_visible = true;
  if (line.empty()) {
    result.entry_visible = false;
    return result;
  }
  // Too long or unknown: the mode stays off, but the entry remains visible for another try.
  if (line.size() > kLongestAccessCode || codes.Match(line) < 0) return result;
  codes.expert_mode = true;
  result.clear_entry = true;
  result.buttons = ActivationButtons(switches, true);
  // Set after ActivationButtons, whose result replaces all the button states.
  result.buttons.finish_stop = true;
  return result;
}

}  // namespace zav::printer::download
