/*
 * Checks how a compiler-written signature is cut down to class and method: the return type, the
 * parameters and outer namespaces go, while template arguments and operator names stay. The table
 * passes signatures as text, and a probe passes the one the macro captures.
 */
#include <gtest/gtest.h>

#include "olvo/funcname.h"

namespace {

TEST(FunctionNameTest, KeepsClassAndMethod) {
  const std::pair<const char*, const char*> cases[] = {
      {"void Foo::Bar(int)", "Foo::Bar"},
      {"virtual bool ns::inner::Foo::Bar(const CString&) const", "Foo::Bar"},
      {"int main()", "main"},
      {"static void {anonymous}::Widget::Paint()", "Widget::Paint"},
      {"std::map<int, int> Cache<std::pair<int, int> >::Get(int)", "Cache<std::pair<int, int> >::Get"},
      {"bool Foo::operator()(int)", "Foo::operator()"},
      {"Plain", "Plain"},
      // Clang writes a returned pointer or reference with the blank before
      // the mark.
      {"SFontRecord *GetFont(int)", "GetFont"},
      {"const CString &ns::Store::Name() const", "Store::Name"},
      {"Foo *&Foo::Self()", "Foo::Self"},
      {"Foo &Foo::operator*()", "Foo::operator*"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(olvo::ShortFunctionName(in), want) << in;
}

struct Probe {
  // The macro is expanded inside the member's own body, since the signature it gives is that of
  // the function around it.
  static std::string Name() { return olvo::ShortFunctionName(OLVO_FUNCTION.signature); }
};

TEST(FunctionNameTest, MacroGivesTheCallersName) { EXPECT_EQ(Probe::Name(), "Probe::Name"); }

}  // namespace
