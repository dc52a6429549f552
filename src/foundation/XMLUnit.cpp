#include "foundation/XMLUnit.h"

#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <unordered_map>

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Bounds-checked reading over the parser's input: every access is checked
// against the end, so a malformed document can only end the parse early.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  std::size_t Size() const { return text_.size(); }
  // Index of the next `c` at or after `from`; npos when there is none.
  std::size_t Find(char c, std::size_t from) const {
    if (from >= text_.size()) return npos;
    const void* hit = std::memchr(text_.data() + from, c, text_.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data()) : npos;
  }
  // The bytes in [from, to), clamped to the input.
  std::string_view Slice(std::size_t from, std::size_t to) const {
    if (from > text_.size()) from = text_.size();
    if (to > text_.size()) to = text_.size();
    if (to < from) to = from;
    return text_.substr(from, to - from);
  }

 private:
  std::string_view text_;
};

bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == ':' || c == '_';
}

// Names are length-prefixed strings of at most 255 bytes; a longer one is cut
// without splitting a UTF-8 sequence.
std::string_view CutText(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return text.substr(0, n);
}

std::string_view CutName(std::string_view name) { return CutText(name, kXMLMaxNameLength); }

// Attribute values are stored, escaped, in at most 255 bytes. The cut never
// splits a UTF-8 sequence or an entity, so the stored value still decodes to
// a prefix of the text.
std::string_view CutStoredValue(std::string_view value) {
  std::string_view cut = CutText(value, kXMLMaxValueLength);
  if (cut.size() == value.size()) return cut;
  const std::size_t amp = cut.rfind('&');
  if (amp != npos && cut.find(';', amp) == npos) cut = cut.substr(0, amp);
  return cut;
}

// The whole file, or nullopt when it cannot be read (a missing file differs
// from an empty one for the scanner). Texts are UTF-8 throughout: a file in
// another encoding (UTF-16 with its byte-order mark, a single-byte code page)
// is refused with a log line rather than read as garbage or as nothing.
std::optional<std::string> ReadWholeFile(const std::string& fileName) {
  if (FileSizeOf(fileName) < 0) return std::nullopt;
  bool ioError = false;
  std::string bytes = LoadFileToString(fileName, false, &ioError);
  if (ioError) return std::nullopt;
  if (!IsValidUtf8(bytes)) {
    const bool utf16 = bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                                             (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
    WriteLog(LogThreadId(), LogError, "XML", kLogDetail,
             "XML file " + fileName + " not read: " + (utf16 ? "it is UTF-16" : "it is not UTF-8 text"));
    return std::nullopt;
  }
  return bytes;
}

constexpr uint32_t kNoCharacter = 0xFFFFFFFF;

// The code named by the text between "&#" and ";", read like the program's
// numbers: leading blanks, an optional sign, then decimal digits or hex digits
// after "$", "x", "X", "0x" or "0X", up to the first other character. Gives
// kNoCharacter for 0, a negative number, a surrogate or anything past
// U+10FFFF; the value saturates instead of wrapping.
uint32_t ReferenceCode(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  uint32_t value = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    else if (hex && c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    else break;
    value = value * (hex ? 16 : 10) + digit;
    if (value > 0x10FFFF) return kNoCharacter;
  }
  if (value == 0 || negative || (value >= 0xD800 && value <= 0xDFFF)) return kNoCharacter;
  return value;
}

bool EqualsNoCase(std::string_view text, std::size_t at, std::string_view lowerWord) {
  if (text.size() - at < lowerWord.size()) return false;
  for (std::size_t k = 0; k < lowerWord.size(); ++k) {
    if (LowerCase(text[at + k]) != lowerWord[k]) return false;
  }
  return true;
}

// "&quot;", "&apos;", "&lt;" and "&gt;" in any letter case. One pass gives
// the same as replacing each entity in turn: no replacement character can
// take part in another entity.
std::string DecodeNamedEntities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t amp = s.find('&', i);
    if (amp == npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, amp - i));
    if (EqualsNoCase(s, amp + 1, "quot;")) {
      out.push_back('"');
      i = amp + 6;
    } else if (EqualsNoCase(s, amp + 1, "apos;")) {
      out.push_back('\'');
      i = amp + 6;
    } else if (EqualsNoCase(s, amp + 1, "lt;")) {
      out.push_back('<');
      i = amp + 4;
    } else if (EqualsNoCase(s, amp + 1, "gt;")) {
      out.push_back('>');
      i = amp + 4;
    } else {
      out.push_back('&');
      i = amp + 1;
    }
  }
  return out;
}

