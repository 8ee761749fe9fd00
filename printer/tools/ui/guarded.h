#pragma once
// A window handler that logs what it throws to the exception log as "<what> - <routine>".
#include <exception>

#include "printer/core/ui/ui_context.h"

namespace zav::printer {

template <typename Handler>
void Guarded(UiContext& context, const char* routine, Handler&& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    context.shell.exceptions.AddCaught(error.what(), routine);
  }
}

}  // namespace zav::printer
