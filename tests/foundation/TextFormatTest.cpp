/*
 * Checks FormatText, which fills %s and %d fields of a pattern in order from a braced list of
 * strings and numbers. Any other % sequence, including width, flag and positional forms, is copied
 * literally and takes no argument, and %% gives one '%'. Fields with no argument left come out
 * empty, and surplus arguments are ignored.
 */
#include "foundation/TextFormat.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(FormatText, SubstitutesArgumentsInOrder) {
  EXPECT_EQ(FormatText("Approval request for list: %s from user: %s", {"sales", "ann@example.com"}),
            "Approval request for list: sales from user: ann@example.com");
  EXPECT_EQ(FormatText("%d of %s", {7, std::string("ten")}), "7 of ten");
  EXPECT_EQ(FormatText("%s", {std::int64_t{-5000000000}}), "-5000000000");
  // The %% straight after a field gives a literal percent sign.
  EXPECT_EQ(FormatText("%s%% CPU", {95u}), "95% CPU");
}

TEST(FormatText, HostileOrForeignSequencesStayLiteral) {
  struct Case {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"%n%n%n", "%n%n%n"},
      {"%x %p %08x", "%x %p %08x"},
      {"%999s|%s", "%999s|A"},  // the literal one consumes no argument
      {"%-10d|%d", "%-10d|A"},
      {"%0:s %S %D", "%0:s %S %D"},
      {"100%", "100%"},
      {"%%s %%d %%%s", "%s %d %A"},
      {"%", "%"},
      {"", ""},
  };
  // Every pattern gets the same two arguments, so the position of "A" in an expected result shows
  // which field took the first argument.
  for (const Case& c : cases) EXPECT_EQ(FormatText(c.pattern, {"A", "B"}), c.expected) << c.pattern;
}

TEST(FormatText, MissingArgumentsGiveEmptyAndSurplusAreIgnored) {
  EXPECT_EQ(FormatText("[%s] [%s] [%d]", {"one"}), "[one] [] []");
  EXPECT_EQ(FormatText("no fields", {"x", 1, "y"}), "no fields");
}

TEST(FormatText, ArgumentTextIsNeverReinterpreted) {
  // A substituted value that itself looks like a pattern is inserted as is.
  EXPECT_EQ(FormatText("%s/%s", {"%s%n%%", "second"}), "%s%n%%/second");
}

}  // namespace
