/*
 * Checks two XML interfaces. TXMLObject is a tree of elements with ordered attributes, text and
 * children that loads and saves strings and files. The TXMLType scanner searches raw text for
 * elements by name, starting from a moving Position. Reparse loads text and writes the tree back
 * compactly so that a case can state the resulting tree as a string; TextOrChildren and Depth
 * inspect a loaded tree. Together the tests fix the lenient parsing rules, the length and nesting
 * limits, entity handling, linear attribute lookup measured with XMLAttributeNamesCompared, and
 * the refusal of files that are not UTF-8.
 */
#include "foundation/XMLUnit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using namespace std::string_literals;

// The tree a text parses into, written back compactly: a readable picture of
// names, attributes, text and nesting.
std::string Reparse(std::string_view text) {
  TXMLObject root;
  root.LoadFromString(text);
  // With both flags off there are no line breaks and no declaration, so the string holds only the
  // elements.
  return root.SaveToString(false, false);
}

// An element parsed from text holds text or children, never both.
bool TextOrChildren(const TXMLObject& element) {
  // Fails as soon as one element has both text and children, then checks each child the same way.
  if (!element.Children().empty() && !element.GetText(false).empty()) return false;
  for (const auto& child : element.Children()) {
    if (!TextOrChildren(*child)) return false;
  }
  return true;
}

int Depth(const TXMLObject& element) {
  int depth = 0;
  // Follows only the first child at each level, so it measures a single chain such as the nested
  // <a> elements below.
  for (const TXMLObject* e = &element; !e->Children().empty(); e = e->Children().front().get()) ++depth;
  return depth;
}

TEST(XMLParse, BuildsTheTreeTheLenientRulesDescribe) {
  struct Case {
    const char* what;
    // what names the rule and is printed on failure.
    std::string input;
    // The compact re-save of the parsed input, empty when nothing was kept.
    std::string tree;
  };
  const std::vector<Case> cases = {
      {"text element", "<a>x</a>", "<a>x</a>"},
      {"text beside a child is dropped", "<a>x<b/>y</a>", "<a><b/></a>"},
      {"attributes in both quote kinds", "<a b=\"1\" c='2'/>", "<a b=\"1\" c=\"2\"/>"},
      {"declaration and comment skipped", "<?xml version=\"1.0\"?><!-- note --><r/>", "<r/>"},
      {"any closing tag ends the element", "<a><b>1</c></a>", "<a><b>1</b></a>"},
      {"indentation between children dropped", "<r>\r\n  <a>1</a>\r\n  <b/>\r\n</r>\r\n",
       "<r><a>1</a><b/></r>"},
      {"text after the last tag is not kept", "<a><b>1", "<a><b/></a>"},
      {"a tag without > ends the parse", "<a>1</a><b x=\"2\"", "<a>1</a>"},
      {"a stray closing tag ends the document", "<a/></x><b/>", "<a/>"},
      {"entities stay encoded", "<a t=\"x&amp;y\">1 &lt; 2</a>", "<a t=\"x&amp;y\">1 &lt; 2</a>"},
      {"attribute values are decoded and escaped again", "<a v=\"a&apos;s &#65;\"/>",
       "<a v=\"a&apos;s A\"/>"},
      {"a quote of the other kind ends a value", "<a v=\"it's\"/>", "<a v=\"it\"/>"},
      {"an empty attribute is not kept", "<a b=\"\" c=\"1\"/>", "<a c=\"1\"/>"},
      {"a blank before = loses the attribute", "<a b =\"1\"/>", "<a/>"},
      {"the name stops at the first non-name byte", "<a:b-c.d_e!x/>", "<a:b-c.d_e/>"},
      {"a comment's inner > ends the comment", "<!-- a > b --><r/>", "<r/>"},
      {"a tag with an empty name is skipped", "<>x<r/>", "<r/>"},
      {"text outside any tag is not kept", "just text", ""},
      {"the first > ends a tag, also inside quotes", "<a t=\"1>2\"/>", "<a t=\"1\"/>"},
      {"a closing quote ends an attribute", "<a b=\"1\"c=\"2\"/>", "<a b=\"1\" c=\"2\"/>"},
      {"attributes may be separated by tabs and line breaks", "<a\tb=\"1\"\r\n c='2'/>",
       "<a b=\"1\" c=\"2\"/>"},
      {"a name holds only name characters", "<a x!y=\"1\" (z)=\"2\"/>", "<a y=\"1\"/>"},
      {"a repeated name keeps each value", "<a b=\"1\" b=\"2\"/>", "<a b=\"1\" b=\"2\"/>"},
      {"unquoted values end at a blank or the tag's end", "<a b=1 c=x/>", "<a b=\"1\" c=\"x\"/>"},
      {"an = without a name loses its value", "<a =\"x=1\" b=\"2\"/>", "<a b=\"2\"/>"},
  };
  // Each input is parsed on its own and written back compactly, so attribute quotes come out as
  // double quotes whatever the input used.
  for (const Case& c : cases) EXPECT_EQ(Reparse(c.input), c.tree) << c.what;
}

