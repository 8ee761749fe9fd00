#pragma once
// For tests only: names each case of a parameterised test after its `name` member, as the last
// argument of INSTANTIATE_TEST_SUITE_P.
#include <string>

namespace platform::testing {

struct CaseName {
  template <typename ParamInfo>
  std::string operator()(const ParamInfo& info) const {
    return std::string(info.param.name);
  }
};

}  // namespace platform::testing
