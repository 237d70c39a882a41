#include "olvo/funcname.h"

#include <string_view>
#include <vector>

namespace olvo {
namespace {

bool Opens(char c) { return c == '(' || c == '<' || c == '['; }
bool Closes(char c) { return c == ')' || c == '>' || c == ']'; }

// Drops what follows the parameter list: " const", " noexcept", "&", and
// GCC's " [with T = ...]".
std::string_view StripTail(std::string_view s) {
  if (size_t with = s.rfind(" [with "); with != std::string_view::npos && s.back() == ']') s = s.substr(0, with);
  for (bool again = true; again;) {
    again = false;
    for (std::string_view q : {" const", " volatile", " noexcept", " &&", " &", "&&", "&"}) {
      if (s.size() >= q.size() && s.substr(s.size() - q.size()) == q) {
        s.remove_suffix(q.size());
        again = true;
      }
    }
  }
  return s;
}

}  // namespace

std::string ShortFunctionName(const char* signature) {
  if (!signature) return {};
  std::string_view s = StripTail(signature);
  // The parameter list is the balanced "(...)" at the very end.
  if (!s.empty() && s.back() == ')') {
    int depth = 0;
    for (size_t i = s.size(); i-- > 0;) {
      if (s[i] == ')') ++depth;
      else if (s[i] == '(' && --depth == 0) {
        s = s.substr(0, i);
        break;
      }
    }
  }
  // The qualified name starts after the last blank outside brackets, and
  // is split on "::" outside brackets.
  std::vector<size_t> seps;
  size_t start = 0;
  int depth = 0;
  for (size_t i = s.size(); i-- > 0;) {
    char c = s[i];
    if (Closes(c)) ++depth;
    else if (Opens(c) && depth > 0) --depth;
    else if (depth == 0 && c == ' ') {
      // "operator()" and friends keep their blanks-free spelling; a blank
      // at depth 0 ends the return type.
      start = i + 1;
      break;
    } else if (depth == 0 && c == ':' && i > 0 && s[i - 1] == ':') {
      seps.push_back(i - 1);
      --i;
    }
  }
  if (seps.size() >= 2) start = seps[1] + 2;  // seps run from the end backwards
  // Clang spells a returned pointer or reference "T *Name(...)": the mark
  // is the return type's, never the name's.
  while (start < s.size() && (s[start] == '*' || s[start] == '&')) ++start;
  return std::string(s.substr(start));
}

}  // namespace olvo
