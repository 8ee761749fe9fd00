/*
 * Runs one recovery button against a port of the engine. The click works on a copy of the port's
 * state, the engine's steps lock for themselves, and the changed fields are merged back under the
 * lock at the end.
 */
#include "printer/download/recovery_port.h"

#include "printer/editor/logged.h"

namespace zav::printer::download {

RecoveryOutcome ClickRecoveryButton(DownloadEngine& engine, RecoveryButton button, int port,
                                    int download_type, ExceptionLog* exceptions) {
  const ADLPortState before = engine.Snapshot(port);
  ADLPortState copy = before;
  std::optional<PrefBox> step_box;
  const auto opened = [&](std::string_view routine, auto open) {
    // Stays false when open throws, so a logged exception counts as a failed step.
    bool done = false;
    editor::RunLogged(exceptions, routine, [&] {
      const DownloadEngine::RecoveryOpen result = open();
      step_box = result.box;
      done = result.opened;
    });
    return done;
  };
  const RecoveryPortSteps steps{
      [&] { return engine.RecoverySetLinkaraComm(port); }, [&] { return engine.RecoverySetRS232Comm(port); },
      [&] { return opened("OpenRecoverySLD", [&] { return engine.OpenRecoverySLD(port); }); },
      [&] { return opened("OpenRecoveryVEX", [&] { return engine.OpenRecoveryVEX(port); }); }};
  RecoveryOutcome outcome = RecoveryButtonClick(button, copy, port, download_type, steps);
  // A box from the click itself wins over one left by a step.
  if (!outcome.box) outcome.box = step_box;
  std::scoped_lock lock(engine.mutex());
  ADLPortState& state = engine.Port(port).state;
  // Only what the button changed: the comm pass may have moved the others meanwhile.
  const auto take = [&](auto ADLPortState::*field) {
    // A field the button set to the value it already had counts as unchanged, so the port's
    // current value stays.
    if (copy.*field != before.*field) state.*field = copy.*field;
  };
  take(&ADLPortState::recovery_flush_sent);
  take(&ADLPortState::recovery_sld_sent);
  take(&ADLPortState::recovery_firmware_sent);
  take(&ADLPortState::poll_setting);
  take(&ADLPortState::poll_type);
  return outcome;
}

}  // namespace zav::printer::download
