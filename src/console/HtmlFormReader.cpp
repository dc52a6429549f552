/*
 * Reads the forms of an HTML page in one forward scan with no document tree. Read splits text from
 * tags, tracks the open form, list, option and label, gathers each form's elements, and records
 * the byte spans of control markup. ReadHtmlForms keeps only the forms; PageText keeps only the
 * spans and returns the page with them cut out. The input is cut to kHtmlMaxInput bytes, and
 * forms, elements, options, attributes and texts are capped, so the work and the result stay
 * bounded for any input.
 */
#include "console/HtmlFormReader.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>

#include "foundation/StringUnit.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Text runs are collapsed to single blanks and trimmed, as a page shows them.
std::string Collapse(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (IsSpace(c)) {
      // A blank is noted only once something was written, and written only before the next
      // non-space, so "  a \n  b  " gives "a b".
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

void CutAt(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  // The first dropped byte is checked: while it is a UTF-8 continuation byte (10xxxxxx) the cut
  // moves back, so no character is split. "ab", then the two bytes of "é", then "!", cut at 3
  // gives "ab".
  std::size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text.resize(n);
}

struct TTag {
  std::string Name;  // lower case
  bool End = false;
  std::map<std::string, std::string> Attributes;  // lower-case names, decoded values
  std::size_t Begin = 0, Finish = 0;               // byte span of the tag

  // Get gives "" both for an absent attribute and for an empty one; Has tells them apart, which
  // bare attributes such as "checked" need.
  std::string Get(const std::string& name) const {
    auto it = Attributes.find(name);
    return it == Attributes.end() ? std::string() : it->second;
  }
  bool Has(const std::string& name) const { return Attributes.count(name) != 0; }
};

// Reads a tag at `at` (pointing at "<"); nullopt when no tag starts there.
std::optional<TTag> ReadTag(std::string_view html, std::size_t& at) {
  // `at` moves past the tag only when one is read; a tag whose ">" never comes runs to the end of
  // the input.
  std::size_t p = at + 1;
  TTag tag;
  tag.Begin = at;
  if (p < html.size() && html[p] == '/') {
    tag.End = true;
    ++p;
  }
  if (p >= html.size() || !IsAlpha(html[p])) return std::nullopt;
  const std::size_t nameStart = p;
  while (p < html.size() && !IsSpace(html[p]) && html[p] != '>' && html[p] != '/') ++p;
  tag.Name = LowerCase(html.substr(nameStart, std::min<std::size_t>(p - nameStart, 64)));
  for (;;) {
    while (p < html.size() && (IsSpace(html[p]) || html[p] == '/')) ++p;
    if (p >= html.size()) break;
    if (html[p] == '>') {
      ++p;
      break;
    }
    const std::size_t an = p;
    while (p < html.size() && !IsSpace(html[p]) && html[p] != '>' && html[p] != '=' && html[p] != '/') ++p;
    if (p == an) {  // a stray "=" or the like
      ++p;
      continue;
    }
    std::string name = LowerCase(html.substr(an, std::min(p - an, kHtmlMaxAttribute)));
    std::string value;
    std::size_t q = p;
    while (q < html.size() && IsSpace(html[q])) ++q;
    if (q < html.size() && html[q] == '=') {
      ++q;
      while (q < html.size() && IsSpace(html[q])) ++q;
      std::size_t vs = q, ve = q;
      // A quoted value runs to the same quote or, when none follows, to the end of the input; an
      // unquoted one stops at a blank or ">". An attribute with no "=" keeps an empty value.
      if (q < html.size() && (html[q] == '"' || html[q] == '\'')) {
        const char quote = html[q];
        vs = q + 1;
        ve = html.find(quote, vs);
        if (ve == std::string_view::npos) ve = html.size();
        q = std::min(ve + 1, html.size());
      } else {
        while (q < html.size() && !IsSpace(html[q]) && html[q] != '>') ++q;
        ve = q;
      }
      value = DecodeHtmlEntities(html.substr(vs, std::min(ve - vs, kHtmlMaxAttribute)));
      CutAt(value, kHtmlMaxAttribute);
      p = q;
    }
    // Past 256 attributes the rest are read past but dropped; emplace keeps the first of two
    // attributes with the same name.
    if (tag.Attributes.size() < 256) tag.Attributes.emplace(std::move(name), std::move(value));
  }
  tag.Finish = p;
  at = p;
  return tag;
}

// The end of the raw text of `name` from `from`: the position of its "</name".
std::size_t RawTextEnd(std::string_view html, std::size_t from, std::string_view name) {
  // The match ignores letter case, so "</SCRIPT>" ends a script; with no end tag the raw text runs
  // to the end of the input.
  for (std::size_t p = html.find("</", from); p != std::string_view::npos; p = html.find("</", p + 2)) {
    if (p + 2 + name.size() > html.size()) break;
    if (LowerCase(html.substr(p + 2, name.size())) == name) return p;
  }
  return html.size();
}

struct TReading {
  std::vector<THtmlForm> Forms;
  std::vector<std::pair<std::size_t, std::size_t>> Controls;  // spans PageText drops
};

TReading Read(std::string_view html) {
  if (html.size() > kHtmlMaxInput) html = html.substr(0, kHtmlMaxInput);
  TReading r;
  std::size_t elements = 0;
  THtmlForm* form = nullptr;  // the open form
  // The open list and its open option, as indexes: an element added inside
  // the list (an <input> before </select>) grows the form's elements and
  // moves them, so a pointer would go stale.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t select = kNone;  // in form->Elements
  std::size_t selectBegin = 0;
  std::size_t option = kNone;  // in the open list's Options
  bool optionHasValue = false;
  std::string optionText;
  bool formsFull = false;
  // An open <label>: its "for" target, its text and the elements inside it.
  bool labelOpen = false;
  std::string labelFor, labelText;
  std::vector<std::pair<std::size_t, std::size_t>> labelled;  // (form, element) inside the label
  std::map<std::string, std::string> labelsById;

  const auto openSelect = [&]() -> THtmlFormElement* {
    return form && select < form->Elements.size() ? &form->Elements[select] : nullptr;
  };
  const auto closeOption = [&] {
    THtmlFormElement* list = openSelect();
    if (option == kNone || !list || option >= list->Options.size()) {
      option = kNone;
      optionText.clear();
      return;
    }
    THtmlOption& opened = list->Options[option];
    // The text becomes the value only when the tag had no value attribute at all: <option> Red
    // </option> gives "Red" for both, while <option value="">Red gives an empty value.
    opened.Text = Collapse(optionText);
    CutAt(opened.Text, kHtmlMaxText);
    if (!optionHasValue) opened.Value = opened.Text;
    option = kNone;
    optionText.clear();
  };
  const auto closeSelect = [&](std::size_t end) {
    closeOption();
    // The list's span runs from its start tag to whatever closed it: a </select>, another
    // <select>, a </form> or the end of the input.
    if (select != kNone) r.Controls.emplace_back(selectBegin, end);
    select = kNone;
  };
  const auto closeLabel = [&] {
    if (!labelOpen) return;
    std::string text = Collapse(labelText);
    CutAt(text, kHtmlMaxAttribute);
    // A label with "for" is kept by that id and applied after the scan, and the first label for an
    // id wins. A wrapping label fills only elements still without a label, so a placeholder stays.
    if (!labelFor.empty()) {
      labelsById.emplace(labelFor, text);
    } else {
      for (auto [f, e] : labelled) {
        THtmlFormElement& element = r.Forms[f].Elements[e];
        if (element.Label.empty()) element.Label = text;
      }
    }
    labelOpen = false;
    labelled.clear();
    labelText.clear();
  };
  const auto addElement = [&](const TTag& tag, THtmlFieldKind kind, std::string type) -> THtmlFormElement* {
    // The element count covers all forms, so kHtmlMaxElements bounds the whole page; outside a
    // form nothing is made and null comes back.
    if (!form || elements >= kHtmlMaxElements) return nullptr;
    ++elements;
    THtmlFormElement& e = form->Elements.emplace_back();
    e.Kind = kind;
    e.Type = std::move(type);
    e.Name = tag.Get("name");
    e.Id = tag.Get("id");
    e.Value = tag.Get("value");
    e.Label = tag.Get("placeholder");
    e.Checked = tag.Has("checked");
    e.Multiple = tag.Has("multiple");
    e.Disabled = tag.Has("disabled");
    // Indexes are kept rather than pointers; the open form is always the last one in Forms.
    if (labelOpen) labelled.emplace_back(r.Forms.size() - 1, form->Elements.size() - 1);
    return &e;
  };

  std::size_t at = 0;
  while (at < html.size()) {
    const std::size_t lt = html.find('<', at);
    const std::size_t textEnd = lt == std::string_view::npos ? html.size() : lt;
    if (textEnd > at) {
      const std::string_view text = html.substr(at, textEnd - at);
      // Text goes, decoded, to the open option and the open label until each reaches its cap; the
      // last chunk may pass the cap and is cut when the option or label closes.
      if (option != kNone && optionText.size() < kHtmlMaxText) optionText += DecodeHtmlEntities(text);
      if (labelOpen && labelText.size() < kHtmlMaxAttribute) labelText += DecodeHtmlEntities(text);
    }
    if (lt == std::string_view::npos) break;
    at = lt;
    if (html.substr(at, 4) == "<!--") {
      const std::size_t end = html.find("-->", at + 4);
      at = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    // Declarations and processing instructions such as "<!DOCTYPE" and "<?xml" are skipped to
    // their first ">".
    if (at + 1 < html.size() && (html[at + 1] == '!' || html[at + 1] == '?')) {
      const std::size_t end = html.find('>', at);
      at = end == std::string_view::npos ? html.size() : end + 1;
      continue;
    }
    std::optional<TTag> read = ReadTag(html, at);
    if (!read) {
      ++at;  // a "<" that starts no tag is text
      continue;
    }
    const TTag& tag = *read;
    const std::string& n = tag.Name;
    // The content of these four is not read as markup: `at` is already past the start tag, and the
    // scan jumps past the matching end tag. Only scripts and text areas are cut from the page
    // text; title and style content stays.
    if (!tag.End && (n == "script" || n == "style" || n == "textarea" || n == "title")) {
      const std::size_t end = RawTextEnd(html, at, n);
      std::size_t after = html.find('>', end);
      after = after == std::string_view::npos ? html.size() : after + 1;
      if (n == "textarea") {
        if (THtmlFormElement* e = addElement(tag, THtmlFieldKind::TextArea, "textarea")) {
          std::string_view body = html.substr(at, end - at);
          // A newline straight after the start tag is not part of the value.
          if (!body.empty() && body[0] == '\r') body.remove_prefix(1);
          if (!body.empty() && body[0] == '\n') body.remove_prefix(1);
          e->Value = DecodeHtmlEntities(body.substr(0, kHtmlMaxText));
          CutAt(e->Value, kHtmlMaxText);
        }
        // The span is cut even when no element was made, outside a form or past the cap.
        r.Controls.emplace_back(tag.Begin, after);
      } else if (n == "script") {
        r.Controls.emplace_back(tag.Begin, after);
      }
      at = after;
      continue;
    }
    if (n == "form") {
      if (tag.End) {
        // An end tag closes any open list but leaves a label open. A <form> inside an open form is
        // ignored, and once kHtmlMaxForms forms exist every later one is ignored too.
        closeSelect(tag.Begin);
        form = nullptr;
      } else if (!form && !formsFull) {
        if (r.Forms.size() >= kHtmlMaxForms) {
          formsFull = true;
        } else {
          closeLabel();
          // A form is added only while none is open, so Forms never grows while `form` points into
          // it.
          form = &r.Forms.emplace_back();
          form->Name = tag.Get("name");
        }
      }
    } else if (n == "label") {
      closeLabel();
      if (!tag.End) {
        labelOpen = true;
        labelFor = tag.Get("for");
      }
    } else if (n == "input" && !tag.End) {
      const std::string type = LowerCase(tag.Get("type"));
      // Types not listed, such as "email", stay Text in kind but keep their own type string; an
      // empty type reads as "text".
      THtmlFieldKind kind = THtmlFieldKind::Text;
      if (type == "password") kind = THtmlFieldKind::Password;
      else if (type == "hidden") kind = THtmlFieldKind::Hidden;
      else if (type == "checkbox") kind = THtmlFieldKind::CheckBox;
      else if (type == "radio") kind = THtmlFieldKind::Radio;
      else if (type == "submit" || type == "reset" || type == "button" || type == "image") kind = THtmlFieldKind::Button;
      else if (type == "file") kind = THtmlFieldKind::Other;
      THtmlFormElement* e = addElement(tag, kind, type.empty() ? "text" : type);
      // A check box without a value attribute has the value "on".
      if (e && (kind == THtmlFieldKind::CheckBox || kind == THtmlFieldKind::Radio) && !tag.Has("value")) e->Value = "on";
      r.Controls.emplace_back(tag.Begin, tag.Finish);
    } else if (n == "button") {
      if (!tag.End) {
        addElement(tag, THtmlFieldKind::Button, "button");
        // Everything up to </button> is skipped, so its caption and any tags inside it are not
        // read, and the whole button is cut from the page text.
        const std::size_t end = RawTextEnd(html, at, "button");
        std::size_t after = html.find('>', end);
        after = after == std::string_view::npos ? html.size() : after + 1;
        r.Controls.emplace_back(tag.Begin, after);
        at = after;
      }
    } else if (n == "select") {
      closeSelect(tag.Begin);
      if (!tag.End) {
        if (addElement(tag, THtmlFieldKind::Select, "select")) select = form->Elements.size() - 1;
        selectBegin = tag.Begin;
        // Nothing of a list outside a form shows either.
        if (select == kNone) r.Controls.emplace_back(tag.Begin, tag.Finish);
      } else {
        r.Controls.emplace_back(tag.Begin, tag.Finish);
      }
    } else if (n == "option") {
      closeOption();
      THtmlFormElement* list = openSelect();
      // An option is made only inside an open list, up to kHtmlMaxOptions. Each new <option> or
      // </option> closes the previous one, so options need no end tags.
      if (!tag.End && list && list->Options.size() < kHtmlMaxOptions) {
        THtmlOption& opened = list->Options.emplace_back();
        option = list->Options.size() - 1;
        optionHasValue = tag.Has("value");
        opened.Value = tag.Get("value");
        opened.Selected = tag.Has("selected");
      }
    } else if (n == "optgroup") {
      closeOption();
    }
  }
  closeSelect(html.size());
  closeLabel();
  // Id labels are applied last, so a label may come before or after its element, and they replace
  // both placeholder and wrapping-label text.
  for (THtmlForm& f : r.Forms)
    for (THtmlFormElement& e : f.Elements) {
      if (e.Id.empty()) continue;
      auto it = labelsById.find(e.Id);
      if (it != labelsById.end()) e.Label = it->second;
    }
  return r;
}

}  // namespace

std::string DecodeHtmlEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const std::size_t semi = text.find(';', i + 1);
    // A "&" with no ";" within the next 12 bytes is kept as a literal "&", and the rest is read on
    // as text; an unknown name is treated the same way below.
    if (semi == std::string_view::npos || semi - i > 12) {
      out += '&';
      continue;
    }
    const std::string_view ref = text.substr(i + 1, semi - i - 1);
    if (!ref.empty() && ref[0] == '#') {
      std::uint32_t code = 0;
      bool hex = ref.size() > 1 && (ref[1] == 'x' || ref[1] == 'X');
      std::size_t k = hex ? 2 : 1;
      bool digits = k < ref.size();
      // The code is clamped at 0x110000, so a long digit run cannot overflow and counts as no
      // character. "&#65;" and "&#x41;" give "A", while "&#;" and "&#x;" have no digits and stay
      // literal.
      for (; k < ref.size() && digits; ++k) {
        const char c = ref[k];
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (hex && LowerCase(c) >= 'a' && LowerCase(c) <= 'f') v = LowerCase(c) - 'a' + 10;
        if (v < 0) digits = false;
        else code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + static_cast<std::uint32_t>(v), 0x110000);
      }
      if (!digits) {
        out += '&';
        continue;
      }
      // A reference to no character (NUL, a surrogate, past U+10FFFF) is dropped.
      if (code != 0 && code < 0x110000 && !(code >= 0xD800 && code <= 0xDFFF)) AppendUtf8(out, code);
      i = semi;
      continue;
    }
    static const std::pair<std::string_view, std::string_view> kNamed[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
    bool found = false;
    for (const auto& [name, value] : kNamed) {
      // Names match in any letter case, so "&AMP;" decodes too.
      if (LowerCase(ref) == name) {
        out += value;
        i = semi;
        found = true;
        break;
      }
    }
    if (!found) out += '&';
  }
  return out;
}