// Character references, replaced from the end of the text towards its start:
// each "&#" takes the first ";" behind it in the text as it stands then, which
// may be a character an earlier (further right) replacement produced. The
// text right of the scan is kept reversed in `rev` with the places of its
// ";" on a stack, so the nearest ";" is always the top and each byte is
// handled a bounded number of times: linear however many references there are.
std::string DecodeCharacterReferences(const std::string& s) {
  if (s.find("&#") == npos) return s;
  std::string rev;
  rev.reserve(s.size());
  std::vector<std::size_t> semicolons;
  std::string number;
  std::string decoded;
  for (std::size_t i = s.size(); i-- > 0;) {
    const char c = s[i];
    if (c == '&' && !rev.empty() && rev.back() == '#' && !semicolons.empty()) {
      const std::size_t semicolon = semicolons.back();
      semicolons.pop_back();
      number.clear();
      for (std::size_t k = rev.size() - 1; k > semicolon + 1;) number.push_back(rev[--k]);
      rev.resize(semicolon);
      const uint32_t code = ReferenceCode(number);
      if (code == kNoCharacter) continue;  // dropped, so no NUL or broken UTF-8 comes out
      decoded.clear();
      AppendUtf8(decoded, code);
      for (std::size_t k = decoded.size(); k-- > 0;) {
        rev.push_back(decoded[k]);
        if (decoded[k] == ';') semicolons.push_back(rev.size() - 1);
      }
      continue;
    }
    rev.push_back(c);
    if (c == ';') semicolons.push_back(rev.size() - 1);
  }
  return std::string(rev.rbegin(), rev.rend());
}

std::string DecodeAmp(const std::string& s) {
  std::size_t amp = s.find("&amp;");
  if (amp == npos) return s;
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (amp != npos) {
    out.append(s, i, amp - i);
    out.push_back('&');
    i = amp + 5;
    amp = s.find("&amp;", i);
  }
  out.append(s, i, npos);
  return out;
}

// The element name of a start tag "<...>": from its second byte up to (not
// including) its last, cut at the first byte that cannot be part of a name.
std::string_view TagElementName(std::string_view tag) {
  std::size_t end = 1;
  const std::size_t last = tag.size() - 1;
  while (end < last && IsNameChar(tag[end])) ++end;
  return tag.substr(1, end - 1);
}

// Attributes of a start tag in order, in one left-to-right pass (the cost
// grows with the tag's length, however many "=" it holds). A name is a run of
// name characters directly followed by "="; its value is quoted (up to the
// next quote of either kind, so a value quoted with one kind cannot hold the
// other) or unquoted (up to the next blank, or the end of the tag). The
// closing quote ends the attribute, so `b="1"c="2"` gives both b and c. An
// "=" without a name directly before it (`b ="1"`) loses its value as well.
// Each value is decoded and stored escaped again.
void AddTagAttributes(TXMLObject& element, std::string_view tag) {
  std::size_t last = tag.size() - 1;  // the closing ">"
  if (last > 1 && tag[last - 1] == '/') --last;
  std::size_t nameStart = npos;
  std::size_t i = 1;
  while (i < last && IsNameChar(tag[i])) ++i;  // the element's own name
  while (i < last) {
    const char c = tag[i];
    if (IsNameChar(c)) {
      if (nameStart == npos) nameStart = i;
      ++i;
      continue;
    }
    if (c != '=') {
      nameStart = npos;  // blanks and stray bytes between attributes
      ++i;
      continue;
    }
    const std::string_view name =
        nameStart == npos ? std::string_view() : tag.substr(nameStart, i - nameStart);
    nameStart = npos;
    ++i;
    std::size_t valueStart = i;
    std::size_t valueEnd;
    if (i < last && (tag[i] == '"' || tag[i] == '\'')) {
      valueStart = i + 1;
      valueEnd = valueStart;
      while (valueEnd < last && tag[valueEnd] != '"' && tag[valueEnd] != '\'') ++valueEnd;
      i = valueEnd + 1;  // behind the closing quote
    } else {
      valueEnd = valueStart;
      while (valueEnd < last && !IsXmlBlank(tag[valueEnd])) ++valueEnd;
      i = valueEnd;
    }
    if (!name.empty()) element.AddAttribute(name, XMLUnescape(tag.substr(valueStart, valueEnd - valueStart)), true);
  }
}

