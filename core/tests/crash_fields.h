#pragma once
// Reading the crash record's wide fields in the tests: ASCII as is, anything
// else as '?', up to the first zero.
#include <cstddef>
#include <string>

inline std::string AsciiOfField(const char16_t* field, size_t size) {
  std::string out;
  for (size_t i = 0; i < size && field[i] != u'\0'; ++i) out += static_cast<char>(field[i] < 0x80 ? field[i] : '?');
  return out;
}
