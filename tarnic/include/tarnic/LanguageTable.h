#pragma once
// The 42 user-interface languages, each a culture code ("en-US") and its
// language identifier. The order matters: lookups stop at the first match.
// The string-resource library keeps the same rows in the same order.
#include <span>

#include "olvo/types.h"

namespace tarnic {

struct LanguageRow {
  LCID lcid;
  const wchar_t* code;
};

// The rows in table order; a constant array, valid for the whole process.
std::span<const LanguageRow> LanguageTable();

}  // namespace tarnic