bool IsElementDelimiter(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>';
}

bool NextTagName(std::string_view text, std::size_t& position, std::string& tagName) {
  const std::size_t from = position == 0 ? 0 : position - 1;
  const std::size_t lt = from < text.size() ? text.find('<', from) : npos;
  if (lt == npos) return false;
  const std::size_t end = text.find_first_of(" />", lt + 1);
  if (end == npos) {
    tagName.assign(text.substr(lt + 1));
    position = text.size() + 1;
  } else {
    tagName.assign(text.substr(lt + 1, end - lt - 1));
    position = end + 2;  // 1-based, behind the delimiter
  }
  return true;
}

bool NextElement(std::string_view text, std::string_view name, std::size_t& position,
                 std::string& value, bool wholeElement, bool decode) {
  value.clear();
  // The search starts after the current position; as 0-based index that is
  // the 1-based position itself.
  std::size_t i = position;
  std::size_t lt;
  for (;;) {
    lt = i < text.size() ? text.find('<', i) : npos;
    if (lt == npos) return false;
    // "<", the name and one delimiter must still fit.
    if (text.size() - lt < name.size() + 2) return false;
    if (text.compare(lt + 1, name.size(), name) == 0 && IsElementDelimiter(text[lt + 1 + name.size()]))
      break;
    i = lt + 1;
  }
  const std::size_t gt = text.find('>', lt + 1 + name.size());
  if (gt == npos) return false;
  position = gt + 1;
  if (text[gt - 1] == '/') {
    if (wholeElement) value.assign(text.substr(lt, gt - lt + 1));
  } else {
    std::string endTag;
    endTag.reserve(name.size() + 3);
    endTag.append("</").append(name).append(">");
    const std::size_t end = text.find(endTag, gt + 1);
    if (end == npos) return false;
    if (wholeElement) value.assign(text.substr(lt, end + endTag.size() - lt));
    else value.assign(text.substr(gt + 1, end - gt - 1));
    position = end + endTag.size();
  }
  if (decode && !value.empty()) value = XMLUnescape(value);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Text helpers

std::string XMLEscape(std::string_view text, bool /*noUTF8*/) {
  std::size_t special = text.find_first_of("&\"'<>");
  if (special == npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 8);
  out.append(text.substr(0, special));
  for (std::size_t i = special; i < text.size(); ++i) {
    switch (text[i]) {
      case '&': out.append("&amp;"); break;
      case '"': out.append("&quot;"); break;
      case '\'': out.append("&apos;"); break;
      case '<': out.append("&lt;"); break;
      case '>': out.append("&gt;"); break;
      default: out.push_back(text[i]);
    }
  }
  return out;
}

std::string XMLDecodeCharacterReferences(const std::string& text) { return DecodeCharacterReferences(text); }

std::string XMLUnescape(std::string_view text, bool /*noUTF8*/) {
  if (text.find('&') == npos) return std::string(text);
  return DecodeAmp(DecodeCharacterReferences(DecodeNamedEntities(text)));
}

std::string BoolToText(bool value) { return value ? "1" : "0"; }

bool TextToBool(std::string_view text) {
  return text == "1" || (text.size() == 4 && EqualsNoCase(text, 0, "true"));
}

std::string IntToTextOrEmpty(int32_t value) { return value == 0 ? std::string() : std::to_string(value); }

// ---------------------------------------------------------------------------
// The element tree

namespace {
thread_local std::size_t attributeNamesCompared = 0;

struct TransparentHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};
}  // namespace

