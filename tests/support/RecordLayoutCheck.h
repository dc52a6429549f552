#pragma once
// A record's layout table against the layout the format gives: the table
// test every byte record has. Reserved rows are written with an empty name.
#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct TExpectedField {
  std::string_view name;
  std::size_t offset;
  std::size_t size;
};

// Every row of `table`, in order, has the expected name, offset and size,
// and the table has no row more or less.
template <class Row>
void ExpectLayout(std::span<const Row> table, const std::vector<TExpectedField>& expected) {
  ASSERT_EQ(table.size(), expected.size()) << "rows in the table";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(std::string(expected[i].name.empty() ? "(reserved)" : expected[i].name) + " at row " +
                 std::to_string(i));
    EXPECT_EQ(table[i].name, expected[i].name);
    EXPECT_EQ(table[i].offset, expected[i].offset);
    EXPECT_EQ(table[i].size, expected[i].size);
  }
}
