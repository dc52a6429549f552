#pragma once
// The program's own small XML layer: an element tree (TXMLObject) with a
// lenient parser and a writer for whole files, and a forward-only scanner
// (TXMLType) that finds elements by name in a text.
//
// Stored form. Element text and attribute values are kept as they appear in
// XML: entities stay encoded until a caller asks for a value with the decode
// flag (GetText(true), GetAttribute(name, true), GetChildText). Writers escape
// on the way in (SetText(text, true), AddChildIfText, SetChildText). There are
// no namespaces, DTDs, CDATA sections, mixed content or validation.
//
// Parser limits and byte handling (LoadFromString, LoadFromFile):
// - Elements nest at most kXMLMaxDepth (256) levels below the receiver. A
//   deeper element stops the parse: what was built before it stays and the
//   call returns false. Nothing recurses over the input, so no document can
//   exhaust the stack.
// - Element and attribute names keep at most 255 bytes, and so do attribute
//   values in their stored (escaped) form: a longer value is cut before a
//   UTF-8 sequence or an entity it would split. Element text has no length
//   limit beyond memory. Attributes are read in one pass over the tag.
// - Malformed input never fails the parse: a "<" without a ">" ends it, a
//   closing tag ends the current element whatever name it carries, and a tag
//   whose name is empty (declaration, comment, DOCTYPE, CDATA) is skipped up
//   to its first ">". The parser reads through a bounds-checked cursor.
// - NUL bytes and bytes of 128 and above are ordinary data: they are kept in
//   text and attribute values exactly as read and never end the input. Texts
//   given as strings are UTF-8 and are not validated; a file is (below). Names keep only ASCII letters, digits,
//   "-", ".", ":" and "_".
// - Decoding (XMLUnescape) turns no character reference into a NUL or into
//   broken UTF-8: a reference to code 0, to a negative code, to a surrogate
//   or past U+10FFFF is dropped. Other references become their character in
//   UTF-8.
//
// Ownership: a TXMLObject owns its children (std::unique_ptr); Clear and the
// destructor free the subtree. Callers own the roots they create. Pointers
// returned by AddChild, FindChild and SetChildText stay owned by the parent.
//
// Files: LoadFromFile and XMLLoadFile read the whole file; a file that is
// not UTF-8 (UTF-16, a single-byte code page) is not read: a log line names
// it and the call fails as for a missing file; SaveToFile
// replaces the file atomically (temporary file in the same folder, then a
// rename) and creates missing folders. File names are native paths.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// How deep the parser lets elements nest below the element it fills.
inline constexpr int kXMLMaxDepth = 256;
// Longest element or attribute name kept, in bytes (cut on a UTF-8 boundary).
inline constexpr std::size_t kXMLMaxNameLength = 255;
// Longest attribute value kept, in bytes of its stored (escaped) form.
inline constexpr std::size_t kXMLMaxValueLength = 255;
// From this many attributes on, an element indexes their names (smaller
// elements are searched in order, which is quicker for them).
inline constexpr std::size_t kXMLAttributeIndexFrom = 16;

// How many attribute names GetAttribute has compared with the name asked
// for on the calling thread since it started: lets tests check that lookups
// stay cheap however many attributes an element has.
std::size_t XMLAttributeNamesCompared();

struct TXMLAttribute {
  std::string Name;
  std::string Value;  // stored escaped, as it appears in XML
};

class TXMLObject;
struct TXMLAttributeIndex;
using TXMLChildren = std::vector<std::unique_ptr<TXMLObject>>;
using TXMLAttributes = std::vector<TXMLAttribute>;

class TXMLObject {
 public:
  // Closing styles: how an element without text and children is written.
  static constexpr uint8_t kSelfClosed = 0;   // "<name/>"
  static constexpr uint8_t kClosingTag = 1;   // written as "</name ...>"
  static constexpr uint8_t kBareStartTag = 2; // "<name>" with no end tag (any value above 1)

