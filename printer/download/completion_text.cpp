/*
 * Judges a finished download by the version first and the SLF templates second, and tells only the
 * first check that fails.
 */
#include "printer/download/completion_text.h"

namespace zav::printer::download {

Completion JudgeCompletion(const CompletionInput& in) {
  // A printer that does not answer skips both checks and is judged good.
  if (in.printer_answered) {
    const bool typed = in.download_type == 1 || in.download_type == 2;
    const std::string_view chosen = in.download_type == 1 ? in.linkara_version : in.rs232_version;
    if (typed && in.printer_version != chosen)
      return {"Download Complete! Printer Version DOES NOT MATCH!!!", false};
    if ((in.load_selection == 2 || in.load_selection == 3) && !in.templates_found) {
      return {"Download Complete! Cannot Confirm SLF Load!!!", false};
    }
  }
  return {"Download Complete! Waiting for Next Printer!!!", true};
}

}  // namespace zav::printer::download
