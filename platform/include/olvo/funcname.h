#pragma once
// The calling function's name as "Class::Method" (or "Function" for a free
// function), for log lines. The macro only captures the compiler's full
// signature; the short name is cut out when a line is actually written, so
// a call whose line is dropped pays nothing for it.
#include <string>

namespace olvo {

struct FunctionName {
  const char* signature;  // __PRETTY_FUNCTION__, or a plain name
};

// "virtual bool ns::Foo<int>::Bar(int) const" -> "Foo<int>::Bar".
std::string ShortFunctionName(const char* signature);

}  // namespace olvo

#define OLVO_FUNCTION (::olvo::FunctionName{__PRETTY_FUNCTION__})