std::size_t XMLAttributeNamesCompared() { return attributeNamesCompared; }

struct TXMLAttributeIndex {
  std::unordered_map<std::string, std::size_t, TransparentHash, std::equal_to<>> FirstOf;
};

TXMLObject::TXMLObject() = default;
TXMLObject::~TXMLObject() = default;

void TXMLObject::Clear() {
  attributeIndex_.reset();
  attributes_.clear();
  children_.clear();
  text_.clear();
  name_.clear();
}

void TXMLObject::AddAttribute(std::string_view name, std::string_view value, bool escape) {
  if (value.empty()) return;
  TXMLAttribute attribute;
  attribute.Name.assign(CutName(name));
  attribute.Value.assign(CutStoredValue(escape ? XMLEscape(value) : std::string(value)));
  attributes_.push_back(std::move(attribute));
  if (attributeIndex_) {
    attributeIndex_->FirstOf.emplace(attributes_.back().Name, attributes_.size() - 1);  // keeps the first
  } else if (attributes_.size() >= kXMLAttributeIndexFrom) {
    attributeIndex_ = std::make_unique<TXMLAttributeIndex>();
    attributeIndex_->FirstOf.reserve(attributes_.size() * 2);
    for (std::size_t i = 0; i < attributes_.size(); ++i) attributeIndex_->FirstOf.emplace(attributes_[i].Name, i);
  }
}

TXMLObject* TXMLObject::AddChild(std::string_view name, std::string_view text, bool escape) {
  auto child = std::make_unique<TXMLObject>();
  child->name_.assign(CutName(name));
  if (!text.empty()) child->SetText(text, escape);
  children_.push_back(std::move(child));
  return children_.back().get();
}

void TXMLObject::AddChildren(std::string_view name, std::string_view text, bool escape) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(";;", start);
    if (end == npos) end = text.size();
    const std::string item = Trim(text.substr(start, end - start));
    if (!item.empty()) AddChild(name, item, escape);
    start = end + 2;
  }
}

void TXMLObject::SetText(std::string_view text, bool escape) {
  if (escape) text_ = XMLEscape(text);
  else text_.assign(text);
}

std::string TXMLObject::GetText(bool decode) const { return decode ? XMLUnescape(text_) : text_; }

std::string TXMLObject::GetAttribute(std::string_view name, bool decode) const {
  const TXMLAttribute* found = nullptr;
  if (attributeIndex_) {
    const auto it = attributeIndex_->FirstOf.find(name);
    ++attributeNamesCompared;
    if (it != attributeIndex_->FirstOf.end()) found = &attributes_[it->second];
  } else {
    for (const TXMLAttribute& attribute : attributes_) {
      ++attributeNamesCompared;
      if (attribute.Name == name) {
        found = &attribute;
        break;
      }
    }
  }
  if (!found) return std::string();
  return decode ? XMLUnescape(found->Value) : found->Value;
}

TXMLObject* TXMLObject::FindChild(std::string_view name) const {
  for (const auto& child : children_) {
    if (child->name_ == name) return child.get();
  }
  return nullptr;
}

std::string TXMLObject::GetChildText(std::string_view name) const {
  const TXMLObject* child = FindChild(name);
  return child ? child->GetText(true) : std::string();
}

std::string TXMLObject::GetChildText(const TXMLObject* element, std::string_view name) {
  return element ? element->GetChildText(name) : std::string();
}

TXMLObject* TXMLObject::SetChildText(std::string_view name, std::string_view text) {
  TXMLObject* child = FindChild(name);
  if (!child) child = AddChild(name);
  child->SetText(text, true);
  return child;
}

TXMLObject* TXMLObject::AddChildIfText(std::string_view name, std::string_view text) {
  if (text.empty()) return nullptr;
  return AddChild(name, text, true);
}