  TXMLObject();
  ~TXMLObject();
  TXMLObject(const TXMLObject&) = delete;
  TXMLObject& operator=(const TXMLObject&) = delete;

  const std::string& Name() const { return name_; }
  const TXMLChildren& Children() const { return children_; }
  const TXMLAttributes& Attributes() const { return attributes_; }
  uint8_t ClosingStyle() const { return closingStyle_; }
  void SetClosingStyle(uint8_t style) { closingStyle_ = style; }

  // Frees attributes and children and empties text and name; the closing
  // style stays.
  void Clear();

  // Appends an attribute unless `value` is empty; an attribute of the same
  // name is not replaced. With `escape` the value is stored escaped. The
  // stored value is cut to kXMLMaxValueLength bytes (see above).
  void AddAttribute(std::string_view name, std::string_view value, bool escape);
  // Appends a child named `name` (cut to 255 bytes); a non-empty `text` is
  // set with SetText(text, escape). Returns the child.
  TXMLObject* AddChild(std::string_view name, std::string_view text = {}, bool escape = false);
  // One child named `name` for every item of `text` split at ";;", each
  // trimmed; empty items are skipped.
  void AddChildren(std::string_view name, std::string_view text, bool escape);
  // The element's text becomes `text`, escaped when `escape` is set.
  void SetText(std::string_view text, bool escape);
  // The stored text, decoded when `decode` is set.
  std::string GetText(bool decode) const;
  // The value of the first attribute named exactly `name` (case-sensitive),
  // decoded when `decode` is set; empty when there is none. An element of
  // more than kXMLAttributeIndexFrom attributes keeps an index of their
  // names, so that reading every attribute of an element by name costs time
  // in proportion to their number, not its square.
  std::string GetAttribute(std::string_view name, bool decode) const;
  // The first direct child named exactly `name`; nullptr when none.
  TXMLObject* FindChild(std::string_view name) const;
  // The decoded text of FindChild(name); empty when there is no such child.
  std::string GetChildText(std::string_view name) const;
  // The same for an element that may be absent (nullptr gives empty), so
  // that lookups can be chained: GetChildText(root.FindChild("a"), "b").
  static std::string GetChildText(const TXMLObject* element, std::string_view name);
  // Finds the child or appends it, then sets its text escaped. Returns it.
  TXMLObject* SetChildText(std::string_view name, std::string_view text);
  // Appends a child with the escaped text only when `text` is not empty;
  // returns the child, or nullptr when nothing was added.
  TXMLObject* AddChildIfText(std::string_view name, std::string_view text);

  // The element and its subtree as XML. With `lineBreaks` every element is
  // followed by CR LF (nothing is indented); with `declaration` the text
  // starts with the XML declaration and CR LF. An element without a name
  // writes only its text and children.
  std::string SaveToString(bool lineBreaks, bool declaration) const;
  // Parses `text` into children (and text) of this element, appending to
  // what it holds. False only when the nesting limit stopped the parse.
  bool LoadFromString(std::string_view text);
  // SaveToString without declaration, written to `fileName`; false when the
  // text is empty or the write fails.
  bool SaveToFile(const std::string& fileName, bool lineBreaks) const;
  // Reads and parses the whole file; false when it is missing or empty, or
  // when the nesting limit stopped the parse.
  bool LoadFromFile(const std::string& fileName);

 private:
  std::size_t XMLSize(bool lineBreaks) const;
  void AppendXML(std::string& out, bool lineBreaks) const;

  TXMLChildren children_;
  TXMLAttributes attributes_;
  // Name -> position of its first attribute; built when the element reaches
  // kXMLAttributeIndexFrom attributes and kept up by AddAttribute, so that a
  // const lookup never writes (several threads may read one tree).
  std::unique_ptr<TXMLAttributeIndex> attributeIndex_;
  std::string text_;
  std::string name_;
  uint8_t closingStyle_ = kSelfClosed;
};

