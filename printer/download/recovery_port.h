#pragma once
// The recovery window's buttons on a port of the engine: the button's checks and fields with the
// engine's own port steps (link form, package and image), for the window and for tests alike.
#include "printer/download/adl_recovery.h"
#include "printer/core/event_log.h"
#include "printer/download/download_engine.h"

namespace zav::printer::download {

// RecoveryButtonClick on port `port` (1-10) of `engine`. The port steps take the engine's lock one
// at a time; the fields a button sets reach the port at the end. A step's refusal box comes back in
// the outcome's box. A file step that throws fails the button and leaves its line in `exceptions`.
RecoveryOutcome ClickRecoveryButton(DownloadEngine& engine, RecoveryButton button, int port,
                                    int download_type, ExceptionLog* exceptions = nullptr);

}  // namespace zav::printer::download
