#pragma once
// For tests and benchmarks only: an RS-232 window that shows nothing and answers Yes.
#include <string>

#include "printer/core/rs232_setup.h"

namespace zav::printer::testing {

class QuietRs232View final : public Rs232View {
 public:
  void SetSetupHint(const std::string&) override {}
  void UpdateUserStatusBar() override {}
  bool AskYesNo(const std::string&, const std::string&) override { return true; }
};

}  // namespace zav::printer::testing