// Escapes "&" (first), double quote, "'", "<" and ">" as entities. Texts are
// UTF-8 already, so the code-page conversion the flag turns off is the
// identity; the flag is accepted and has no effect.
std::string XMLEscape(std::string_view text, bool noUTF8 = false);
// Decodes, in this order: "&quot;", "&apos;", "&lt;", "&gt;" (any letter
// case); character references "&#N;" and "&#xN;", scanning from the end, each
// becoming its character in UTF-8 (a reference to 0 or to a non-character is
// dropped; "&#" without a later ";" stays); and last "&amp;". The flag has no
// effect (see XMLEscape).
// Only the character references ("&#65;", "&#x41;"), decoded to UTF-8 by the
// rules of XMLUnescape; a reference that names no character is dropped.
std::string XMLDecodeCharacterReferences(const std::string& text);

std::string XMLUnescape(std::string_view text, bool noUTF8 = false);

// "1" for true, "0" for false.
std::string BoolToText(bool value);
// True for "true" in any letter case or exactly "1".
bool TextToBool(std::string_view text);
// The decimal text, empty for 0.
std::string IntToTextOrEmpty(int32_t value);

// The forward-only scanner. Position is a 1-based index into Text; 0 means
// the start.
struct TXMLType {
  std::string Text;
  std::string Name;
  std::size_t Position = 0;
};

// Clears the record; false for an empty name or a file that cannot be read;
// otherwise the whole file becomes the text (name empty, position 0), true.
bool XMLLoadFile(TXMLType& xml, const std::string& fileName);
// Sets text and name, position 0; true.
bool XMLLoadText(TXMLType& xml, std::string_view text, std::string_view elementName);
// Sets the name and restarts at position 0.
void XMLSelectElement(TXMLType& xml, std::string_view elementName);
// Restarts with an empty name, then XMLNextTagName.
bool XMLFirstTagName(TXMLType& xml, std::string& tagName);
// From the current position, the name of the next tag: the text after "<" up
// to the first blank, "/" or ">" (empty for a closing tag, "?xml" for the
// declaration); the position moves behind that delimiter. False when no "<"
// is left.
bool XMLNextTagName(TXMLType& xml, std::string& tagName);
// Restarts with `elementName`, then XMLNextElement.
bool XMLFindElement(TXMLType& xml, std::string_view elementName, std::string& value,
                    bool wholeElement, bool decode);
// Finds the next element named Name (case-sensitive) after the position.
// Value: its content up to the first matching end tag (nested elements of
// the same name are not counted), or with `wholeElement` the element from
// "<" through its end tag; empty for a self-closed element unless
// `wholeElement`. The position moves onto the last ">" read. False when no
// such element, or its end tag, is found. `decode` decodes a non-empty value.
bool XMLNextElement(TXMLType& xml, std::string& value, bool wholeElement, bool decode);
// Empties text and name.
void XMLFree(TXMLType& xml);

// The value of the first element named `elementName` in `text`.
std::string GetXMLValue(std::string_view text, std::string_view elementName, bool wholeElement,
                        bool decode);
// The values of every such element in order, each followed by ";;"; with
// `dropLastSeparator` the final ";;" is removed.
std::string GetXMLValueList(std::string_view text, std::string_view elementName, bool wholeElement,
                            bool dropLastSeparator, bool decode);
// "<name>value</name>" CR LF, the value escaped when `escape` is set; an
// empty value gives an empty text unless `keepEmpty`.
std::string XMLMakeElement(std::string_view name, std::string_view value, bool escape,
                           bool keepEmpty);
// The decoded value of attribute `name` in the start tag `tag`: the text
// after the first " name=" (case-sensitive) before the tag's first ">", up to
// the next quote of either kind when it starts with a quote, else up to the
// next blank or the end of the tag. Empty when the attribute is missing.
std::string GetTagAttribute(std::string_view tag, std::string_view name);