TEST(XMLParse, ReadsAttributesAndTextIntoTheElements) {
  TXMLObject root;
  // Text next to a child is not kept, so n ends up with empty text and only its b child.
  ASSERT_TRUE(root.LoadFromString("<a b=\"1\" c='2'/><n>x<b/>y</n>"));
  ASSERT_EQ(root.Children().size(), 2u);
  const TXMLObject* a = root.Children()[0].get();
  EXPECT_EQ(a->Name(), "a");
  EXPECT_TRUE(a->Children().empty());
  ASSERT_EQ(a->Attributes().size(), 2u);
  EXPECT_EQ(a->Attributes()[0].Name, "b");
  EXPECT_EQ(a->Attributes()[0].Value, "1");
  // A true second argument decodes entities in the value; false returns the value as stored.
  EXPECT_EQ(a->GetAttribute("c", true), "2");
  const TXMLObject* n = root.Children()[1].get();
  EXPECT_EQ(n->GetText(false), "");
  ASSERT_NE(n->FindChild("b"), nullptr);
}

TEST(XMLParse, KeepsNulAndEightBitBytesAsData) {
  // The s suffix keeps the embedded NUL, where a plain C string would end. The test shows that NUL
  // and bytes above 0x7F survive in both text and attributes.
  const std::string text = "x\0y\xC3\xA9\xFF"s;
  TXMLObject root;
  root.LoadFromString("<a v=\"\xC3\xA9\">" + text + "</a>");
  ASSERT_EQ(root.Children().size(), 1u);
  EXPECT_EQ(root.Children()[0]->GetText(false), text);
  EXPECT_EQ(root.Children()[0]->GetAttribute("v", true), "\xC3\xA9");
}

TEST(XMLParse, CutsLongAttributeValuesWithoutSplittingACharacterOrAnEntity) {
  struct Case {
    const char* what;
    std::string value;   // as written in the file
    std::string stored;  // as kept
  };
  const std::vector<Case> cases = {
      {"plain", std::string(1000, 'v'), std::string(255, 'v')},
      {"exactly at the limit", std::string(255, 'v'), std::string(255, 'v')},
      {"an entity across the limit", std::string(252, 'v') + "&amp;x", std::string(252, 'v')},
      {"an entity ending at the limit", std::string(250, 'v') + "&amp;x", std::string(250, 'v') + "&amp;"},
      {"a character across the limit", std::string(254, 'v') + "\xC3\xA9", std::string(254, 'v')},
  };
  // Values are kept up to 255 bytes, and a cut that would fall inside an entity or a multi-byte
  // character moves back before it. For example, 252 'v' plus "&amp;" is 257 bytes, so the cut
  // falls back to 252; 250 plus "&amp;" is exactly 255 and is kept whole without the "x".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TXMLObject root;
    root.LoadFromString("<a v=\"" + c.value + "\"/>");
    EXPECT_EQ(root.Children()[0]->GetAttribute("v", false), c.stored);
  }
  TXMLObject built;
  // A true third argument escapes the value before the limit applies, so each '<' costs four
  // bytes: 63 * 4 = 252, and a 64th '<' would make 256.
  built.AddAttribute("v", std::string(200, '<'), true);
  EXPECT_EQ(built.GetAttribute("v", true), std::string(63, '<'));  // 63 "&lt;" fit in 255 bytes
}

