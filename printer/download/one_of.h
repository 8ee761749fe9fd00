#pragma once
// Whether a value is one of a few.
#include <algorithm>
#include <initializer_list>

namespace zav::printer::download {

inline bool OneOf(int value, std::initializer_list<int> set) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

}  // namespace zav::printer::download
