#pragma once
// How tests show values: a CString as L"..." in UTF-8 with control
// characters escaped, and names for the cases of parameterised suites made
// from how their parameters print.
//
// Every test source sees this header first (it is part of the precompiled
// test prelude), so all of a binary's sources print alike.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "olvo/cstring.h"

void PrintTo(const CString& s, std::ostream* os);
void PrintTo(const CStringA& s, std::ostream* os);

namespace olvotest {

// `text` as a test-name part: letters and digits kept, every other run of
// characters one underscore, none at either end ("scale 2.0, room" gives
// "scale_2_0_room"), a minus sign before a number spelt out ("at -4" gives
// "at_minus_4"); "empty" for a text with no letter or digit.
std::string NamePart(std::string_view text);

// A name generator for INSTANTIATE_TEST_SUITE_P: each case is named by
// NamePart of how its parameter prints, so give the parameter type a
// PrintTo that says what the case is. Names stay the same from build to
// build; two cases that print alike are a duplicate name, which gtest
// reports.
struct ParamName {
  template <class T>
  std::string operator()(const ::testing::TestParamInfo<T>& info) const {
    return NamePart(::testing::PrintToString(info.param));
  }
};

}  // namespace olvotest
