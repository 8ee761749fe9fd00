#pragma once
// A window handler that logs what it throws to the exception log as "<what> - <routine>", or as
// "<what>" and a suffix with spacing of its own (" -PCLStringsForm-SaveStringFile").
#include <exception>
#include <string>

#include "printer/core/ui/ui_context.h"

namespace zav::printer {

template <typename Handler>
void GuardedAs(UiContext& context, const std::string& suffix, Handler&& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    context.shell.exceptions.Add(error.what() + suffix);
  }
}

template <typename Handler>
void Guarded(UiContext& context, const char* routine, Handler&& handler) {
  GuardedAs(context, std::string(" - ") + routine, std::forward<Handler>(handler));
}

}  // namespace zav::printer
