#pragma once
// What a regular expression cannot match without: a short list of literal
// strings, one of which occurs in every text the pattern matches anywhere
// in. A caller that runs many patterns over one text (the spam rules) finds
// all their literals in one pass (LiteralSet.h) and runs only the patterns
// one of whose literals occurs; the others cannot match.
//
// The literals come back with their ASCII letters in lower case (LowerCase
// of StringUnit.h): look for them in the text folded the same way. That
// holds whatever the pattern's letter case options, since folding both
// sides never loses an occurrence, and it is exact for PCRE2's caseless
// matching outside UTF mode, which folds ASCII letters only.
//
// The answer is empty ("no literal known": run the pattern) unless the
// whole pattern reads with the syntax handled here, so an unusual pattern
// costs speed, never a hit. Handled: literal bytes and escaped
// punctuation, \t \n \r \f \e \a \0nn \xhh \x{hh}, the classes \d \w \s
// \h \v \R \X (and their upper-case opposites) and ".", the assertions ^ $
// \b \B \A \z \Z \G \K, bracket classes (a class of at most four letters
// after folding, such as [Vv] or [i1l], counts as those letters), groups
// ( ), (?: ), (?| ), (?> ), named groups, option settings other than "x",
// look-ahead and look-behind (read as matching nothing), comments (?# ),
// alternation, and the quantifiers * + ? {n} {n,} {n,m} with a lazy or
// possessive mark. Anything else (back references, \Q, \p, \c, callouts,
// conditions, recursion, verbs, the "x" option, a "{" that is no
// quantifier), a pattern with the flag kRegexUtf or kRegexExtended
// (RegexUnit.h), and a best list whose shortest literal is shorter than
// kRegexLiteralMinLength give an empty answer. Nesting past 64 groups
// gives an empty answer, as does a list that would pass 64 literals.
// No function throws.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kRegexLiteralMinLength = 3;

// The literals, folded and sorted, one of which every match contains;
// empty when none is known. `flags` are RegexCompile's (RegexUnit.h).
std::vector<std::string> RegexRequiredLiterals(std::string_view pattern, std::uint32_t flags);
