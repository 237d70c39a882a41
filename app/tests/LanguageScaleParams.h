#pragma once
// The user-interface languages whose texts need the most room (long German
// words, right-to-left Arabic, the CJK fonts' taller lines) at both display
// scales: the parameters of the tests that lay out or draw a screen.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "olvo/cstring.h"

namespace screentest {

using LanguageAndScale = std::tuple<const wchar_t*, double>;

inline auto LanguagesAndScales() {
  return ::testing::Combine(::testing::Values(L"en-US", L"de-DE", L"ar-AE", L"ja-JP", L"ko-KR"),
                            ::testing::Values(1.0, 2.0));
}

// "de_DE_scale2" and the like.
inline std::string NameOf(const ::testing::TestParamInfo<LanguageAndScale>& info) {
  std::string language = CString(std::get<0>(info.param)).ToUtf8();
  for (char& c : language) c = c == '-' ? '_' : c;
  return language + "_scale" + std::to_string(static_cast<int>(std::get<1>(info.param)));
}

}  // namespace screentest
