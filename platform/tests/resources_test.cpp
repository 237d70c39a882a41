/*
 * Looks up a resource built into the program and checks its exact bytes, the zero after them, an
 * unknown name and a prefix listing.
 */
#include <gtest/gtest.h>

#include "olvo/resources.h"

TEST(EmbeddedResourceTest, FileIsCompiledInByteExactAndZeroTerminated) {
  const auto* r = olvo::FindEmbeddedResource("platform-test/sample.txt");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->Text(), "line one\nsecond \xc3\xa9 line\n");
  EXPECT_EQ(r->data[r->size], 0);
  EXPECT_EQ(olvo::FindEmbeddedResource("platform-test/missing.txt"), nullptr);
  EXPECT_EQ(olvo::EmbeddedResourcesWithPrefix("platform-test/").size(), 1u);
}