TEST(XMLParse, TagsFullOfEqualSignsAndQuotesParseInOnePass) {
  // A start tag of a few megabytes made of "=" and quotes, the worst case of
  // a reader that searches the tag again for every "=".
  for (const std::string unit : {"=", "a=", "a=\"\"", "a=\"1\"\"", "'=\""}) {
    SCOPED_TRACE(unit);
    std::string tag = "<e ";
    while (tag.size() < 2000000) tag += unit;
    TXMLObject root;
    // The element after the huge tag must still be found, which shows the parse picked up at the
    // right place.
    ASSERT_TRUE(root.LoadFromString(tag + "/><after/>"));
    ASSERT_EQ(root.Children().size(), 2u);
    // The bound is half the tag's two million bytes.
    EXPECT_LE(root.Children()[0]->Attributes().size(), 1000000u);
  }
}

TEST(XMLParse, LoadAndSaveReachAFixedPoint) {
  // One load and save normalises irregular input, and a second pass must change nothing.
  for (const std::string text : {"<a b=\"1\"c=\"2\"/>", "<a b='x\"y' c=z d = \"1\"/>", "<a b=\"&amp;lt;\"/>"}) {
    SCOPED_TRACE(text);
    const std::string once = Reparse(text);
    EXPECT_EQ(Reparse(once), once);
  }
}

TEST(XMLParse, StopsAtTheNestingLimitInsteadOfOverflowingTheStack) {
  std::string deep;
  // 100000 levels is far past kXMLMaxDepth.
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  TXMLObject root;
  EXPECT_FALSE(root.LoadFromString(deep));
  // The load reports failure yet keeps the kXMLMaxDepth levels it had built.
  EXPECT_EQ(Depth(root), kXMLMaxDepth);

  std::string atLimit;
  for (int i = 0; i < kXMLMaxDepth; ++i) atLimit += "<a>";
  // Text instead of another tag at the deepest level keeps the document within the limit.
  atLimit += "x";
  TXMLObject ok;
  EXPECT_TRUE(ok.LoadFromString(atLimit));
  EXPECT_EQ(Depth(ok), kXMLMaxDepth);

  // A self-closed element one level too deep counts as well.
  TXMLObject over;
  EXPECT_FALSE(over.LoadFromString(atLimit + "<b/>"));
}

TEST(XMLParse, EveryTruncationOfADocumentParsesIntoAConsistentTree) {
  const std::string document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- settings -->\r\n"
      "<config name=\"main &amp; more\" id='7'>\r\n  <item key=\"a\">1 &lt; 2</item>\r\n"
      "  <item key=\"b\"/>\r\n  <group><x>&#65;&#x42;</x><y></y></group>\r\n</config>\r\n";
  // Every prefix, from empty to whole, including cuts inside the declaration, entities and quotes,
  // must load and give a tree in which no element has both text and children.
  for (std::size_t n = 0; n <= document.size(); ++n) {
    TXMLObject root;
    EXPECT_TRUE(root.LoadFromString(std::string_view(document).substr(0, n))) << n;
    EXPECT_TRUE(TextOrChildren(root)) << n;
  }
  TXMLObject whole;
  whole.LoadFromString(document);
  const TXMLObject* config = whole.FindChild("config");
  ASSERT_NE(config, nullptr);
  // Decoding with true turns &amp; back into '&'. GetChildText decodes the child's text, numeric
  // references &#65; and &#x42; included.
  EXPECT_EQ(config->GetAttribute("name", true), "main & more");
  EXPECT_EQ(config->GetChildText("item"), "1 < 2");
  // The static form takes a pointer and returns empty text for a null parent, which is what
  // FindChild returns for a missing child.
  EXPECT_EQ(TXMLObject::GetChildText(config->FindChild("group"), "x"), "AB");
  EXPECT_EQ(TXMLObject::GetChildText(config->FindChild("missing"), "x"), "");
}

