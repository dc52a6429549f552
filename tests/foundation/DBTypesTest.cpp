/*
 * Checks that InitDBOptions resets both flags to fixed defaults and that InitDBOptionsForType
 * overrides them by type number, except type 0, which leaves the values read from the file.
 */
#include "foundation/DBTypes.h"

#include <gtest/gtest.h>

namespace {

TEST(DBOptions, DefaultsAndTypeOverrides) {
  TDBOptions options{true, false};
  EXPECT_TRUE(InitDBOptions(options));
  EXPECT_FALSE(options.MagicQuotes);
  EXPECT_TRUE(options.ODBCCursors);

  const struct {
    int type;
    bool magicQuotes, odbcCursors;
  } cases[] = {
      {0, true, false},  // the values read from the file stay
      {1, false, true},
      {2, false, true},
      {3, true, true},
      {7, false, true},
  };
  // Each case starts from MagicQuotes true and ODBCCursors false, so a type that keeps the read
  // values shows exactly that pair.
  for (const auto& c : cases) {
    TDBOptions read{true, false};
    EXPECT_TRUE(InitDBOptionsForType(c.type, read));
    EXPECT_EQ(read.MagicQuotes, c.magicQuotes) << "type " << c.type;
    EXPECT_EQ(read.ODBCCursors, c.odbcCursors) << "type " << c.type;
  }
}

}  // namespace
