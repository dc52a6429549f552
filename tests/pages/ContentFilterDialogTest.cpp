// The content-filter dialog: its description (texts, links, brackets, NOT),
// ticking templates and actions, the buttons on the caret's condition, the
// link clicks through the posted message, OK and Cancel; and the value
// dialogs of conditions and actions, filled and read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "console/ConsoleStartup.h"
#include "console/MessageTexts.h"
#include "console/ShellServices.h"
#include "console/forms/InputFieldsForm.h"
#include "contentfilter/FilterConditions.h"
#include "foundation/mime/MailHelpers.h"
#include "pages/contentfilter/ActionValueForms.h"
#include "pages/contentfilter/ContentMessageForm.h"
#include "pages/contentfilter/ConditionValueForms.h"
#include "pages/contentfilter/ContentFilterItemForm.h"
#include "pages/contentfilter/HeaderFooterForm.h"
#include "support/MainWindow.h"
#include "support/TempDir.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"

using namespace ui;

namespace {

// Fixture that builds a fresh TApplication, scripted prompts bound to it and a
// TContentFilterItemForm for each test. Modifier keys are simulated through the `shift` member,
// which the application reads back through KeyboardShift.
class ContentFilterDialog : public ::testing::Test {
 protected:
  // RemoteMode is cleared before any form exists, so every test starts in local mode whatever an
  // earlier test left in that setting.
  ContentFilterDialog() {
    RemoteMode = false;
    app = std::make_unique<TApplication>();
    prompts = std::make_unique<testsupport::ScriptedPrompts>(*app);
    // The lambda captures `this`, so every call reads the current value of `shift`. A test sets it
    // to ssCtrl or ssAlt around one click and back to 0 afterwards.
    app->KeyboardShift = [this] { return shift; };
    form = app->CreateForm<TContentFilterItemForm>();
  }
  // The prompts are destroyed before the application, the reverse of their creation order, because
  // they were constructed from `*app`.
  ~ContentFilterDialog() override {
    prompts.reset();
    app.reset();
  }

  // Shows the dialog on a filter (not modally, so that the test can click).
  void Open(const TContentFilterItem& filter, bool conditionsOnly = false) {
    // Both fields are set before Show, so the dialog builds its description, ticks and
    // ConditionObjects from this filter. Calling Open again after Hide rebuilds them from the new
    // filter.
    form->EditedFilter = filter;
    form->ConditionsOnly = conditionsOnly;
    form->Show();
  }
  // Returns a copy of the description's lines, so each call sees the box as it is after the last
  // change.
  std::vector<std::string> Lines() const { return form->DescriptionBox->Lines(); }
  std::vector<std::string> LinkTexts() const {
    std::vector<std::string> out;
    // Maps each link range to its text, in the order Links() reports them. Callers compare the
    // result against the expected sequence of value and link-word texts.
    for (const auto& r : form->DescriptionBox->Links()) out.push_back(form->DescriptionBox->LinkText(r));
    return out;
  }
  // Goes through CheckedFromUser, the path a user's click takes, so the form's tick handling adds
  // or removes conditions and actions just as it would for a real click.
  void Tick(TCheckListBox* list, int row, bool on) { list->CheckedFromUser(row, on); }
  void CaretToLine(int line, int offset = 0) {
    // The caret goes to the line's start plus `offset`. Processing messages afterwards lets the
    // form update its buttons for the condition under the caret before the test checks them.
    form->DescriptionBox->CaretFromUser(form->DescriptionBox->LineStart(line) + offset);
    app->ProcessMessages();
  }
  // Clicks the n-th link of the description and runs the posted message.
  void ClickLink(std::size_t n) {
    // `at` throws if the description has fewer than n+1 links, so a wrong index fails the test
    // here instead of clicking nothing. The link itself is named to the box by its index as a
    // string.
    const auto range = form->DescriptionBox->Links().at(n);
    form->DescriptionBox->LinkClickFromUser(std::to_string(n));
    (void)range;
    // The click only posts a message. Running the queue here is what opens the value dialog that
    // the scripted prompts expect.
    app->ProcessMessages();
  }

  std::unique_ptr<TApplication> app;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts;
  TContentFilterItemForm* form = nullptr;
  // 0 means no modifier key is held.
  TShiftState shift = 0;
};

// Builds a header-field condition with operator coIsOneOf and LinkAnd 1, so that it joins the
// condition before it with "and".
TContentFilterCondition Field(std::uint8_t field, std::string value = {}) {
  TContentFilterCondition c;
  c.Kind = ckField;
  c.Field = field;
  c.Operator = coIsOneOf;
  c.Value = std::move(value);
  c.LinkAnd = 1;
  return c;
}

// Builds a condition of the given kind with its Number and SizeSmaller. In the cases below,
// SizeSmaller 1 is shown as "<" and 0 as ">".
TContentFilterCondition Kind(std::uint8_t kind, std::int32_t number = 0, std::uint8_t smaller = 0) {
  TContentFilterCondition c;
  c.Kind = kind;
  c.Number = number;
  c.SizeSmaller = smaller;
  c.LinkAnd = 1;
  return c;
}

// Worked numbers from the cases. 2048+1023 = 3071 bytes is shown as "< 2 kB" because only whole kB
// are shown. 5*1024 reads "> 5 kB". Spam scores are stored in hundredths, so 550 reads "5.50" and
// -25 reads "-0.25". A blank Subject value falls back to "some words", and a kind that no row
// offers falls back to the From template with its raw "%s" and row 0.
TEST_F(ContentFilterDialog, EveryConditionKindReadsAsItsTemplateWithItsLink) {
  struct Case {
    TContentFilterCondition condition;
    const char* line;
    const char* link;  // "" none
    int row;
  };
  // SecondValue names the DNSBL zone and takes the place of the placeholder "server" in both the
  // line and the link.
  TContentFilterCondition zone = Kind(ckBlockList);
  zone.SecondValue = "bl.example.org";
  TContentFilterCondition exec = Kind(ckExternalFilter);
  exec.Value = "/usr/bin/check";
  const Case cases[] = {
      {Field(cfFrom, "a@example.com"), "Where From: message header matches a@example.com", "a@example.com", 0},
      {Field(cfSubject, "  "), "Where Subject: message header matches some words", "some words", 2},
      {Field(cfBcc, "x"), "Where Bcc: message header matches x", "x", 5},
      {Field(cfStripAttachment, "*.exe"), "Strip Attachment where attachment name matches *.exe", "*.exe", 8},
      {Field(cfHasAttachment), "Where Message contains attachment", "", 10},
      {Field(cfRemoteIP, "10.0.0.1"), "Where Remote IP address matches 10.0.0.1", "10.0.0.1", 23},
      {Field(cfTrustedIP), "Where Remote IP address is local", "", 26},
      {Field(cfIsSpam), "Where Spam engine detects spam", "", 27},
      {Field(cfSmtpAuth), "Where SMTP AUTH", "", 30},
      {Field(cfAntiVirus), "Where Scanned by Antivirus", "Antivirus", 31},
      {Field(cfCollectWords, "v"), "Where From: message header matches v", "v", 0},  // no row of its own
      {Kind(ckLocalRemote, 3), "Where Sender/Recipient is local/remote", "local/remote", 14},
      {Kind(ckMessageSize, 2048 + 1023, 1), "Where Message is < 2 kB", "< 2 kB", 20},
      {Kind(ckMessageSize, 5 * 1024, 0), "Where Message is > 5 kB", "> 5 kB", 20},
      {Kind(ckRFC822), "Where Message violates RFC822", "RFC822", 21},
      {Kind(ckExternalFilter), "Where Condition is execution of application", "application", 22},
      {exec, "Where Condition is execution of /usr/bin/check", "/usr/bin/check", 22},
      {Kind(ckBlockList), "Where Remote IP address is listed on DNSBL server", "server", 25},
      {zone, "Where Remote IP address is listed on DNSBL bl.example.org", "bl.example.org", 25},
      {Kind(ckSpamScore, 550, 0), "Where Spam score is > 5.50", "> 5.50", 28},
      {Kind(ckSpamScore, -25, 1), "Where Spam score is < -0.25", "< -0.25", 28},
      {Kind(ckBayes, 90, 1), "Where Bayesian probability is < 90 %", "< 90 %", 29},
      {Kind(ckTimeCriteria), "Where Local time meets criteria", "criteria", 32},
      {Kind(ckAlways), "All messages", "", 33},
      {Kind(ckNever), "Where From: message header matches %s", "%s", 0},  // a kind no row offers
  };
  // Each case is a filter with one condition and no action. Because ProcessNext is 1, no "Do not
  // process next" line is added, so the description holds exactly one line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TContentFilterItem filter;
    filter.Conditions = {c.condition};
    filter.Actions.ProcessNext = 1;
    Open(filter);
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0], c.line);
    if (*c.link)
      EXPECT_EQ(LinkTexts(), std::vector<std::string>{c.link});
    else
      EXPECT_TRUE(LinkTexts().empty());
    // The condition's template row is ticked in the list and is also recorded on its object as
    // TemplateRow.
    EXPECT_TRUE(form->ConditionListBox->Checked(c.row));
    EXPECT_EQ(form->ConditionObjects[0]->TemplateRow, c.row);
    // The form is hidden before the next case so that the next Open shows it again on the new
    // filter.
    form->Hide();
  }
}

