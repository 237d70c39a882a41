#pragma once
// Where a text may be broken into lines, by the rules of its scripts: after
// the spaces between words, between most Chinese and Japanese characters
// (never before a closing mark or a small kana), between Thai words, after a
// hyphen. The same rules the drawing uses for a text it wraps itself.
#include <vector>

#include "olvo/cstring.h"

// The index of each character of `text` a new line may begin with, in
// increasing order: never 0 nor the length.
std::vector<int> LineBreakOpportunities(const CString& text);
