/*
 * Runs FillPlaceholders over a list of texts, arguments and expected results. An index in braces,
 * bare or followed by :d or :F2, is replaced by the argument at that index, and the suffix does
 * not change the argument's text. Anything else in braces, or an index without an argument, stays
 * as it stands.
 */
#include "virelle/StrRes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using virelle::detail::FillPlaceholders;

struct FillCase {
  const char* name;
  std::wstring text;
  std::vector<std::wstring> args;
  std::wstring expected;
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class FillPlaceholdersTest : public testing::TestWithParam<FillCase> {};

TEST_P(FillPlaceholdersTest, Fills) {
  // The views point into the strings of the test parameter, which outlive the call.
  std::vector<std::wstring_view> views(GetParam().args.begin(), GetParam().args.end());
  EXPECT_EQ(FillPlaceholders(GetParam().text, views.data(), views.size()), CString(GetParam().expected));
}

// In TwoDigitIndex, {10} takes the eleventh argument, k, and {1} takes b. HugeIndex exceeds 64
// bits and must stay unchanged rather than wrap round to a valid index.
INSTANTIATE_TEST_SUITE_P(
    Cases, FillPlaceholdersTest,
    testing::Values(
        FillCase{"Plain", L"Welcome to {0}.", {L"Olvo Nuvik"}, L"Welcome to Olvo Nuvik."},
        FillCase{"EveryOccurrence", L"{0} and {0}", {L"a"}, L"a and a"},
        FillCase{"SuffixD", L"{0:d} tracks", {L"12"}, L"12 tracks"},
        FillCase{"SuffixF2NotApplied", L"{0:F2} GB", {L"3"}, L"3 GB"},
        FillCase{"MixedSuffixes", L"{0}/{0:d}/{0:F2}", {L"7"}, L"7/7/7"},
        FillCase{"IndexAtCountStays", L"Adding {0} tracks to {1}...", {L"5"}, L"Adding 5 tracks to {1}..."},
        FillCase{"OrderFree", L"{1} before {0}", {L"zero", L"one"}, L"one before zero"},
        FillCase{"TwoDigitIndex", L"{10}{1}", {L"a", L"b", L"c", L"d", L"e", L"f", L"g", L"h", L"i", L"j", L"k"},
                 L"kb"},
        FillCase{"ArgumentHoldingPlaceholderIsNotFilledAgain", L"Delete {0} from {1}?", {L"{1}.mp3", L"Olvo Nuvik"},
                 L"Delete {1}.mp3 from Olvo Nuvik?"},
        FillCase{"UnknownSuffixStays", L"{0:F1} {0:x} {0:D}", {L"3"}, L"{0:F1} {0:x} {0:D}"},
        FillCase{"NotAPlaceholder", L"{} {a} {-1} {00} { 0} {0 } {0", {L"x"}, L"{} {a} {-1} {00} { 0} {0 } {0"},
        FillCase{"BraceBeforePlaceholder", L"{{0}}", {L"x"}, L"{x}"},
        FillCase{"EmptyArgument", L"[{0}]", {L""}, L"[]"},
        FillCase{"HugeIndex", L"{99999999999999999999}", {L"x"}, L"{99999999999999999999}"},
        FillCase{"NoArguments", L"{0}", {}, L"{0}"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
