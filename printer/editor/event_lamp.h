#pragma once
// The editor's event lamp: hidden and disabled until an error line is posted; then shown in front of
// the top bar, blinking at each tick of the alarm's blink timer until the event viewer is opened.

namespace zav::printer::editor {

struct EventLamp {
  bool enabled = false;
  bool shown = false;
  bool in_front = false;

  // An error line was posted.
  void Raise() { enabled = shown = in_front = true; }
  // The blink timer: a raised lamp goes on and off.
  void tick() {
    if (enabled) shown = !shown;
  }
  // The event viewer was opened: hidden, disabled and sent to the back.
  void Lower() { enabled = shown = in_front = false; }
};

}  // namespace zav::printer::editor
