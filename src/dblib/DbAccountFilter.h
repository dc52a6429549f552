#pragma once
// The account filter texts an enumeration of a domain's accounts accepts
// (DBInitUsers), and their parse into values the query binds.
//
// Accepted forms (keywords without regard to case, blanks between tokens
// free; nothing else is accepted):
//   ""                                     every account
//   "U_Type = n"                           accounts of stored type n (0..255)
//   "(U_Name LIKE '%f%' OR U_Alias LIKE '%f%')"
//                                          accounts whose full name or one of
//                                          whose aliases holds f
//   the same followed by " AND (U_Type = n)"
// f is an SQL string literal body: a single quote inside it is doubled. Both
// literals must be the same text. The literal is never pasted into SQL: the
// query binds f as a value and escapes "%" and "_" in it, so they match
// themselves and f matches as a plain substring.
//
// Limits: the text is at most 255 bytes (the cursor's field); a longer or
// cut-off text is refused. NUL bytes are refused. Pure; nothing throws.
#include <cstdint>
#include <string>
#include <string_view>

struct TDbAccountFilter {
  int Type = -1;           // -1: any stored type
  bool HasText = false;    // the substring test applies
  std::string Text;        // f, quotes undoubled, as given (the caller lower-cases)
};

// True, with the parts in `filter`, for an accepted text.
bool ParseDbAccountFilter(std::string_view text, TDbAccountFilter& filter);

// f as a LIKE pattern with "!" as the escape character: "!", "%" and "_"
// preceded by "!", and "%" around it.
std::string DbLikeSubstringPattern(std::string_view text);