TEST(XMLWrite, RoundTripsABuiltTreeThroughText) {
  // Holds every character that needs escaping, plus text that already looks like entities and must
  // come back as literal text.
  const std::string awkward = "a & b < c > d \"q\" 'p' &amp; &#65; \xC3\xA9";
  TXMLObject root;
  TXMLObject* config = root.AddChild("config");
  config->AddAttribute("title", awkward, true);
  // With the third argument false, the text is stored as given, unescaped.
  config->AddChild("plain", "text", false);
  config->SetChildText("awkward", awkward);
  TXMLObject* list = config->AddChild("list");
  // ";;" separates the items. The empty and blank pieces between separators are not added, which
  // leaves three children.
  list->AddChildren("item", " one ;;;; two;;  ;;three", true);
  config->AddChild("empty");

  for (bool lineBreaks : {false, true}) {
    // The second flag adds the declaration. Saving what was loaded must reproduce the text byte
    // for byte in both line-break modes.
    const std::string text = root.SaveToString(lineBreaks, true);
    TXMLObject back;
    ASSERT_TRUE(back.LoadFromString(text));
    EXPECT_EQ(back.SaveToString(lineBreaks, true), text);
    const TXMLObject* c = back.FindChild("config");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetAttribute("title", true), awkward);
    EXPECT_EQ(c->GetChildText("awkward"), awkward);
    EXPECT_EQ(c->GetChildText("plain"), "text");
    const TXMLObject* items = c->FindChild("list");
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->Children().size(), 3u);
    EXPECT_EQ(items->Children()[2]->GetText(true), "three");
  }
}

TEST(XMLWrite, FollowsTheClosingStylesAndLineBreaks) {
  TXMLObject br;
  // Closing style 2 writes only the start tag, with no '/' and no end tag.
  br.AddChild("br")->SetClosingStyle(2);
  EXPECT_EQ(br.SaveToString(false, false), "<br>");

  TXMLObject closing;
  TXMLObject* b = closing.AddChild("b");
  // kClosingTag writes the element as an end tag, attributes included.
  b->SetClosingStyle(TXMLObject::kClosingTag);
  b->AddAttribute("x", "1", false);
  EXPECT_EQ(closing.SaveToString(false, false), "</b x=\"1\">");

  TXMLObject doc;
  doc.AddChild("a");
  doc.AddChild("b");
  // With both flags the declaration comes first, and each top-level element ends with CRLF.
  EXPECT_EQ(doc.SaveToString(true, true), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a/>\r\n<b/>\r\n");

  TXMLObject nested;
  nested.AddChild("r")->AddChild("c", "1");
  // The break follows each element's end, so the child's break sits before </r> and not after <r>.
  EXPECT_EQ(nested.SaveToString(true, false), "<r><c>1</c>\r\n</r>\r\n");
}

// Reading every attribute of a large element by name (as the fuzz harness
// and the interface readers do) must stay linear: counted name comparisons,
// not a clock, so that a return of the search from the start shows here.
TEST(XMLTree, ReadingEveryAttributeByNameStaysLinear) {
  constexpr std::size_t kCount = 4000;
  std::string text = "<a";
  for (std::size_t i = 0; i < kCount; ++i) text += " n" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
  text += " n7=\"second\"/>";  // a repeated name: the first one counts
  TXMLObject root;
  root.LoadFromString(text);
  ASSERT_EQ(root.Children().size(), 1u);
  const TXMLObject& element = *root.Children()[0];
  ASSERT_EQ(element.Attributes().size(), kCount + 1);

  const std::size_t before = XMLAttributeNamesCompared();
  for (std::size_t i = 0; i < kCount; ++i)
    ASSERT_EQ(element.GetAttribute("n" + std::to_string(i), true), "v" + std::to_string(i));
  EXPECT_EQ(element.GetAttribute("missing", true), "");
  // The allowance is two comparisons per stored attribute, 8002 in all, for 4000 lookups plus one
  // miss.
  EXPECT_LE(XMLAttributeNamesCompared() - before, 2 * (kCount + 1));  // the plain search takes ~kCount^2/2

  // Small elements, and one emptied and filled again, keep the same answers.
  TXMLObject e;
  // Runs two past kXMLAttributeIndexFrom so lookups are checked on both sides of that count. Names
  // cycle through x0 to x4, so from i = 5 on each add repeats a name, and the first value, i % 5,
  // must still be the one returned.
  for (std::size_t i = 0; i < kXMLAttributeIndexFrom + 2; ++i) {
    e.AddAttribute("x" + std::to_string(i % 5), std::to_string(i), false);
    EXPECT_EQ(e.GetAttribute("x0", false), "0");
    EXPECT_EQ(e.GetAttribute("x" + std::to_string(i % 5), false), std::to_string(i % 5));
  }
  // After Clear, x0 is gone, and an x0 added afterwards is found with its new value.
  e.Clear();
  EXPECT_EQ(e.GetAttribute("x0", false), "");
  e.AddAttribute("x0", "again", false);
  EXPECT_EQ(e.GetAttribute("x0", false), "again");
}

TEST(XMLTree, BuildsAndLooksUpAsTheWritersNeed) {
  TXMLObject e;
  // With escaping on, an empty value adds no attribute.
  e.AddAttribute("a", "", true);
  EXPECT_TRUE(e.Attributes().empty());
  e.AddAttribute("a", "1", false);
  // A second "a" is appended, not replaced. Lookup returns the first one, and names are
  // case-sensitive.
  e.AddAttribute("a", "2", false);
  EXPECT_EQ(e.Attributes().size(), 2u);
  EXPECT_EQ(e.GetAttribute("a", false), "1");
  EXPECT_EQ(e.GetAttribute("A", false), "");
  EXPECT_EQ(e.GetAttribute("missing", true), "");

  // Empty text adds no child, and the call returns null.
  EXPECT_EQ(e.AddChildIfText("skip", ""), nullptr);
  EXPECT_EQ(e.FindChild("skip"), nullptr);
  TXMLObject* first = e.SetChildText("v", "1 < 2");
  // SetChildText reuses an existing child of that name instead of adding another one.
  EXPECT_EQ(e.SetChildText("v", "3"), first);
  EXPECT_EQ(e.Children().size(), 1u);
  EXPECT_EQ(first->GetText(false), "3");
  e.SetChildText("w", "<");
  // SetChildText escapes its text, so GetText(false) sees "&lt;".
  EXPECT_EQ(e.FindChild("w")->GetText(false), "&lt;");

  const std::string longName(300, 'n');
  // Names longer than kXMLMaxNameLength are cut to that length.
  EXPECT_EQ(e.AddChild(longName)->Name().size(), kXMLMaxNameLength);

  e.SetClosingStyle(2);
  e.Clear();
  EXPECT_TRUE(e.Children().empty());
  EXPECT_TRUE(e.Attributes().empty());
  EXPECT_EQ(e.Name(), "");
  // Clear resets the name, children and attributes but keeps the closing style.
  EXPECT_EQ(e.ClosingStyle(), 2);
}

TEST(XMLEscaping, DecodesWhatTheFilesHold) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"a &amp;lt; b", "a &lt; b"},
      {"&#65;&#x42;", "AB"},
      {"&LT;&Gt;&QUOT;&apos;", "<>\"'"},
      {"&#233; &#x20AC;", "\xC3\xA9 \xE2\x82\xAC"},
      {"a&#0;b&#x0;c", "abc"},
      {"a&#-5;b&#xD800;c&#x110000;d", "abcd"},
      {"&#99999999999999999999;", ""},
      {"x &# y", "x &# y"},
      {"tom &amp; jerry", "tom & jerry"},
      {"no entities", "no entities"},
  };
  // Entity names match in any case, and numeric references become UTF-8. References to zero,
  // negative numbers, surrogates, values above 0x10FFFF or numbers too large to read are dropped.
  // A bare "&#" stays as written, and "&amp;lt;" is decoded only once.
  for (const Case& c : cases) EXPECT_EQ(XMLUnescape(c.in), c.out) << c.in;
}

