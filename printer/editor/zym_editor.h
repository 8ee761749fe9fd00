#pragma once
// The editor's program-wide objects in one place: the workspace, the editor state, the regions and
// the printer link. The windows share one instance.
#include <functional>
#include <utility>

#include "printer/editor/event_lamp.h"
#include "printer/editor/logged.h"
#include "printer/editor/region_table.h"
#include "printer/editor/workspace.h"
#include "printer/editor/zym_link.h"

namespace zav::printer::editor {

struct ZymEditor {
  ZymEditor(const platform::Clock& clock, platform::SerialOpener opener, EventSink events)
      : link(clock, std::move(opener), std::move(events), workspace, state) {}
  Workspace workspace;
  EditorState state;
  RegionTable regions;
  ZymLink link;
  StatusLamps lamps;
  std::function<void()> lamps_changed;           // the editor window redraws its lamps
  std::function<void()> regions_changed;         // the editor window redraws its regions
  std::function<void(int index)> region_turned;  // the editor window turns the region's picture
  EventLamp event_lamp;
  std::function<void()> event_lamp_changed;  // the editor window shows its event lamp
  std::function<void(int area)> help_line;   // the editor window's help line (ZYMCursorHelpLabel)
  // The exception log of the editor's routines and of its link.
  void SetExceptionLog(ExceptionLog* log) {
    exceptions = log;
    link.SetExceptionLog(log);
  }
  ExceptionLog* exceptions = nullptr;
  // The editor defaults of start-up: the regions' images and the start values.
  void Defaults() {
    RunLogged(exceptions, "SetupImages", [this] { regions.SetupImages(); });
    state.model_code = 0;
    state.language_mode = kZymMode;
  }
};

}  // namespace zav::printer::editor
