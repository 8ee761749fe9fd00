#pragma once
// The judgement of a finished download (step 46): the text the window shows and whether the
// printer counts as good. The engine counts completions by it and the window colours by it.
#include <string>
#include <string_view>

namespace zav::printer::download {

struct CompletionInput {
  bool printer_answered = false;
  std::string_view printer_version;
  int download_type = 2;  // 1 Linkara, 2 RS232; another type checks no version
  std::string_view linkara_version;
  std::string_view rs232_version;
  int load_selection = 1;  // 2 and 3 need the SLF's templates confirmed
  bool templates_found = false;
};

struct Completion {
  std::string text;
  bool good = true;  // the port's result flag
};

Completion JudgeCompletion(const CompletionInput& input);

}  // namespace zav::printer::download