TEST(XMLEscaping, EscapeThenUnescapeGivesTheTextBack) {
  EXPECT_EQ(XMLEscape("&<>\"'"), "&amp;&lt;&gt;&quot;&apos;");
  // Inputs that already look like entities or hold a half reference show that escaping protects
  // every '&'.
  for (const std::string text : {"a&b<c>\"'", "&amp;", "&#65;", "&lt;", "&&#;;", "\xC3\xA9 plain"}) {
    EXPECT_EQ(XMLUnescape(XMLEscape(text)), text) << text;
  }
}

TEST(XMLEscaping, ReadsManyReferencesInLinearTime) {
  std::string text;
  // 200000 references in a row, so a decoder that rescanned or copied the rest of the string at
  // each reference would take quadratic time here.
  for (int i = 0; i < 200000; ++i) text += "&#65;";
  EXPECT_EQ(XMLUnescape(text), std::string(200000, 'A'));
}

TEST(XMLValues, ConvertFlagsAndNumbers) {
  EXPECT_EQ(BoolToText(true), "1");
  EXPECT_EQ(BoolToText(false), "0");
  // True is exactly "1" or "true" in any case, with no trimming.
  for (const char* yes : {"TRUE", "true", "True", "1"}) EXPECT_TRUE(TextToBool(yes)) << yes;
  for (const char* no : {"yes", "0", "", " 1", "truex"}) EXPECT_FALSE(TextToBool(no)) << no;
  // Zero gives empty text; other values, negatives included, give their decimal form.
  EXPECT_EQ(IntToTextOrEmpty(0), "");
  EXPECT_EQ(IntToTextOrEmpty(-12), "-12");
}

