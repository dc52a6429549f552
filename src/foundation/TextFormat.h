#pragma once
// The formatter for texts that users, language files or the server's text
// files can replace.
//
// FormatText(pattern, {args...}) copies the pattern and substitutes exactly
// three sequences:
//   %s  the next argument
//   %d  the next argument (an integer argument is written in decimal; a text
//       argument is inserted as it is)
//   %%  a single "%"
// Every other "%" sequence ("%n", "%x", "%5d", "%999s", a lone "%" at the
// end) is copied literally and consumes no argument. A %s or %d without an
// argument left gives an empty text; surplus arguments are ignored. The
// pattern is never handed to a printf-style function, so a replaced text
// cannot read or write memory through its format sequences.
//
// Arguments are copied into the FormatArg values; the result is a new string
// owned by the caller. No state, safe from any thread.
#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

class FormatArg {
 public:
  FormatArg(std::string_view text) : text_(text) {}
  FormatArg(const std::string& text) : text_(text) {}
  FormatArg(const char* text) : text_(text ? text : "") {}

  // Integers of any width; bool and the character types are left out so that
  // a stray 'x' or true is a compile error instead of a number in the text.
  template <std::integral T>
    requires(!std::same_as<std::remove_cv_t<T>, bool> && !std::same_as<std::remove_cv_t<T>, char> &&
             !std::same_as<std::remove_cv_t<T>, wchar_t> && !std::same_as<std::remove_cv_t<T>, char8_t> &&
             !std::same_as<std::remove_cv_t<T>, char16_t> && !std::same_as<std::remove_cv_t<T>, char32_t>)
  FormatArg(T value) : text_(std::to_string(value)) {}

  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

std::string FormatText(std::string_view pattern, std::initializer_list<FormatArg> args);
