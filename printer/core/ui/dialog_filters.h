#pragma once
// File dialog filters written the Windows way: "label|patterns|label|patterns".
#include <string_view>
#include <vector>

#include "validator/common/ui/prompt.h"

namespace zav::printer {

std::vector<ui::FileFilter> DialogFilters(std::string_view text);

}  // namespace zav::printer