TEST(XMLScanner, FindsElementsByName) {
  // The name must match whole, so <ab> is skipped. The third argument returns the whole element
  // with its tags, and the fourth decodes entities.
  EXPECT_EQ(GetXMLValue("<ab>1</ab><a>2</a>", "a", false, false), "2");
  EXPECT_EQ(GetXMLValue("<a x=\"1\">&lt;v&gt;</a>", "a", false, true), "<v>");
  EXPECT_EQ(GetXMLValue("<r><a x=\"1\">v</a></r>", "a", true, false), "<a x=\"1\">v</a>");
  EXPECT_EQ(GetXMLValue("<a\tx='1'/>", "a", true, false), "<a\tx='1'/>");
  // Self-closed, unclosed or cut-off elements give empty text.
  EXPECT_EQ(GetXMLValue("<a/>", "a", false, false), "");
  EXPECT_EQ(GetXMLValue("<a>open", "a", false, false), "");
  EXPECT_EQ(GetXMLValue("<a", "a", false, false), "");
  // Values are joined with ";;". The fourth argument leaves off the trailing separator.
  EXPECT_EQ(GetXMLValueList("<item>1</item><item>2</item>", "item", false, false, false), "1;;2;;");
  EXPECT_EQ(GetXMLValueList("<item>1</item><item>2</item>", "item", false, true, false), "1;;2");
  EXPECT_EQ(GetXMLValueList("<x/>", "item", false, true, false), "");

  TXMLType xml;
  // The third argument sets the element name that XMLNextElement searches for.
  ASSERT_TRUE(XMLLoadText(xml, "<a>1</a><b/><a>2</a>", "a"));
  std::string value;
  ASSERT_TRUE(XMLNextElement(xml, value, false, false));
  EXPECT_EQ(value, "1");
  EXPECT_EQ(xml.Position, 8u);  // on the ">" of "</a>"
  ASSERT_TRUE(XMLNextElement(xml, value, false, false));
  EXPECT_EQ(value, "2");
  // When there is no further match the call returns false and clears value.
  EXPECT_FALSE(XMLNextElement(xml, value, false, false));
  EXPECT_EQ(value, "");
  // Finds <b/> even though Position is already past it.
  ASSERT_TRUE(XMLFindElement(xml, "b", value, true, false));
  EXPECT_EQ(value, "<b/>");
  XMLFree(xml);
  // XMLFree empties the loaded text.
  EXPECT_TRUE(xml.Text.empty());
}

TEST(XMLScanner, WalksTagNames) {
  TXMLType xml;
  XMLLoadText(xml, "<?xml version=\"1.0\"?><a x=\"1\"><b/></a>", "");
  std::vector<std::string> names;
  std::string name;
  // Closing </a> gets no entry of its own name, and the walk reports one empty name after b before
  // it stops.
  for (bool more = XMLFirstTagName(xml, name); more; more = XMLNextTagName(xml, name)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"?xml", "a", "b", ""}));
}

TEST(XMLScanner, ReadsOneAttributeFromAStartTag) {
  struct Case {
    const char* tag;
    const char* name;
    const char* value;
  };
  const std::vector<Case> cases = {
      {"<a b=\"1\" c='2'>", "c", "2"},
      {"<a b=\"x &amp; y\">", "b", "x & y"},
      {"<a bb=\"1\">", "b", ""},
      {"<a B=\"1\">", "b", ""},
      {"<a>text b=\"1\"</a>", "b", ""},
      {"<a b=plain c=\"2\">", "b", "plain"},
      {"<a b=plain/>", "b", "plain"},
  };
  // Names match exactly and case-sensitively, and only inside the first start tag. Unquoted values
  // end at a blank, '/' or '>'.
  for (const Case& c : cases) EXPECT_EQ(GetTagAttribute(c.tag, c.name), c.value) << c.tag;
}