// Each case starts from Reject with ProcessNext set, so the description has two lines. The action
// under test is always the second one, indented four spaces and prefixed with "and".
TEST_F(ContentFilterDialog, EveryActionReadsAsItsTemplateJoinedByAnd) {
  struct Case {
    void (*set)(TContentFilterActions&);
    int row;
    const char* line;  // the action's line after "Reject message"
  };
  // Forward ";" and CopyMessage without an address both show the placeholder "email address". A
  // real address takes the placeholder's place.
  const Case cases[] = {
      {[](TContentFilterActions& a) { a.Forward = ";"; }, 2, "Forward to email address"},
      {[](TContentFilterActions& a) { a.Forward = "x@example.com"; }, 2, "Forward to x@example.com"},
      {[](TContentFilterActions& a) { a.CopyMessage = 1; }, 3, "Copy to email address"},
      {[](TContentFilterActions& a) { a.CopyMessage = 1, a.CopyMessageTo = "c@example.com"; }, 3,
       "Copy to c@example.com"},
      {[](TContentFilterActions& a) { a.Respond = 1, a.RespondText = "hello"; }, 4, "Respond with message"},
      {[](TContentFilterActions& a) { a.SendMessage = 1; }, 5, "Send message"},
      {[](TContentFilterActions& a) { a.Execute = 1, a.ExecuteFilter = "run.sh"; }, 6, "Execute run.sh"},
      {[](TContentFilterActions& a) { a.EditHeaders = 1; }, 7, "Edit message header"},
      {[](TContentFilterActions& a) { a.HeaderFooter = 1; }, 8, "Add header/footer"},
      {[](TContentFilterActions& a) { a.StripAll = 1; }, 9, "Strip all attachments"},
      {[](TContentFilterActions& a) { a.Extract = 1; }, 10, "Extract all attachments to directory"},
      {[](TContentFilterActions& a) { a.Append = 1, a.AppendText = "seen"; }, 11, "Add seen to a file"},
      {[](TContentFilterActions& a) { a.SMTPResponse = 1; }, 12, "Respond with SMTP message text"},
      {[](TContentFilterActions& a) { a.FixRFC822 = 1; }, 13, "Fix RFC822 message violation"},
      {[](TContentFilterActions& a) { a.MarkGenuine = 1; }, 14, "Mark as Spam/Genuine"},
      {[](TContentFilterActions& a) { a.TarpitSender = 1; }, 15, "Tarpit sender's IP address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TContentFilterItem filter;
    filter.Actions.Reject = 1;
    filter.Actions.ProcessNext = 1;
    c.set(filter.Actions);
    Open(filter);
    ASSERT_EQ(Lines().size(), 2u);
    EXPECT_EQ(Lines()[0], "Reject message");
    EXPECT_EQ(Lines()[1], std::string("    and ") + c.line);
    EXPECT_EQ(form->ActionLines[0], 0);
    EXPECT_EQ(form->ActionLines[static_cast<std::size_t>(c.row)], 1);
    EXPECT_TRUE(form->ActionListBox->Checked(c.row));
    form->Hide();
  }
  // Accept and Delete name themselves in the first action's link.
  TContentFilterItem filter;
  filter.Actions.Accept = 1;
  filter.Actions.ProcessNext = 1;
  Open(filter);
  EXPECT_EQ(Lines(), std::vector<std::string>{"Accept message"});
}

// The second condition carries two brackets on each side and a NOT, and the third is linked by
// "or". The first condition's own link word is not shown, so its only link is its value.
TEST_F(ContentFilterDialog, BracketsNotAndLinksOfALaterCondition) {
  TContentFilterItem filter;
  TContentFilterCondition first = Field(cfFrom, "a");
  TContentFilterCondition second = Field(cfSubject, "offer");
  second.LinkAnd = 1;
  second.BracketsLeft = 2;
  second.LogicalNot = 1;
  second.BracketsRight = 2;
  TContentFilterCondition third = Field(cfSubject, std::string(40, 'x'));
  third.LinkAnd = 0;
  filter.Conditions = {first, second, third};
  filter.Actions.ProcessNext = 1;
  Open(filter);
  ASSERT_EQ(Lines().size(), 3u);
  EXPECT_EQ(Lines()[1], "    and ((! Where Subject: message header matches offer))");
  EXPECT_EQ(Lines()[2], "    or Where Subject: message header matches " + std::string(32, 'x') + " ...");
  // Links come in description order. The "and" and "or" link words sit between the value links,
  // and the 40-character value is cut to 32 characters followed by " ...".
  EXPECT_EQ(LinkTexts(), (std::vector<std::string>{"a", "and", "offer", "or", std::string(32, 'x') + " ..."}));
  // The "and" link starts four characters into its line.
  EXPECT_EQ(form->DescriptionBox->Links()[1].Start, form->DescriptionBox->LineStart(1) + 4);
  // The shortening only affects the displayed text. The stored condition still has all 40
  // characters.
  EXPECT_EQ(form->ConditionObjects[2]->Condition.Value, std::string(40, 'x'));  // only shown shorter
}

TEST_F(ContentFilterDialog, ShortenedLinksNeverCutACharacter) {
  // Exactly 32 bytes is not shortened and gets no " ..." suffix.
  EXPECT_EQ(TContentFilterItemForm::ShortenLinkText(std::string(32, 'a')), std::string(32, 'a'));
  // "é" is two bytes at bytes 31 and 32: both kept, and the following byte.
  const std::string text = std::string(30, 'a') + "b\xC3\xA9" + "cdef";
  EXPECT_EQ(TContentFilterItemForm::ShortenLinkText(text), std::string(30, 'a') + "b\xC3\xA9" + "c ...");
}

// A new filter with ProcessNext 0 gets the extra action line "Do not process next content
// filters".
TEST_F(ContentFilterDialog, TickingTemplatesAddsAndRemovesConditions) {
  TContentFilterItem filter;
  filter.Actions.Reject = 1;  // as a new filter from the page
  Open(filter);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Reject message", "    and Do not process next content filters"}));
  // The first tick on row 2 adds a Subject condition. Double-clicking the selected row adds a
  // second one of the same template.
  Tick(form->ConditionListBox, 2, true);
  form->ConditionListBox->SetItemIndex(2);
  form->ConditionListBox->DblClick();  // one more of the same template
  ASSERT_EQ(form->ConditionObjects.Count(), 2);
  // coIsOneOf is the operator a newly added field condition starts with.
  EXPECT_EQ(form->ConditionObjects[0]->Condition.Operator, coIsOneOf);
  EXPECT_EQ(form->ConditionObjects[1]->Condition.Field, cfSubject);
  EXPECT_EQ(Lines()[1], "    and Where Subject: message header matches some words");
  // After these two ticks the order is Subject, Subject, execution, RFC822, which is why index 3
  // is the RFC822 condition.
  Tick(form->ConditionListBox, 22, true);  // execution
  Tick(form->ConditionListBox, 21, true);
  EXPECT_EQ(form->ConditionObjects[3]->Condition.Flags, 15);  // RFC822: every violation
  // Unticking a row removes every condition of that template, leaving only execution and RFC822.
  Tick(form->ConditionListBox, 2, false);  // both Subject conditions go
  ASSERT_EQ(form->ConditionObjects.Count(), 2);
  EXPECT_EQ(form->ConditionObjects[0]->Condition.Kind, ckExternalFilter);

  // Ctrl inserts before the caret's condition.
  CaretToLine(1);
  shift = ssCtrl;
  Tick(form->ConditionListBox, 33, true);
  shift = 0;
  ASSERT_EQ(form->ConditionObjects.Count(), 3);
  EXPECT_EQ(form->ConditionObjects[1]->Condition.Kind, ckAlways);

  // Actions: Reject/Accept/Delete off clears all three, on again gives Reject;
  // Forward on keeps ";"; Mark as spam by default.
  form->EditedFilter.Actions.Accept = 1;
  Tick(form->ActionListBox, 0, false);
  EXPECT_EQ(form->EditedFilter.Actions.Reject + form->EditedFilter.Actions.Accept + form->EditedFilter.Actions.Delete, 0);
  Tick(form->ActionListBox, 0, true);
  EXPECT_EQ(form->EditedFilter.Actions.Reject, 1);
  Tick(form->ActionListBox, 2, true);
  EXPECT_EQ(form->EditedFilter.Actions.Forward, ";");
  Tick(form->ActionListBox, 14, true);
  EXPECT_EQ(form->EditedFilter.Actions.MarkSpam, 1);
  // Row 1 is the "Do not process next" action, so unticking it sets ProcessNext to 1.
  Tick(form->ActionListBox, 1, false);
  EXPECT_EQ(form->EditedFilter.Actions.ProcessNext, 1);
  Tick(form->ActionListBox, 2, false);
  EXPECT_TRUE(form->EditedFilter.Actions.Forward.empty());
}

TEST_F(ContentFilterDialog, ButtonsActOnTheCaretsCondition) {
  TContentFilterItem filter;
  filter.Conditions = {Field(cfFrom, "a"), Field(cfTo, "b"), Field(cfFrom, "c")};
  filter.Actions.Reject = 1;
  filter.Actions.ProcessNext = 1;
  Open(filter);
  CaretToLine(3);  // the action line
  for (TSpeedButton* b : {form->UpButton, form->DownButton, form->ConditionDeleteButton, form->RoundLButton,
                          form->RoundRButton, form->NotButton})
    EXPECT_FALSE(b->Enabled());
  CaretToLine(0, 3);
  EXPECT_FALSE(form->UpButton->Enabled());
  EXPECT_TRUE(form->DownButton->Enabled());
  form->DownButton->Click();
  EXPECT_EQ(form->ConditionObjects[1]->Condition.Value, "a");
  EXPECT_EQ(form->DescriptionBox->SelStart(), form->DescriptionBox->LineStart(1) + 3);

  // Two left brackets, one right bracket and NOT give "((! ... a)".
  form->RoundLButton->Click();
  form->RoundLButton->Click();
  form->RoundRButton->Click();
  form->NotButton->Click();
  EXPECT_EQ(Lines()[1], "    and ((! Where From: message header matches a)");
  // Ctrl makes the left-bracket button take one bracket away. Alt does the same for the right
  // bracket, and a count already at 0 stays at 0. A second NOT click switches NOT off again.
  shift = ssCtrl;
  form->RoundLButton->Click();
  shift = ssAlt;
  form->RoundRButton->Click();
  form->RoundRButton->Click();  // already 0: stays
  shift = 0;
  form->NotButton->Click();
  EXPECT_EQ(Lines()[1], "    and (Where From: message header matches a");

  // Deleting one of two From conditions keeps the row ticked; the last one unticks it.
  CaretToLine(1);
  form->ConditionDeleteButton->Click();
  EXPECT_TRUE(form->ConditionListBox->Checked(0));
  CaretToLine(1);
  form->ConditionDeleteButton->Click();
  EXPECT_FALSE(form->ConditionListBox->Checked(0));
  ASSERT_EQ(form->ConditionObjects.Count(), 1);
  EXPECT_EQ(form->ConditionObjects[0]->Condition.Value, "b");
}

TEST_F(ContentFilterDialog, LinksOpenTheirDialogsThroughThePostedMessage) {
  TContentFilterItem filter;
  TContentFilterCondition second = Field(cfSubject, "or");
  filter.Conditions = {Field(cfFrom, "a"), second};
  filter.Actions.Reject = 1;
  filter.Actions.ProcessNext = 1;
  // Each link opens the dialog of its own kind.
  Open(filter);
  // Links: 0 "a", 1 "and", 2 "or" (a value), 3 "Reject".
  prompts->ExpectModal("TContentHeader", [](TForm& f) {
    auto& d = static_cast<TContentHeader&>(f);
    EXPECT_EQ(d.ContainEdit->Text(), "a");
    EXPECT_TRUE(d.SelectButton->Visible());
    d.ContainEdit->TextFromUser("b@example.com");
    // Row 5 with Not ticked is the pair that gives coIsNot, following the RowOperator table
    // checked in StringConditionOperatorMapsBothWays.
    d.ContainListBox->ItemIndexFromUser(5);
    d.NotBox->CheckedFromUser(true);
    d.OKButton->Click();
  });
  ClickLink(0);
  EXPECT_EQ(form->ConditionObjects[0]->Condition.Value, "b@example.com");
  EXPECT_EQ(form->ConditionObjects[0]->Condition.Operator, coIsNot);
  EXPECT_EQ(Lines()[0], "Where From: message header matches b@example.com");

  prompts->ExpectModal("TContentBool", [](TForm& f) {
    auto& d = static_cast<TContentBool&>(f);
    EXPECT_TRUE(d.AndRadio->Checked());
    d.OrRadio->CheckedFromUser(true);
    d.OKButton->Click();
  });
  // The "and" link opens TContentBool. Choosing Or sets the condition's LinkAnd to 0 and also
  // updates the form's DefaultLinkAnd.
  ClickLink(1);
  EXPECT_EQ(form->ConditionObjects[1]->Condition.LinkAnd, 0);
  EXPECT_EQ(form->DefaultLinkAnd, 0);
  EXPECT_EQ(Lines()[1], "    or Where Subject: message header matches or");

  // "or" as a value far into its line is the value, not the link word.
  prompts->ExpectModal("TContentHeader", [](TForm& f) { static_cast<TContentHeader&>(f).CancelButton->Click(); });
  ClickLink(2);
  EXPECT_EQ(form->ConditionObjects[1]->Condition.Value, "or");

  prompts->ExpectModal("TContentActionForm", [](TForm& f) {
    auto& d = static_cast<TContentActionForm&>(f);
    EXPECT_TRUE(d.Reject->Checked());
    d.Delete->CheckedFromUser(true);
    d.OKButton->Click();
  });
  // The Reject link opens the action dialog. Ticking Delete there clears Reject, and the line now
  // reads "Delete message".
  ClickLink(3);
  EXPECT_EQ(form->EditedFilter.Actions.Delete, 1);
  EXPECT_EQ(form->EditedFilter.Actions.Reject, 0);
  EXPECT_EQ(Lines()[2], "Delete message");
  prompts->Verify();
}

// EditContentFilter shows the form modally and copies back only when OK is pressed. Cancel leaves
// the record equal to the copy taken before.
TEST_F(ContentFilterDialog, OkStoresCancelKeepsAndReadOnlyCannotBeSaved) {
  TContentFilterItem filter;
  filter.Title = "Old";
  filter.Conditions = {Field(cfFrom, "a")};
  filter.Actions.Reject = 1;
  filter.Actions.ProcessNext = 1;
  TContentFilterItem original = filter;

  prompts->ExpectModal("TContentFilterItemForm", [](TForm& f) {
    auto& d = static_cast<TContentFilterItemForm&>(f);
    d.TitleEdit->TextFromUser("New");
    d.ConditionListBox->CheckedFromUser(33, true);
    d.ActionListBox->CheckedFromUser(9, true);
    d.CancelButton->Click();
  });
  EXPECT_FALSE(EditContentFilter(filter));
  EXPECT_EQ(filter, original);

  prompts->ExpectModal("TContentFilterItemForm", [](TForm& f) {
    auto& d = static_cast<TContentFilterItemForm&>(f);
    EXPECT_EQ(d.TitleEdit->Text(), "Old");
    // The dialog is refilled from the record on each call, so the ticks from the cancelled run are
    // not there.
    EXPECT_EQ(d.ConditionObjects.Count(), 1);  // the cancelled tick is gone
    d.TitleEdit->TextFromUser("New");
    d.ConditionListBox->CheckedFromUser(33, true);
    d.ActionListBox->CheckedFromUser(9, true);
    d.OKButton->Click();
  });
  // Row 33 adds "All messages" as the second condition, and action row 9 sets StripAll.
  EXPECT_TRUE(EditContentFilter(filter));
  EXPECT_EQ(filter.Title, "New");
  ASSERT_EQ(filter.Conditions.size(), 2u);
  EXPECT_EQ(filter.Conditions[1].Kind, ckAlways);
  EXPECT_EQ(filter.Actions.StripAll, 1);

  // Conditions only: no action lines, and only the conditions come back.
  prompts->ExpectModal("TContentFilterItemForm", [](TForm& f) {
    auto& d = static_cast<TContentFilterItemForm&>(f);
    EXPECT_FALSE(d.ActionPanel->Visible());
    EXPECT_EQ(d.DescriptionBox->LineCount(), 2);
    // In conditions-only mode, a title changed inside the dialog is not copied back. Only the
    // conditions return, here with "All messages" unticked again.
    d.EditedFilter.Title = "changed behind";
    d.ConditionListBox->CheckedFromUser(33, false);
    d.OKButton->Click();
  });
  EXPECT_TRUE(EditContentFilter(filter, true));
  EXPECT_EQ(filter.Conditions.size(), 1u);
  EXPECT_EQ(filter.Title, "New");
  // When the call ends, the fixture's form reports ConditionsOnly as 0.
  EXPECT_EQ(form->ConditionsOnly, 0);

  filter.ReadOnly = 1;
  filter.ID = 0x123;
  prompts->ExpectModal("TContentFilterItemForm", [](TForm& f) {
    auto& d = static_cast<TContentFilterItemForm&>(f);
    EXPECT_FALSE(d.OKButton->Enabled());
    // The ID is shown as four hex digits, so 0x123 appears as "[0x0123]".
    EXPECT_EQ(d.FilterFlags->Caption(), "(Read Only) [0x0123]");
    EXPECT_TRUE(d.ActionPanel->Visible());
    d.CancelButton->Click();
  });
  EXPECT_FALSE(EditContentFilter(filter));
  prompts->Verify();
}

// Condition b is linked by "or" and carries a SecondValue, so the round trip also checks that link
// choice and stored extra values survive.
TEST_F(ContentFilterDialog, StoreAndLoadConditionsRoundTrip) {
  TContentFilterItem filter;
  TContentFilterCondition a = Field(cfBody, "x");
  a.Flags = 7;
  a.BracketsLeft = 1;
  TContentFilterCondition b = Kind(ckSpamScore, 420, 1);
  b.LinkAnd = 0;
  b.BracketsRight = 1;
  b.SecondValue = "kept";
  filter.Conditions = {a, b};
  Open(filter);
  EXPECT_EQ(form->DefaultLinkAnd, 0);  // follows the last condition loaded
  // StoreConditions writes the objects back into EditedFilter.Conditions, equal field by field to
  // the input, including SecondValue "kept".
  form->StoreConditions();
  EXPECT_EQ(form->EditedFilter.Conditions, filter.Conditions);
  form->EditedFilter.Conditions.pop_back();
  // LoadConditions rebuilds the objects from the shortened list. ClearConditions then empties
  // them.
  form->LoadConditions();
  EXPECT_EQ(form->ConditionObjects.Count(), 1);
  form->ClearConditions();
  EXPECT_EQ(form->ConditionObjects.Count(), 0);
}

// -- Value dialogs ------------------------------------------------------------

class ValueDialogs : public ContentFilterDialog {};

// Each row of the operator list has one code without NOT and one with it. OperatorRow maps both
// codes back to the row, and an unknown code such as 200 falls back to row 0.
TEST_F(ValueDialogs, StringConditionOperatorMapsBothWays) {
  const std::uint8_t without[] = {8, 4, 10, 2, 3, 0, 12};
  const std::uint8_t with[] = {9, 5, 11, 6, 7, 1, 13};
  for (int row = 0; row < 7; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(TContentHeader::RowOperator(row, false), without[row]);
    EXPECT_EQ(TContentHeader::RowOperator(row, true), with[row]);
    EXPECT_EQ(TContentHeader::OperatorRow(without[row]), row);
    EXPECT_EQ(TContentHeader::OperatorRow(with[row]), row);
  }
  EXPECT_EQ(TContentHeader::OperatorRow(200), 0);

  auto* d = app->CreateForm<TContentHeader>();
  struct Case {
    std::uint8_t field;
    bool parseXml, select;
  };
  // The parse-XML box appears for Body and Whole Message. The select button appears for From and
  // Sender.
  for (const Case& c : {Case{cfSubject, false, false}, Case{cfBody, true, false}, Case{cfWholeMessage, true, false},
                        Case{cfFrom, false, true}, Case{cfSender, false, true}}) {
    SCOPED_TRACE(c.field);
    TContentFilterCondition cond = Field(c.field, "v");
    cond.Operator = coIsNoneOf;
    cond.Flags = 0xFF;
    // coIsNoneOf is shown as row 0 with Not ticked. This matches the tables above: row 0 with NOT
    // is code 9.
    d->Fill(cond);
    EXPECT_EQ(d->IgnoreXML->Visible(), c.parseXml);
    EXPECT_EQ(d->SelectButton->Visible(), c.select);
    EXPECT_EQ(d->ContainListBox->ItemIndex(), 0);
    EXPECT_TRUE(d->NotBox->Checked());
    d->ReadBack(cond);
    // 0xFF reads back as 7, because only the three low bits have controls in the dialog.
    EXPECT_EQ(cond.Flags, 7);  // bits the dialog does not show end as 0
    EXPECT_EQ(cond.Operator, coIsNoneOf);
    const int narrowed = d->ContainEdit->Width();
    d->Restore();
    EXPECT_FALSE(d->IgnoreXML->Visible());
    EXPECT_FALSE(d->SelectButton->Visible());
    // Showing the select button narrows ContainEdit. Restore hides both controls and widens the
    // edit again only for those fields.
    EXPECT_EQ(d->ContainEdit->Width() > narrowed, c.select);
  }
}

// Always returns true, appending "[example.com]" to the given value with ";" between entries.
class DomainPicker : public IAccountPicker {
 public:
  bool SelectItem(const std::string&, std::string& value, bool, int) override {
    value = value.empty() ? "[example.com]" : value + ";[example.com]";
    return true;
  }
};

// The text already in the edit keeps its brackets. The picked domain enters without them, joined
// to the existing text with ";".
TEST_F(ValueDialogs, PickedDomainsEnterTheirPlainName) {
  DomainPicker picker;
  ShellServices().SetPicker(&picker);
  auto* d = app->CreateForm<TContentHeader>();
  d->ContainEdit->SetText("a@[x].org");
  d->SelectButton->Click();
  EXPECT_EQ(d->ContainEdit->Text(), "a@[x].org;example.com");
  ShellServices().SetPicker(nullptr);
}

// Sizes are stored in bytes and shown in whole kB, so 3000 shows as 2, since 3000/1024 is 2. Typed
// text that is not a whole number, such as "1.5" or "abc", reads back as 0. Spam hits are stored
// in hundredths: "5.5" and "5,5" both give 550, and "7.129" gives 712.
TEST_F(ValueDialogs, SizeProbabilityAndScoreUnits) {
  struct Case {
    std::uint8_t kind;
    std::int32_t stored;
    const char* shown;
    const char* typed;
    std::int32_t read;
    const char* caption;
    const char* unit;
  };
  const Case cases[] = {
      {ckMessageSize, 2048, "2", "2", 2048, "Message Size", "kB"},
      {ckMessageSize, 3000, "2", "1.5", 0, "Message Size", "kB"},
      {ckMessageSize, 0, "0", "abc", 0, "Message Size", "kB"},
      {ckBayes, 85, "85", "90", 90, "Spam Probability", "%"},
      {ckSpamScore, 550, "5.50", "5.5", 550, "Spam Hits", ""},
      {ckSpamScore, 550, "5.50", "5,5", 550, "Spam Hits", ""},
      {ckSpamScore, 0, "0.00", "7.129", 712, "Spam Hits", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TContentFilterCondition cond = Kind(c.kind, c.stored, 1);
    prompts->ExpectModal("TContentSize", [&](TForm& f) {
      auto& d = static_cast<TContentSize&>(f);
      EXPECT_EQ(d.Caption(), c.caption);
      EXPECT_EQ(d.KBytesLabel->Caption(), c.unit);
      EXPECT_EQ(d.MessageSizeEdit->Text(), c.shown);
      // Stored SizeSmaller 1 appears as row 0. The user's choice of row 1 reads back as
      // SizeSmaller 0, so the row order runs opposite to the stored value.
      EXPECT_EQ(d.MessageSizeSmallerBox->ItemIndex(), 0);
      d.MessageSizeEdit->SetText(c.typed);
      d.MessageSizeSmallerBox->ItemIndexFromUser(1);
      d.OKButton->Click();
    });
    // One TContentSize dialog serves all three kinds. After every call its caption and unit are
    // put back to the Message Size texts.
    EXPECT_TRUE(EditConditionValueDialog(cond));
    EXPECT_EQ(cond.Number, c.read);
    EXPECT_EQ(cond.SizeSmaller, 0);
    auto* d = ValueDialog<TContentSize>();
    EXPECT_EQ(d->Caption(), "Message Size");  // restored
    EXPECT_EQ(d->KBytesLabel->Caption(), "kB");
  }
  // Cancel changes nothing and restores the captions too.
  TContentFilterCondition cond = Kind(ckBayes, 10, 1);
  prompts->ExpectModal("TContentSize", [](TForm& f) {
    auto& d = static_cast<TContentSize&>(f);
    d.MessageSizeEdit->SetText("99");
    d.CancelButton->Click();
  });
  EXPECT_FALSE(EditConditionValueDialog(cond));
  EXPECT_EQ(cond.Number, 10);
  EXPECT_EQ(ValueDialog<TContentSize>()->SizeLabel->Caption(), "&Message size:");
}

TEST_F(ValueDialogs, FlagDialogsAndTypesFillAndReadBack) {
  // Sender/Recipient: every Number reads back; Remote disables the account radios.
  auto* sr = app->CreateForm<TSenderRecipientForm>();
  // Exists is enabled only while bit 2 of the number is clear.
  for (std::int32_t n : {0, 1, 2, 3, 4, 5, 12, 13, 15}) {
    SCOPED_TRACE(n);
    sr->Fill(n);
    EXPECT_EQ(sr->Number(), n);
    EXPECT_EQ(sr->Exists->Enabled(), (n & 2) == 0);
  }
  // 12 has bit 2 clear. Checking Remote sets it, giving 14, which disables Exists while keeping
  // the bits of 12.
  sr->Fill(12);
  sr->Remote->CheckedFromUser(true);
  EXPECT_FALSE(sr->Exists->Enabled());
  EXPECT_EQ(sr->Number(), 14);  // the disabled radios still count

  // Each single bit and the full mask 15 read back unchanged.
  auto* rfc = app->CreateForm<TRFC822ViolationForm>();
  for (std::uint8_t f : {0, 1, 2, 4, 8, 15}) {
    rfc->Fill(f);
    EXPECT_EQ(rfc->Flags(), f);
  }
  TContentFilterCondition av = Field(cfAntiVirus);
  av.Flags = 0xFF;
  prompts->ExpectModal("TContentAVForm", [](TForm& f) {
    auto& d = static_cast<TContentAVForm&>(f);
    EXPECT_TRUE(d.HasVirus->Checked() && d.PassProt->Checked() && d.NoVirus->Checked());
    d.PassProt->CheckedFromUser(false);
    d.OKButton->Click();
  });
  // From 0xFF, unticking PassProt leaves 10, because bits without a box are dropped. The antivirus
  // link text does not depend on these flags.
  EXPECT_TRUE(EditConditionValueDialog(av));
  EXPECT_EQ(av.Flags, 10);
  EXPECT_FALSE(ConditionValueChangesLink(av));

  // Rows and type codes map through this table in both directions. For example, row 2 is type 1
  // and row 0 is type 2.
  const std::uint8_t types[] = {2, 0, 1, 3};
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(TContentExecutableForm::RowType(row), types[row]);
    EXPECT_EQ(TContentExecutableForm::TypeRow(types[row]), row);
  }
  auto* ex = app->CreateForm<TContentExecutableForm>();
  ex->ExecType->SetItemIndex(3);
  ex->Fill("p", 9);  // outside 0..3: the row shown before stays
  EXPECT_EQ(ex->ExecType->ItemIndex(), 3);

  // Only the low byte of 0x101 is used, which is type 1 and therefore row 2. Choosing row 0 stores
  // type 2 and drops the high byte, so Number becomes 2.
  TContentFilterCondition exec = Kind(ckExternalFilter, 0x101);
  prompts->ExpectModal("TContentExecutableForm", [](TForm& f) {
    auto& d = static_cast<TContentExecutableForm&>(f);
    EXPECT_EQ(d.ExecType->ItemIndex(), 2);  // the low byte: cdecl
    d.ExecType->ItemIndexFromUser(0);
    d.ExecutableEdit->TextFromUser("/bin/true");
    d.OKButton->Click();
  });
  EXPECT_TRUE(EditConditionValueDialog(exec));
  EXPECT_EQ(exec.Number, 2);
  EXPECT_EQ(exec.Value, "/bin/true");
}

TEST_F(ValueDialogs, TimeCriteriaRoundTripAndInvalidDates) {
  TTimeCriteria record;
  record.WeekdayTest = 1;
  // Weekdays 1 and 5 are on, and the time range runs from 08:30 to 17:00.
  record.Weekdays[1] = record.Weekdays[5] = 1;
  record.TimeTest = 1;
  record.StartTime = ShortTextToTime("08:30").value();
  record.EndTime = ShortTextToTime("17:00").value();
  std::string value;
  PackTimeCriteria(value, record, false);
  auto* d = app->CreateForm<TContentTimeForm>();
  d->Fill(value);
  EXPECT_EQ(d->FFromTime->Text(), "08:30");
  EXPECT_EQ(d->FFromDate->Text(), "");
  EXPECT_FALSE(d->FFromDate->Enabled());
  EXPECT_TRUE(d->Days[1]->Enabled());
  // The dates box is off, so the date edits are empty and disabled. Value() packs the controls
  // back into exactly the string that Fill received.
  EXPECT_EQ(d->Value(), value);
  d->Dates->CheckedFromUser(true);
  EXPECT_TRUE(d->FFromDate->Enabled());
  d->FFromDate->SetText("2026/02/30");
  d->FToDate->SetText("2026/12/24");
  d->FFromTime->SetText("25:00");
  // Refilling from the packed controls shows how bad input is stored. An impossible calendar day
  // comes back as an empty date edit, and the hour 25 comes back as 00:00.
  d->Fill(d->Value());
  EXPECT_EQ(d->FFromDate->Text(), "");  // invalid: a zero date
  EXPECT_EQ(d->FToDate->Text(), "2026/12/24");
  EXPECT_EQ(d->FFromTime->Text(), "00:00");
}

TEST_F(ValueDialogs, ActionDialogsFillAndReadBack) {
  TContentFilterActions a;
  a.Forward = ";";
  // Forward ";" is shown as an empty address with a browse button. OK with the edit still empty
  // keeps Forward on.
  prompts->ExpectModal("TInputFieldsForm", [](TForm& f) {
    auto& d = static_cast<TInputFieldsForm&>(f);
    EXPECT_EQ(d.Caption(), "Email Address");
    EXPECT_EQ(d.ItemLabel->Caption(), "&Email Address:");
    EXPECT_EQ(d.ItemEdit->Text(), "");
    EXPECT_TRUE(d.ItemButton->Visible());
    d.OKButton->Click();
  });
  EXPECT_TRUE(EditActionValueDialog(a, 2));
  EXPECT_EQ(a.Forward, ";");  // stays on without an address
  prompts->ExpectModal("TInputFieldsForm", [](TForm& f) {
    auto& d = static_cast<TInputFieldsForm&>(f);
    d.ItemEdit->TextFromUser("x@example.com");
    d.OKButton->Click();
  });
  EXPECT_TRUE(EditActionValueDialog(a, 2));
  EXPECT_EQ(a.Forward, "x@example.com");

  // Row 12 asks for the SMTP response text and has no browse button.
  prompts->ExpectModal("TInputFieldsForm", [](TForm& f) {
    auto& d = static_cast<TInputFieldsForm&>(f);
    EXPECT_EQ(d.Caption(), "SMTP Response");
    EXPECT_FALSE(d.ItemButton->Visible());
    d.ItemEdit->TextFromUser("550 go away");
    d.OKButton->Click();
  });
  EXPECT_TRUE(EditActionValueDialog(a, 12));
  EXPECT_EQ(a.SMTPMessage, "550 go away");

  a.MarkSpam = 1;
  // Switching to Genuine clears MarkSpam and sets MarkGenuine.
  prompts->ExpectModal("TContentSpamGenuineForm", [](TForm& f) {
    auto& d = static_cast<TContentSpamGenuineForm&>(f);
    EXPECT_TRUE(d.SpamRadio->Checked());
    d.GenuineRadio->CheckedFromUser(true);
    d.OKButton->Click();
  });
  EXPECT_TRUE(EditActionValueDialog(a, 14));
  EXPECT_EQ(a.MarkSpam, 0);
  EXPECT_EQ(a.MarkGenuine, 1);

  // ExtractPackage 2 shows Overwrite ticked and Package unticked. Ticking Package gives 3, so here
  // Package is bit 1 and Overwrite is bit 2.
  a.ExtractPackage = 2;
  prompts->ExpectModal("TExtractAttach", [](TForm& f) {
    auto& d = static_cast<TExtractAttach&>(f);
    EXPECT_FALSE(d.Package->Checked());
    EXPECT_TRUE(d.Overwrite->Checked());
    d.Package->CheckedFromUser(true);
    d.Directory->TextFromUser("/srv/x/");
    d.OKButton->Click();
  });
  EXPECT_TRUE(EditActionValueDialog(a, 10));
  EXPECT_EQ(a.ExtractPackage, 3);
  EXPECT_EQ(a.ExtractTo, "/srv/x/");

  prompts->ExpectModal("TAppendFile", [](TForm& f) {
    auto& d = static_cast<TAppendFile&>(f);
    d.AppendFile->TextFromUser("log.txt");
    d.AppendText->TextFromUser("$FROM$");
    d.AppendRewrite->CheckedFromUser(true);
    d.CancelButton->Click();
  });
  // Cancel leaves AppendFile empty. Row 9, strip all attachments, has no value dialog, so the call
  // returns false without showing anything.
  EXPECT_FALSE(EditActionValueDialog(a, 11));
  EXPECT_TRUE(a.AppendFile.empty());
  EXPECT_FALSE(EditActionValueDialog(a, 9));  // no dialog
  prompts->Verify();
}

TEST_F(ValueDialogs, MessageActionsFillAndReadBack) {
  TContentFilterActions a;
  a.RespondFrom = "me@example.com";
  a.RespondSubject = "Away";
  a.RespondText = "Back soon.\r\nRegards\r\n  \r\n";
  a.RespondSendType = 2;
  // Respond: no "To"; the text without its trailing blank lines; the type
  // from the record. OK reads the lines back, each ended by CR LF.
  prompts->ExpectModal("TContentMessageForm", [](TForm& f) {
    auto& d = static_cast<TContentMessageForm&>(f);
    EXPECT_FALSE(d.ToEdit->Enabled());
    EXPECT_EQ(d.ToEdit->Text(), "");
    EXPECT_EQ(d.FromEdit->Text(), "me@example.com");
    EXPECT_TRUE(d.TextButton->Checked());
    EXPECT_EQ(d.Memo->Lines(), (TStringArray{"Back soon.", "Regards"}));
    EXPECT_TRUE(d.EmaiLIMRadio->Checked());
    d.SubjectEdit->TextFromUser("Out of office");
    d.IMRadio->CheckedFromUser(true);
    d.OKButton->Click();
  });
  EXPECT_TRUE(EditActionValueDialog(a, 4));
  EXPECT_EQ(a.RespondSubject, "Out of office");
  EXPECT_EQ(a.RespondText, "Back soon.\r\nRegards\r\n");
  EXPECT_EQ(a.RespondIsFile, 0);
  EXPECT_EQ(a.RespondSendType, 1);
  ASSERT_NE(ContentMessageForm(), nullptr);
  // Respond disables ToEdit only while its dialog is shown. Afterwards the shared form has the
  // edit enabled again.
  EXPECT_TRUE(ContentMessageForm()->ToEdit->Enabled());  // usable again afterwards

  // Send: "To" shown and edited; a message file instead of a text.
  a.SendTo = "a@example.com";
  a.SendIsFile = 1;
  a.SendText = "/srv/notice.txt";
  // A record with SendIsFile set shows the file button, the file name and an empty memo. OK keeps
  // the file, and SendSendType is 0.
  prompts->ExpectModal("TContentMessageForm", [](TForm& f) {
    auto& d = static_cast<TContentMessageForm&>(f);
    EXPECT_TRUE(d.ToEdit->Enabled());
    EXPECT_EQ(d.ToEdit->Text(), "a@example.com");
    EXPECT_TRUE(d.FileNameButton->Checked());
    EXPECT_EQ(d.MessageFileEdit->Text(), "/srv/notice.txt");
    EXPECT_TRUE(d.Memo->Lines().empty());
    d.ToEdit->TextFromUser("a@example.com;b@example.com");
    d.OKButton->Click();
  });
  EXPECT_TRUE(EditActionValueDialog(a, 5));
  EXPECT_EQ(a.SendTo, "a@example.com;b@example.com");
  EXPECT_EQ(a.SendIsFile, 1);
  EXPECT_EQ(a.SendText, "/srv/notice.txt");
  EXPECT_EQ(a.SendSendType, 0);

  // A pattern replaces the memo's whole text; Cancel changes nothing.
  prompts->ExpectModal("TContentMessageForm", [](TForm& f) {
    auto& d = static_cast<TContentMessageForm&>(f);
    d.TextButton->CheckedFromUser(true);
    // Popup item 1 replaces the whole memo text with MessagePattern(1). Cancel then leaves
    // SendText as it was.
    d.PopupMenu->Items()->Items(1)->Click();
    EXPECT_EQ(d.MemoText(), MessagePattern(1));
    d.CancelButton->Click();
  });
  EXPECT_FALSE(EditActionValueDialog(a, 5));
  EXPECT_EQ(a.SendText, "/srv/notice.txt");
  prompts->Verify();
}

TEST_F(ValueDialogs, HeadersDialogEditsTheActionList) {
  TContentFilterActions a;
  // Each line starts with an action code followed by the header. 0 shows as Add/Change and 1 as
  // Remove. The blank line is not listed, and "7odd" gets an empty action label.
  a.HeaderActions = "0X-Tag: one\r\n\r\n1Received\r\n7odd";
  EXPECT_EQ(TContentEditHeader::RowText("1Received"), "Remove;Received");
  EXPECT_EQ(TContentEditHeader::RowText("7odd"), ";odd");
  EXPECT_EQ(TContentEditHeader::RowText("xyz"), "Add/Change;yz");
  prompts->ExpectModal("TContentEditHeader", [](TForm& f) {
    auto& d = static_cast<TContentEditHeader&>(f);
    EXPECT_EQ(d.HeaderList->Items(), (std::vector<std::string>{"Add/Change;X-Tag: one", "Remove;Received", ";odd"}));
    EXPECT_EQ(d.HeaderEdit->Text(), "X-Tag: one");
    EXPECT_FALSE(d.HeaderEdit->Enabled());
    // The first Add click only enables the edit. A second click commits it, and an empty edit adds
    // nothing.
    d.AddButton->Click();  // start adding
    EXPECT_TRUE(d.HeaderEdit->Enabled());
    EXPECT_FALSE(d.ChangeButton->Enabled());
    d.AddButton->Click();  // commit an empty edit: nothing added
    EXPECT_EQ(d.HeaderList->Items().size(), 3u);
    d.AddButton->Click();
    d.DeleteRadio->CheckedFromUser(true);
    d.HeaderEdit->TextFromUser("X-Spam");
    // The new line is appended at the end with code 1, because the Delete radio was chosen, and it
    // becomes the selected row.
    d.AddButton->Click();
    EXPECT_EQ(d.HeaderList->ItemIndex(), 3);
    d.HeaderList->SetItemIndex(1);  // the second row: "1Received"
    d.ChangeButton->Click();
    d.HeaderEdit->TextFromUser("Received-SPF");
    // OK commits the pending change of row 1 before closing.
    d.OKButton->Click();  // the pending change is stored
  });
  EXPECT_TRUE(EditActionValueDialog(a, 7));
  // The result keeps the blank line and "7odd" in place, replaces row 1's header, appends
  // "1X-Spam" and ends every line with CR LF.
  EXPECT_EQ(a.HeaderActions, "0X-Tag: one\r\n\r\n1Received-SPF\r\n7odd\r\n1X-Spam\r\n");

  prompts->ExpectModal("TContentEditHeader", [](TForm& f) {
    auto& d = static_cast<TContentEditHeader&>(f);
    d.HeaderList->SetItemIndex(0);
    d.DeleteButton->Click();
    d.OKButton->Click();
  });
  // The confirmation is asked inside the dialog when Delete is clicked. Answering yes removes only
  // the first line, so the blank line becomes the first line.
  prompts->ExpectMessage("Are you sure to remove this item?", mrYes, "Question");  // asked inside the dialog
  EXPECT_TRUE(EditActionValueDialog(a, 7));
  EXPECT_EQ(a.HeaderActions, "\r\n1Received-SPF\r\n7odd\r\n1X-Spam\r\n");
}

TEST_F(ValueDialogs, HeaderFooterPairsSplitAndJoin) {
  struct Case {
    const char* value;
    const char* text;
    const char* html;
  };
  for (const Case& c : {Case{"h.txt;h.htm", "h.txt", "h.htm"}, Case{"h.txt", "h.txt", ""}, Case{"", "", ""},
                        Case{";h.htm", "", "h.htm"}}) {
    SCOPED_TRACE(c.value);
    // ";" separates the text file from the HTML file. Without ";" the whole value is the text
    // file.
    auto [text, html] = THeaderFooterForm::SplitPair(c.value);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(html, c.html);
  }
  // An empty side is left out together with the ";". An HTML file alone is therefore stored
  // without its marker.
  EXPECT_EQ(THeaderFooterForm::JoinPair("a.txt", "a.htm"), "a.txt;a.htm");
  EXPECT_EQ(THeaderFooterForm::JoinPair("", "a.htm"), "a.htm");
  EXPECT_EQ(THeaderFooterForm::JoinPair("a.txt", ""), "a.txt");

  std::string header = "top.txt;top.htm", footer = "foot.txt";
  prompts->ExpectModal("THeaderFooterForm", [](TForm& f) {
    auto& d = static_cast<THeaderFooterForm&>(f);
    EXPECT_FALSE(d.CheckboxPanel->Visible());
    EXPECT_EQ(d.HeaderHTMLEdit->Text(), "top.htm");
    d.HeaderEdit->TextFromUser("");  // the HTML file alone
    d.FooterHTMLEdit->TextFromUser("foot.htm");
    d.OKButton->Click();
  });
  EXPECT_TRUE(EditHeaderFooter(header, footer));
  // With the text file cleared, the header is stored as just "top.htm". The footer gains its HTML
  // file after ";".
  EXPECT_EQ(header, "top.htm");
  EXPECT_EQ(footer, "foot.txt;foot.htm");
  // The checkbox panel is hidden only while the action's dialog is shown, and it is visible again
  // afterwards.
  EXPECT_TRUE(ValueDialog<THeaderFooterForm>()->CheckboxPanel->Visible());
  prompts->ExpectModal("THeaderFooterForm", [](TForm& f) {
    auto& d = static_cast<THeaderFooterForm&>(f);
    // Because the stored value has no ";", the next split reads it as the text file.
    EXPECT_EQ(d.HeaderEdit->Text(), "top.htm");  // shown as the text file next time
    d.HeaderEdit->TextFromUser("changed");
    d.CancelButton->Click();
  });
  EXPECT_FALSE(EditHeaderFooter(header, footer));
  EXPECT_EQ(header, "top.htm");
}

TEST_F(ValueDialogs, HeaderFooterBrowseButtonsFillTheirOwnRow) {
  std::string header, footer;
  // Each browse button opens a file prompt and fills only the edit of its own row.
  prompts->ExpectModal("THeaderFooterForm", [this](TForm& f) {
    auto& d = static_cast<THeaderFooterForm&>(f);
    const struct {
      TButton* button;
      TEdit* edit;
      const char* file;
    } rows[] = {{d.ButtonA, d.HeaderEdit, "/h.txt"},
                {d.Button1, d.HeaderHTMLEdit, "/h.htm"},
                {d.ButtonB, d.FooterEdit, "/f.txt"},
                {d.Button2, d.FooterHTMLEdit, "/f.htm"}};
    for (const auto& row : rows) {
      SCOPED_TRACE(row.file);
      prompts->ExpectOpenFile(row.file);
      row.button->Click();
      EXPECT_EQ(row.edit->Text(), row.file);
    }
    d.OKButton->Click();
  });
  EXPECT_TRUE(EditHeaderFooter(header, footer));
  EXPECT_EQ(header, "/h.txt;/h.htm");
  EXPECT_EQ(footer, "/f.txt;/f.htm");
}

// The tags file holds the header pair, the footer pair, two kept lines and a number of direction
// flags.
TEST_F(ValueDialogs, TagsFileDefaultsCommentsAndKeptLines) {
  testsupport::TempDir dir;
  const std::string missing = dir.file("tags.dat");
  // A missing file opens with L2R and R2R ticked.
  prompts->ExpectModal("THeaderFooterForm", [](TForm& f) {
    auto& d = static_cast<THeaderFooterForm&>(f);
    EXPECT_TRUE(d.CheckboxPanel->Visible());
    EXPECT_FALSE(d.L2L->Checked());
    EXPECT_TRUE(d.L2R->Checked());
    EXPECT_TRUE(d.R2R->Checked());
    EXPECT_FALSE(d.R2L->Checked());
    d.CancelButton->Click();
  });
  EXPECT_FALSE(EditHeaderFooterFile(missing));
  EXPECT_FALSE(std::filesystem::exists(missing));  // Cancel writes nothing

  const std::string empty = dir.write("empty.dat", "");
  // An empty file has no flags line, so all four boxes start unticked.
  prompts->ExpectModal("THeaderFooterForm", [](TForm& f) {
    auto& d = static_cast<THeaderFooterForm&>(f);
    EXPECT_FALSE(d.L2R->Checked() || d.R2R->Checked() || d.L2L->Checked() || d.R2L->Checked());
    d.CancelButton->Click();
  });
  EXPECT_FALSE(EditHeaderFooterFile(empty));

  // The "# the header" comment is dropped when the file is read. The flags value 5 ticks L2L and
  // R2L, and adding R2R gives 13, so R2R is bit 8.
  const std::string file =
      dir.write("tags.dat", "h.txt;h.htm # the header\r\nf.txt\r\nold-h\r\nold-f\r\n5\r\n");
  prompts->ExpectModal("THeaderFooterForm", [](TForm& f) {
    auto& d = static_cast<THeaderFooterForm&>(f);
    EXPECT_EQ(d.HeaderHTMLEdit->Text(), "h.htm");
    EXPECT_EQ(d.FooterEdit->Text(), "f.txt");
    EXPECT_TRUE(d.L2L->Checked());
    EXPECT_TRUE(d.R2L->Checked());
    d.R2R->CheckedFromUser(true);
    d.OKButton->Click();
  });
  EXPECT_TRUE(EditHeaderFooterFile(file));
  EXPECT_EQ(dir.read(file), "h.txt;h.htm\r\nf.txt;\r\nold-h\r\nold-f\r\n13\r\n");

  // A file that exists but cannot be read is not edited (it would lose lines 3 and 4).
  const std::string folder = dir.file("sub");
  std::filesystem::create_directories(folder);
  // A folder exists but cannot be read as the file, so the error message is shown and the call
  // returns false without writing anything.
  prompts->ExpectMessage(MessageTexts::cCommandErr, mrOk, "Error");
  EXPECT_FALSE(EditHeaderFooterFile(folder));
  prompts->Verify();
}

}  // namespace

