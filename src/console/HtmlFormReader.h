#pragma once
// A small reader of the forms of an HTML page: what the wizard window needs
// to show a page's fields as controls of its own and to hand their values to
// the next step. It is no browser: it builds no document, runs no script and
// fetches nothing.
//
// ReadHtmlForms gives, in document order, every <form> and in each its
// elements: <input> of every type, <select> with its <option>s, <textarea>
// and <button>, with their name, value and state as the page set them;
// "label" is the text of a <label> for the element (by "for" = "id", or
// wrapped around it), else its "placeholder"; FormElementValue gives the
// value the wizard carries to the next step. A <form> inside an open form is
// ignored (its elements join the open one, as a browser does); elements
// outside every form belong to no form and are not read. Attribute names and
// element names are compared without letter case; entity references in
// attribute values and in textarea and option texts are decoded (the named
// ones amp, lt, gt, quot, apos, nbsp, and character references to UTF-8).
//
// Limits, each a degradation, never a failure: input beyond kHtmlMaxInput
// bytes is not read; at most kHtmlMaxForms forms, kHtmlMaxElements elements
// in all and kHtmlMaxOptions options per list are kept (the rest are
// skipped); names and values of attributes are cut at kHtmlMaxAttribute
// bytes; textarea and option texts at kHtmlMaxText. Text inside <script>,
// <style> and comments is skipped. NUL and 8-bit bytes are ordinary data.
// Nothing recurses over the input.
//
// PageText gives the page's HTML with every form control removed, for the
// read-only view above the controls (the controls themselves show below).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kHtmlMaxInput = 4u << 20;
inline constexpr std::size_t kHtmlMaxForms = 64;
inline constexpr std::size_t kHtmlMaxElements = 1024;
inline constexpr std::size_t kHtmlMaxOptions = 1024;
inline constexpr std::size_t kHtmlMaxAttribute = 4096;
inline constexpr std::size_t kHtmlMaxText = 65536;

enum class THtmlFieldKind { Text, Password, Hidden, CheckBox, Radio, Select, TextArea, Button, Other };

struct THtmlOption {
  std::string Value;
  std::string Text;
  bool Selected = false;
};

struct THtmlFormElement {
  THtmlFieldKind Kind = THtmlFieldKind::Text;
  std::string Type;  // the "type" attribute in lower case ("select", "textarea", "button" for those)
  std::string Name;
  std::string Id;
  std::string Value;  // "value" attribute; the text of a textarea
  std::string Label;
  bool Checked = false;
  bool Multiple = false;
  bool Disabled = false;
  std::vector<THtmlOption> Options;
};

struct THtmlForm {
  std::string Name;
  std::vector<THtmlFormElement> Elements;
};

std::vector<THtmlForm> ReadHtmlForms(std::string_view html);

// The value carried on: "1" or "0" for a check box, the value of a checked
// radio button and "" for an unchecked one, the first selected option's
// value (its text when it has no "value"; the first option when none is
// selected and the list is not multiple) for a list, the value otherwise.
std::string FormElementValue(const THtmlFormElement& element);

// Whether the wizard window shows a control for the element (buttons and
// hidden fields have none).
bool FormElementEditable(const THtmlFormElement& element);

std::string PageText(std::string_view html);

// Decodes the entity references of an HTML text (see above).
std::string DecodeHtmlEntities(std::string_view text);
