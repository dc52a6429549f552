// The wizard pages' form reader: the fields a page offers, the values the
// wizard carries on, and pages that are cut short or odd.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "console/HtmlFormReader.h"

namespace {

std::string Corpus(const char* name) {
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/fuzz/corpus/html_forms/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// "name=value" of every element of every form, as carried on.
std::vector<std::string> Carried(const std::string& html) {
  std::vector<std::string> out;
  for (const THtmlForm& form : ReadHtmlForms(html))
    for (const THtmlFormElement& e : form.Elements) out.push_back(e.Name + "=" + FormElementValue(e));
  return out;
}

}  // namespace

TEST(HtmlFormReader, ReadsEveryKindOfFieldWithItsValue) {
  const std::string html = Corpus("forms.html");
  const std::vector<THtmlForm> forms = ReadHtmlForms(html);
  ASSERT_EQ(forms.size(), 3u) << "a nested form joins the open one; script, style, title and comments hold none";
  EXPECT_EQ(forms[0].Name, "one");
  EXPECT_EQ(Carried(html), (std::vector<std::string>{
                               "first=a&b", "pw=secret", "c1=1", "c2=0", "r=", "r=2", "s=2", "m=",
                               "t=line <1>\n", "h=\xE2\x98\xBA", "b=bv", "go=Go", "inner=", "last=unquoted/",
                               "open=x"}));
  const auto& e = forms[0].Elements;
  ASSERT_EQ(e.size(), 13u) << "the first end tag closes the form, as in a browser";
  EXPECT_EQ(e[0].Label, "Wrapped");
  EXPECT_EQ(e[1].Label, "Pass");
  EXPECT_EQ(e[1].Kind, THtmlFieldKind::Password);
  EXPECT_EQ(e[3].Value, "v");
  ASSERT_EQ(e[6].Options.size(), 3u);
  EXPECT_EQ(e[6].Options[0].Value, "One") << "an option without a value carries its text";
  EXPECT_EQ(e[6].Options[2].Text, "Three");
  EXPECT_TRUE(e[7].Multiple);
  EXPECT_EQ(e[8].Kind, THtmlFieldKind::TextArea);
  EXPECT_FALSE(FormElementEditable(e[9]));   // hidden
  EXPECT_FALSE(FormElementEditable(e[10]));  // button
  EXPECT_TRUE(FormElementEditable(e[4]));

  // The page text keeps the words and drops the controls and scripts.
  const std::string text = PageText(html);
  EXPECT_NE(text.find("Wrapped"), std::string::npos);
  EXPECT_EQ(text.find("<input", text.find("-->")), std::string::npos);
  EXPECT_EQ(text.find("<select"), std::string::npos);
  EXPECT_EQ(text.find("line &lt;1"), std::string::npos);
  EXPECT_EQ(text.find("var s"), std::string::npos);
  EXPECT_EQ(text.find("Press"), std::string::npos);
  EXPECT_NE(text.find("<style>"), std::string::npos);
}

TEST(HtmlFormReader, OddAndCutPagesDegrade) {
  const struct {
    const char* name;
    std::vector<std::string> carried;
  } cases[] = {
      {"empty.html", {}},
      {"cut-attribute.html", {"a="}},
      {"cut-textarea.html", {"t=no end"}},
      {"brackets.html", {}},
      {"entities.html", {"=AB&lt>"}},
      {"page.php", {"user=<?php echo field('user'); ?>", "notify=0", "note=", "user=<?php echo field('user'); ?>",
                    "quota=50"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Carried(Corpus(c.name)), c.carried);
  }
  // A list left open ends with the page and still carries its first option.
  EXPECT_EQ(Carried("<form><select name=s><option value=x>open"), std::vector<std::string>{"s=x"});
  EXPECT_EQ(Carried("<input name=alone>"), std::vector<std::string>{});
  // A field inside an open list is a field of its own; the list's later
  // options stay with the list (the field moved the form's elements).
  EXPECT_EQ(Carried("<form><select name=s><input name=i><option value=x>One<option>Two</select></form>"),
            (std::vector<std::string>{"s=x", "i="}));
  EXPECT_EQ(Carried(Corpus("input-in-select.html")), (std::vector<std::string>{"=", "="}));
  EXPECT_EQ(DecodeHtmlEntities("&#99999999999999;&#x;&amp&Unknown;&AMP;&#65"), "&#99999999999999;&#x;&amp&Unknown;&&#65");
  EXPECT_EQ(DecodeHtmlEntities("&#0;&#xD800;&#x110000;&#x41;&#169;"), "A\xC2\xA9");
}

TEST(HtmlFormReader, LimitsKeepTheFirstFormsAndElements) {
  std::string many;
  for (std::size_t i = 0; i < kHtmlMaxForms + 5; ++i) many += "<form><input name=f" + std::to_string(i) + "></form>";
  EXPECT_EQ(ReadHtmlForms(many).size(), kHtmlMaxForms);
  std::string wide = "<form>";
  for (std::size_t i = 0; i < kHtmlMaxElements + 5; ++i) wide += "<input name=e>";
  const auto forms = ReadHtmlForms(wide);
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0].Elements.size(), kHtmlMaxElements);
  const std::string longName(kHtmlMaxAttribute + 100, 'n');
  EXPECT_EQ(ReadHtmlForms("<form><input name=" + longName + ">")[0].Elements[0].Name.size(), kHtmlMaxAttribute);
}
