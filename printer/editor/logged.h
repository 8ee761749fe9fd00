#pragma once
// A routine whose failures end it without ending the program: what it throws goes to the exception
// log as "<what> - <routine>" and the routine stops at the failing step.
#include <exception>
#include <string_view>

#include "printer/core/event_log.h"

namespace zav::printer::editor {

// True when the routine ran through.
template <typename Routine>
bool RunLogged(ExceptionLog* log, std::string_view routine, Routine&& body) {
  try {
    body();
    return true;
  } catch (const std::exception& error) {
    if (log) log->AddCaught(error.what(), routine);
    return false;
  }
}

}  // namespace zav::printer::editor