// The exact length AppendXML writes, so that a large document is written
// into one allocation instead of a string that grows and copies itself.
std::size_t TXMLObject::XMLSize(bool lineBreaks) const {
  std::size_t size = text_.size();
  for (const auto& child : children_) size += child->XMLSize(lineBreaks);
  if (name_.empty()) return size;
  size += 1 + (closingStyle_ == kClosingTag ? 1 : 0) + name_.size();
  for (const TXMLAttribute& attribute : attributes_) size += attribute.Name.size() + attribute.Value.size() + 4;
  if (!children_.empty() || !text_.empty()) size += 1 + 2 + name_.size() + 1;
  else size += closingStyle_ == kSelfClosed ? 2 : 1;
  if (lineBreaks) size += 2;
  return size;
}

void TXMLObject::AppendXML(std::string& out, bool lineBreaks) const {
  if (name_.empty()) {
    out.append(text_);
    for (const auto& child : children_) child->AppendXML(out, lineBreaks);
    return;
  }
  out.push_back('<');
  if (closingStyle_ == kClosingTag) out.push_back('/');
  out.append(name_);
  for (const TXMLAttribute& attribute : attributes_) {
    out.push_back(' ');
    out.append(attribute.Name);
    out.append("=\"");
    out.append(attribute.Value);
    out.push_back('"');
  }
  if (!children_.empty() || !text_.empty()) {
    out.push_back('>');
    out.append(text_);
    for (const auto& child : children_) child->AppendXML(out, lineBreaks);
    out.append("</");
    out.append(name_);
    out.push_back('>');
  } else {
    out.append(closingStyle_ == kSelfClosed ? "/>" : ">");
  }
  if (lineBreaks) out.append("\r\n");
}

std::string TXMLObject::SaveToString(bool lineBreaks, bool declaration) const {
  static constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  const std::size_t size = (declaration ? kDeclaration.size() : 0) + XMLSize(lineBreaks);
  std::string out;
  out.reserve(size);
  if (declaration) out.append(kDeclaration);
  AppendXML(out, lineBreaks);
  assert(out.size() == size);
  return out;
}

bool TXMLObject::LoadFromString(std::string_view text) {
  const Cursor cursor(text);
  // The open elements below the receiver; the back is the current one. An
  // explicit stack instead of recursion keeps deep input off the call stack.
  std::vector<TXMLObject*> open;
  TXMLObject* current = this;
  std::size_t textStart = 0;  // where pending character data begins
  std::size_t pos = 0;
  bool withinLimits = true;
  bool receiverClosed = false;

  // Character data beside child elements (indentation, line breaks) is not
  // kept, so an element ends up with text or children, never both.
  const auto finish = [](TXMLObject* element) {
    if (!element->children_.empty()) element->text_.clear();
  };

  for (;;) {
    const std::size_t lt = cursor.Find('<', pos);
    if (lt == npos) break;
    if (lt > textStart && current->children_.empty()) current->text_.append(cursor.Slice(textStart, lt));
    const std::size_t gt = cursor.Find('>', lt + 1);
    if (gt == npos) break;  // a tag without its ">": the rest is ignored
    const std::string_view tag = cursor.Slice(lt, gt + 1);
    pos = gt + 1;
    textStart = pos;
    if (tag[1] == '/') {
      // Any closing tag ends the current element, whatever its name.
      finish(current);
      if (open.empty()) {
        receiverClosed = true;
        break;
      }
      current = open.back();
      open.pop_back();
      continue;
    }
    const std::string_view name = TagElementName(tag);
    if (name.empty()) continue;  // declaration, comment, DOCTYPE, CDATA
    if (open.size() >= static_cast<std::size_t>(kXMLMaxDepth)) {
      withinLimits = false;
      break;
    }
    TXMLObject* child = current->AddChild(name);
    AddTagAttributes(*child, tag);
    const bool selfClosed = tag[tag.size() - 2] == '/';
    if (!selfClosed) {
      open.push_back(current);
      current = child;
    }
  }
  if (!receiverClosed) {
    finish(current);
    for (auto it = open.rbegin(); it != open.rend(); ++it) finish(*it);
  }
  return withinLimits;
}

