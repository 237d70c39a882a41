#include "olvo/on_demand_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using StrlenFn = size_t(const char*);

TEST(OnDemandLibraryTest, BindsTheFunctionsOfALibraryThatLoads) {
  olvo::OnDemandLibrary library("libc.so.6");
  StrlenFn* length = nullptr;
  library.Bind(length, "strlen");
  ASSERT_TRUE(library.IsUsable()) << library.Error();
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("earbuds"), 7u);
  EXPECT_EQ(library.Error(), "");
}

// What cannot be loaded is said as the dynamic linker says a program's
// missing library at start, naming the library or the function; nothing
// that needed it is usable then.
TEST(OnDemandLibraryTest, SaysWhatIsMissingAsTheDynamicLinkerDoes) {
  struct Case {
    const char* soname;
    const char* function;
    const char* named;  // what the error names
  };
  const Case cases[] = {
      {"libolvo-never-installed.so.9", "strlen", "libolvo-never-installed.so.9: cannot open shared object file"},
      {"libc.so.6", "olvo_no_such_function", "olvo_no_such_function"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    olvo::OnDemandLibrary library(c.soname);
    StrlenFn* first = nullptr;
    StrlenFn* second = nullptr;
    library.Bind(first, c.function);
    library.Bind(second, "strlen");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(library.IsUsable()) << c.soname;
    EXPECT_NE(library.Error().find(c.named), std::string::npos) << library.Error();
    EXPECT_NE(said.find(": error while loading shared libraries: " + library.Error()), std::string::npos) << said;
    // Said once, however many functions were asked for after.
    EXPECT_EQ(said.find("error while loading", said.find("error while loading") + 1), std::string::npos) << said;
  }
}

}  // namespace
