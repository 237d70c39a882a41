// Tarnic and Virelle never call each other, yet the language a user picks
// must mean the same row in both: the settings store keeps the code that
// Tarnic derives, and Virelle loads its texts by that code.
#include <gtest/gtest.h>

#include <string>

#include "tarnic/LanguageTable.h"
#include "virelle/SLocale.h"

TEST(LanguageTablesTest, TarnicAndVirelleHoldTheSameRowsInTheSameOrder) {
  const auto tarnicRows = tarnic::LanguageTable();
  const auto virelleRows = VirelleLanguageTable();
  ASSERT_EQ(tarnicRows.size(), virelleRows.size());
  for (size_t i = 0; i < tarnicRows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::wstring(tarnicRows[i].code), std::wstring(virelleRows[i].code.GetString()));
    EXPECT_EQ(static_cast<int>(tarnicRows[i].lcid), virelleRows[i].lcid);
  }
}