// -- In the program -------------------------------------------------------------

#include "PagesFixture.h"
#include "console/forms/ConsoleMain.h"
#include "pages/PageForms.h"
#include "platform/PreferenceStore.h"

namespace {

// Runs the whole console through PagesFixture, with an in-memory preference store and shell
// services reset to their defaults.
class ContentFilterDialogsInTheConsole : public pagestest::PagesFixture {
 protected:
  ContentFilterDialogsInTheConsole() {
    SetConsolePreferenceStore(&preferences);
    ShellServices() = TShellServices{};
    pagestest::MakeProgramForms(*app);
  }
  // Teardown runs in the reverse order of setup: prompts, then the application, then the shared
  // services and the preference store.
  ~ContentFilterDialogsInTheConsole() override {
    prompts.reset();
    app.reset();
    ShellServices() = TShellServices{};
    SetConsolePreferenceStore(nullptr);
  }
  MemoryPreferenceStore preferences;
};

TEST_F(ContentFilterDialogsInTheConsole, MadeAtStartAndTheHeaderFooterButtonEditsTagsDat) {
  ASSERT_NE(ContentFilterItemForm(), nullptr);
  // Each value dialog is looked up by its component name, which shows that it was created when the
  // program's forms were made.
  for (const char* name : {"ContentHeader", "ContentSize", "ContentBool", "HeaderFooterForm", "ContentEditHeader",
                           "ContentTimeForm", "ContentSpamGenuineForm", "ExtractAttach", "AppendFile"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(app->FindComponent(name), nullptr);
  }
  ui::TForm* main = PageHost().HostForm();
  ASSERT_NE(main, nullptr);
  auto* button = main->Find<ui::TControl>("HeaderFooterButton");
  ASSERT_NE(button, nullptr);
  // The button's Tag is checked together with what a click on it does.
  EXPECT_EQ(button->Tag, 15);
  // The flags value 2 shows as L2R ticked. After the footer is edited, the header, the two kept
  // lines and the flags come back unchanged, and the footer gets a trailing ";".
  console.Write("config/tags.dat", "a.txt;a.htm\r\n\r\nx\r\ny\r\n2\r\n");
  prompts->ExpectModal("THeaderFooterForm", [](ui::TForm& f) {
    auto& d = static_cast<THeaderFooterForm&>(f);
    EXPECT_EQ(d.HeaderEdit->Text(), "a.txt");
    EXPECT_TRUE(d.L2R->Checked());
    d.FooterEdit->TextFromUser("f.txt");
    d.OKButton->Click();
  });
  button->Click();
  prompts->Verify();
  EXPECT_EQ(console.Read("config/tags.dat"), "a.txt;a.htm\r\nf.txt;\r\nx\r\ny\r\n2\r\n");
}

}  // namespace