bool TXMLObject::SaveToFile(const std::string& fileName, bool lineBreaks) const {
  const std::string text = SaveToString(lineBreaks, false);
  if (text.empty()) return false;
  return SaveStringToFile(text, fileName);
}

bool TXMLObject::LoadFromFile(const std::string& fileName) {
  const std::optional<std::string> text = ReadWholeFile(fileName);
  if (!text || text->empty()) return false;
  return LoadFromString(*text);
}

// ---------------------------------------------------------------------------
// The scanner

bool XMLLoadFile(TXMLType& xml, const std::string& fileName) {
  xml = TXMLType();
  if (fileName.empty()) return false;
  std::optional<std::string> text = ReadWholeFile(fileName);
  if (!text) return false;
  xml.Text = std::move(*text);
  return true;
}

bool XMLLoadText(TXMLType& xml, std::string_view text, std::string_view elementName) {
  xml.Text.assign(text);
  xml.Name.assign(elementName);
  xml.Position = 0;
  return true;
}

void XMLSelectElement(TXMLType& xml, std::string_view elementName) {
  xml.Name.assign(elementName);
  xml.Position = 0;
}

bool XMLFirstTagName(TXMLType& xml, std::string& tagName) {
  xml.Position = 0;
  xml.Name.clear();
  return XMLNextTagName(xml, tagName);
}

bool XMLNextTagName(TXMLType& xml, std::string& tagName) {
  return NextTagName(xml.Text, xml.Position, tagName);
}

bool XMLFindElement(TXMLType& xml, std::string_view elementName, std::string& value, bool wholeElement,
                    bool decode) {
  XMLSelectElement(xml, elementName);
  return XMLNextElement(xml, value, wholeElement, decode);
}

bool XMLNextElement(TXMLType& xml, std::string& value, bool wholeElement, bool decode) {
  return NextElement(xml.Text, xml.Name, xml.Position, value, wholeElement, decode);
}

void XMLFree(TXMLType& xml) {
  xml.Text.clear();
  xml.Name.clear();
}

std::string GetXMLValue(std::string_view text, std::string_view elementName, bool wholeElement,
                        bool decode) {
  std::size_t position = 0;
  std::string value;
  NextElement(text, elementName, position, value, wholeElement, decode);
  return value;
}

std::string GetXMLValueList(std::string_view text, std::string_view elementName, bool wholeElement,
                            bool dropLastSeparator, bool decode) {
  std::size_t position = 0;
  std::string value;
  std::string list;
  while (NextElement(text, elementName, position, value, wholeElement, decode)) {
    list.append(value);
    list.append(";;");
  }
  if (dropLastSeparator && list.size() >= 2) list.resize(list.size() - 2);
  return list;
}

std::string XMLMakeElement(std::string_view name, std::string_view value, bool escape, bool keepEmpty) {
  if (value.empty() && !keepEmpty) return std::string();
  std::string out;
  out.append("<").append(name).append(">");
  if (escape) out.append(XMLEscape(value));
  else out.append(value);
  out.append("</").append(name).append(">\r\n");
  return out;
}

std::string GetTagAttribute(std::string_view tag, std::string_view name) {
  const std::size_t firstGt = tag.find('>');
  const std::string_view head = tag.substr(0, firstGt);
  std::string needle;
  needle.reserve(name.size() + 2);
  needle.append(" ").append(name).append("=");
  const std::size_t at = head.find(needle);
  if (at == npos) return std::string();
  const std::size_t start = at + needle.size();
  if (start >= tag.size()) return std::string();
  std::string_view raw;
  if (tag[start] == '"' || tag[start] == '\'') {
    std::size_t end = tag.find_first_of("\"'", start + 1);
    if (end == npos) end = firstGt == npos ? tag.size() : firstGt;
    raw = tag.substr(start + 1, end - start - 1);
  } else {
    // Unquoted: up to the next blank or the end of the tag ("/>" or ">").
    std::size_t end = tag.find_first_of(" >", start);
    if (end == npos) end = tag.size();
    if (end > start && end < tag.size() && tag[end] == '>' && tag[end - 1] == '/') --end;
    raw = tag.substr(start, end - start);
  }
  return XMLUnescape(raw);
}