std::vector<THtmlForm> ReadHtmlForms(std::string_view html) { return Read(html).Forms; }

std::string FormElementValue(const THtmlFormElement& element) {
  // A check box gives "1" or "0", never its value; a radio gives its value only when checked.
  switch (element.Kind) {
    case THtmlFieldKind::CheckBox:
      return element.Checked ? "1" : "0";
    case THtmlFieldKind::Radio:
      return element.Checked ? element.Value : std::string();
    case THtmlFieldKind::Select: {
      // The first selected option wins, even in a multiple list. With none selected, a single list
      // falls back on its first option, and a multiple list gives "".
      for (const THtmlOption& o : element.Options)
        if (o.Selected) return o.Value;
      if (!element.Multiple && !element.Options.empty()) return element.Options.front().Value;
      return {};
    }
    default:
      return element.Value;
  }
}

bool FormElementEditable(const THtmlFormElement& element) {
  // Hidden fields, buttons and Other (file inputs) are not editable; every other kind is.
  switch (element.Kind) {
    case THtmlFieldKind::Hidden:
    case THtmlFieldKind::Button:
    case THtmlFieldKind::Other:
      return false;
    default:
      return true;
  }
}

std::string PageText(std::string_view html) {
  // Read cuts the input the same way, so the spans index this view and the slices below stay in
  // range.
  if (html.size() > kHtmlMaxInput) html = html.substr(0, kHtmlMaxInput);
  TReading r = Read(html);
  // Once sorted by start, spans may overlap or nest, as a list and its </select> tag do. Taking
  // the furthest end skips each covered byte once: spans (10,30), (20,25) and (40,50) over 60
  // bytes keep 0-10, 30-40 and 50-60. Markup other than controls stays in the result.
  std::sort(r.Controls.begin(), r.Controls.end());
  std::string out;
  std::size_t at = 0;
  for (auto [begin, end] : r.Controls) {
    if (begin > at) out.append(html.substr(at, begin - at));
    at = std::max(at, end);
  }
  if (at < html.size()) out.append(html.substr(at));
  return out;
}