TEST(XMLScanner, MakesElements) {
  // The third argument escapes the value, every element ends with CRLF, and an empty value gives
  // nothing unless the fourth argument is set.
  EXPECT_EQ(XMLMakeElement("n", "a<b", true, false), "<n>a&lt;b</n>\r\n");
  EXPECT_EQ(XMLMakeElement("n", "a<b", false, false), "<n>a<b</n>\r\n");
  EXPECT_EQ(XMLMakeElement("n", "", true, false), "");
  EXPECT_EQ(XMLMakeElement("n", "", true, true), "<n></n>\r\n");
}

TEST(XMLFiles, RefuseFilesThatAreNotUtf8WithALogLine) {
  testsupport::TempDir dir;
  struct Case {
    const char* what;
    std::string bytes;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"UTF-16 little-endian", "\xFF\xFE<\0r\0/\0>\0"s, "it is UTF-16"},
      {"UTF-16 big-endian", "\xFE\xFF\0<\0r\0/\0>"s, "it is UTF-16"},
      {"ISO-8859-1", "<r v=\"caf\xE9\"/>", "it is not UTF-8 text"},
      {"a character cut short at the end", "<r/>\xC3", "it is not UTF-8 text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::LogCapture log;
    // Each case overwrites the same file and is read by both the tree loader and the scanner.
    const std::string path = dir.write("file.xml", c.bytes);
    TXMLObject root;
    EXPECT_FALSE(root.LoadFromFile(path));
    EXPECT_TRUE(root.Children().empty());
    TXMLType xml;
    EXPECT_FALSE(XMLLoadFile(xml, path));
    // The log line names the path and the reason. UTF-16 with either byte order gets its own
    // reason; any other invalid UTF-8, including a character cut short at the end, gets the
    // general one.
    EXPECT_TRUE(log.Contains(std::string("XML file ") + path + " not read: " + c.logged));
  }
  // UTF-8 with a NUL byte and a byte-order mark still reads.
  TXMLObject root;
  // A UTF-8 byte-order mark is accepted without becoming text, and a NUL inside text is allowed.
  EXPECT_TRUE(root.LoadFromFile(dir.write("good.xml", "\xEF\xBB\xBF<r v=\"caf\xC3\xA9\">a\0b</r>"s)));
  EXPECT_EQ(TXMLObject::GetChildText(&root, "r"), "a\0b"s);
}

TEST(XMLFiles, SaveAndLoadWholeFiles) {
  testsupport::TempDir dir;
  TXMLObject root;
  root.AddChild("config")->AddChild("v", "1 &amp; 2", false);
  const std::string path = dir.file("sub/folder/config.xml");
  // Saving creates the missing sub/folder directories.
  ASSERT_TRUE(root.SaveToFile(path, true));
  // The second argument adds line breaks. No declaration is written, and text stored unescaped
  // goes out as it is.
  EXPECT_EQ(testsupport::TempDir::read(path), "<config><v>1 &amp; 2</v>\r\n</config>\r\n");

  TXMLObject back;
  ASSERT_TRUE(back.LoadFromFile(path));
  EXPECT_EQ(TXMLObject::GetChildText(back.FindChild("config"), "v"), "1 & 2");

  TXMLObject empty;
  // An empty tree is not saved and leaves no file behind.
  EXPECT_FALSE(empty.SaveToFile(dir.file("empty.xml"), true));
  EXPECT_FALSE(std::filesystem::exists(dir.file("empty.xml")));
  EXPECT_FALSE(back.LoadFromFile(dir.file("missing.xml")));
  // A missing file and a zero-byte file both fail to load.
  EXPECT_FALSE(back.LoadFromFile(dir.write("zero.xml", "")));

  TXMLType xml;
  xml.Name = "left over";
  EXPECT_FALSE(XMLLoadFile(xml, dir.file("missing.xml")));
  // A failed load clears the Name left over from before.
  EXPECT_EQ(xml.Name, "");
  EXPECT_FALSE(XMLLoadFile(xml, ""));
  ASSERT_TRUE(XMLLoadFile(xml, path));
  // A fresh load starts scanning at position 0.
  EXPECT_EQ(xml.Position, 0u);
  std::string value;
  // With the fourth argument set, the value comes back decoded.
  EXPECT_TRUE(XMLFindElement(xml, "v", value, false, true));
  EXPECT_EQ(value, "1 & 2");
}

}  // namespace
