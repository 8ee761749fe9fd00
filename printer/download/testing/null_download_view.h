#pragma once
// For tests: a download view that drops every line and box.
#include <string>

#include "printer/download/download_engine.h"

namespace zav::printer::download {

struct NullDownloadView final : DownloadView {
  void Log(const LogLine&) override {}
  void Box(const std::string&, const std::string&) override {}
};

}  // namespace zav::printer::download
