// The rule dialog: every Item row and Function, with and without the option
// boxes, written, read by the rule reader, shown by the list and opened
// again in the dialog; the action prefixes and forwards; what the inputs
// allow; and the rules OK refuses.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "antispam/forms/BWItemForm.h"
#include "antispam/forms/BWRuleLines.h"
#include "contentfilter/FilterRules.h"
#include "support/ui/ScriptedPrompts.h"
#include "ui/UI.h"

namespace {

// The operator codes of the Function rows, plain and negated.
constexpr int kOperators[6][2] = {{8, 9}, {10, 11}, {2, 6}, {3, 7}, {0, 1}, {12, 13}};

// Each test gets a fresh application, scripted prompts built on it and one TBWItemForm made by
// that application; every Run call reuses that same dialog, so it must set RuleLine and
// DefaultAction each time.
class BWItemFormTest : public ::testing::Test {
 protected:
  BWItemFormTest() {
    app = std::make_unique<ui::TApplication>();
    prompts = std::make_unique<testsupport::ScriptedPrompts>(*app);
    dialog = app->Make<TBWItemForm>("");
  }
  // The prompts are released before the application they were constructed with, so they never
  // refer to a destroyed application.
  ~BWItemFormTest() override {
    prompts.reset();
    app.reset();
  }

  // Shows the dialog on `line`; `user` plays the user, then OK. The line
  // written, or "" after Cancel.
  std::string Run(const std::string& line, std::uint8_t defaultAction,
                  const std::function<void(TBWItemForm&)>& user = nullptr) {
    // Both inputs are set before ShowModal, because the dialog fills its controls from them when
    // it opens.
    dialog->RuleLine = line;
    dialog->DefaultAction = defaultAction;
    prompts->ExpectModal("TBWItemForm", [&](ui::TForm&) {
      if (user) user(*dialog);
      // OK is clicked only if the user code left the dialog open; after a Cancel click the result
      // is no longer mrNone, so Run returns an empty string.
      if (dialog->ModalResult() == ui::mrNone) dialog->OKButton->Click();
    });
    // Only an OK result yields RuleLine; any other result gives "", so an empty return always
    // means the dialog was not accepted.
    return dialog->ShowModal() == ui::mrOk ? dialog->RuleLine : std::string();
  }

  std::unique_ptr<ui::TApplication> app;
  std::unique_ptr<testsupport::ScriptedPrompts> prompts;
  TBWItemForm* dialog = nullptr;
};

// Each combination is written by the dialog, parsed by the rule reader, shown as a list row and
// reopened in the dialog, and all four views must agree.
TEST_F(BWItemFormTest, EveryItemAndFunctionReadsBackAsWritten) {
  struct Options {
    bool negated, caseSensitive, wholeWord, parseXML;
  };
  // The sets are: no option, negation alone, case plus whole word, and all four; the last one runs
  // only for the body.
  const Options optionSets[] = {{false, false, false, false}, {true, false, false, false},
                                {false, true, true, false},   {true, true, true, true}};
  int checked = 0;
  for (int item = 0; item < kRuleItemSimple; ++item) {
    bool functionInput = false, stringInput = false;
    // Items without a Function input run once with function 0, so their ConditionBox is still
    // expected at index 0 on reopening.
    RuleItemInputs(item, functionInput, stringInput);
    for (int function = 0; function < (functionInput ? kRuleFunctionCount : 1); ++function) {
      for (const Options& o : optionSets) {
        // Parse XML is offered for the body only.
        if (o.parseXML && item != 3) continue;
        SCOPED_TRACE(testing::Message() << "item " << item << " function " << function << " options " << o.negated
                                        << o.caseSensitive << o.wholeWord << o.parseXML);
        // The value holds "#" and "//" and must come back from the reader exactly as typed.
        const std::string value = stringInput ? "a#b // c" : "";
        // Action row 2 is picked over the default 3, so the stored line has an explicit prefix and
        // class 2.
        const std::string stored = Run("*~", 3, [&](TBWItemForm& d) {
          d.ItemBox->ItemIndexFromUser(item);
          if (functionInput) {
            ASSERT_TRUE(d.ConditionBox->Enabled());
            d.ConditionBox->ItemIndexFromUser(function);
          }
          ASSERT_TRUE(d.NotBox->Enabled());
          d.NotBox->CheckedFromUser(o.negated);
          if (stringInput) {
            d.StringEdit->TextFromUser(value);
            d.CaseSensitiveBox->CheckedFromUser(o.caseSensitive);
            d.WholeWordBox->CheckedFromUser(o.wholeWord);
            d.ParseXMLBox->CheckedFromUser(o.parseXML);
          }
          d.ActionBox->ItemIndexFromUser(2);
        });
        ASSERT_FALSE(stored.empty());
        // Bit 1 is case sensitive, 2 is Parse XML, 4 is whole word; the first and last count only
        // where a string is entered. Example: case plus whole word on a string item gives 1|4 = 5,
        // on an item without a string 0.
        const std::uint8_t flags = static_cast<std::uint8_t>((o.caseSensitive && stringInput ? 1 : 0) |
                                                             (o.parseXML ? 2 : 0) |
                                                             (o.wholeWord && stringInput ? 4 : 0));

        // The rule reader.
        std::string rest = PrepareRuleLine(stored);
        std::uint8_t ruleClass = 0, current = 0, field = 0, op = 0, readFlags = 0;
        std::string options;
        // An action chosen in the dialog is always written, so the reader must report a prefixed
        // line.
        ASSERT_EQ(ParseRuleAction(rest, ruleClass, current, options), rlPrefixed);
        EXPECT_EQ(ruleClass, 2);
        bool negated = false;
        // The condition is consumed from `rest`, leaving only the value behind.
        ParseRuleCondition(rest, field, op, negated, readFlags);
        EXPECT_EQ(field, kRuleItems[item].Field);
        // The operator comes from the function row and negation; function 2 negated expects 6, not
        // negated 2.
        EXPECT_EQ(op, kOperators[function][o.negated ? 1 : 0]);
        EXPECT_EQ(negated, o.negated);
        EXPECT_EQ(readFlags, flags);
        EXPECT_EQ(rest, value);

        // The list.
        std::uint8_t running = 0;
        // The row image is 27 plus the action, as the list page shows elsewhere (27 for 0, 28 for
        // 1, 30 for 3), so class 2 gives 29.
        const TRuleRowText row = ShowRuleLine(stored, running);
        EXPECT_EQ(row.Item, RuleFieldCaption(kRuleItems[item].Field));
        EXPECT_EQ(row.Function, (functionInput ? RuleMatchCaption(op) : std::string()) + (o.negated ? " NOT" : ""));
        EXPECT_EQ(row.Value, value);
        EXPECT_EQ(row.Image, 29);

        // The dialog again: the same controls, and OK writes the same line.
        const std::string again = Run(stored, 0, [&](TBWItemForm& d) {
          EXPECT_EQ(d.ItemBox->ItemIndex(), item);
          EXPECT_EQ(d.ConditionBox->ItemIndex(), function);
          EXPECT_EQ(d.NotBox->Checked(), o.negated);
          EXPECT_EQ(d.CaseSensitiveBox->Checked(), (flags & 1) != 0);
          EXPECT_EQ(d.ParseXMLBox->Checked(), o.parseXML);
          EXPECT_EQ(d.WholeWordBox->Checked(), (flags & 4) != 0);
          EXPECT_EQ(d.StringEdit->Text(), value);
          EXPECT_EQ(d.ActionBox->ItemIndex(), 2);
        });
        EXPECT_EQ(again, stored);
        ++checked;
      }
    }
  }
  // Guards against the loops silently running far fewer combinations than intended.
  EXPECT_GT(checked, 100);
}

TEST_F(BWItemFormTest, PrefixesOfTheWholeLine) {
  struct Case {
    const char* name;
    std::function<void(TBWItemForm&)> user;
    std::uint8_t defaultAction;
    const char* stored;
  };
  const Case cases[] = {
      // A new rule accepted as it comes: the default action made explicit.
      {"new rule", nullptr, 3, "3:*~"},
      // Every option of the body: six prefix characters, the "#" doubled.
      {"six-character prefix",
       [](TBWItemForm& d) {
         d.ItemBox->ItemIndexFromUser(3);
         d.ConditionBox->ItemIndexFromUser(1);
         for (ui::TCheckBox* box : {d.NotBox, d.CaseSensitiveBox, d.WholeWordBox, d.ParseXMLBox})
           box->CheckedFromUser(true);
         d.StringEdit->TextFromUser("free.*money");
         // Action row 0 is chosen against a default of 1, so "0:" is written, not the default.
         d.ActionBox->ItemIndexFromUser(0);
       },
       1, "0:B$%##!^free.*money"},
      {"IP / Sender / Recipient",
       [](TBWItemForm& d) {
         // The plain item takes no option boxes and writes its value with no item prefix.
         d.ItemBox->ItemIndexFromUser(kRuleItemSimple);
         EXPECT_FALSE(d.NotBox->Enabled());
         EXPECT_FALSE(d.CaseSensitiveBox->Enabled());
         d.StringEdit->TextFromUser("@partner.example");
         d.ActionBox->ItemIndexFromUser(1);
       },
       0, "1:@partner.example"},
      {"section line",
       [](TBWItemForm& d) {
         // A section line stores only its action digit, with no condition or value.
         d.ItemBox->ItemIndexFromUser(kRuleItemSection);
         EXPECT_FALSE(d.StringEdit->Enabled());
         d.ActionBox->ItemIndexFromUser(3);
       },
       0, "3"},
      {"forward as IM without a message",
       [](TBWItemForm& d) {
         d.ActionBox->ItemIndexFromUser(5);
         EXPECT_TRUE(d.EmailEdit->Enabled());
         d.EmailEdit->TextFromUser("a@example.com;b@example.com");
       },
       0, "4(C,I,F=a@example.com;b@example.com):*~"},
      {"forward as email with a message",
       [](TBWItemForm& d) {
         d.ActionBox->ItemIndexFromUser(4);
         d.EmailEdit->TextFromUser("boss@example.com");
         // The message is stored percent-encoded, so its comma and parentheses do not clash with
         // the option list's separators.
         d.Message->TextFromUser("Look, #1 (of 2)");
       },
       0, "4(C,M=Look%2c%20%231%20%28of%202%29,F=boss@example.com):*~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run("*~", c.defaultAction, c.user), c.stored);
  }
}

TEST_F(BWItemFormTest, ActionsAndForwardsOpenAsWritten) {
  // A forward shows its row, addresses and message.
  Run("4(C,M=Look%2c%20%231%20%28of%202%29,F=boss@example.com):S~x", 0, [](TBWItemForm& d) {
    EXPECT_EQ(d.ActionBox->ItemIndex(), 4);
    EXPECT_EQ(d.EmailEdit->Text(), "boss@example.com");
    EXPECT_EQ(d.Message->Text(), "Look, #1 (of 2)");
    EXPECT_TRUE(d.Message->Enabled());
  });
  // Lower-case option letters still select the IM forward row.
  Run("4(c,i,f=x@example.com):S~x", 0, [](TBWItemForm& d) { EXPECT_EQ(d.ActionBox->ItemIndex(), 5); });
  // Without a digit the default action of the place shows; a section line
  // changes it.
  Run("S~x", 2, [](TBWItemForm& d) { EXPECT_EQ(d.ActionBox->ItemIndex(), 2); });
  // A bare digit reads as a section line, and its digit, 1, wins over the default 3.
  Run("1", 3, [](TBWItemForm& d) {
    EXPECT_EQ(d.ItemBox->ItemIndex(), kRuleItemSection);
    EXPECT_EQ(d.ActionBox->ItemIndex(), 1);
  });
  // Options the dialog has no control for stay while the action does, and go
  // with another action.
  EXPECT_EQ(Run("1(C):*~", 0, [](TBWItemForm& d) { d.StringEdit->TextFromUser("x"); }), "1(C):*~x");
  EXPECT_EQ(Run("1(C):*~", 0, [](TBWItemForm& d) { d.ActionBox->ItemIndexFromUser(2); }), "2:*~");
  // No action row matches this prefix, so the box shows -1, the forward inputs stay off and the
  // whole prefix is written back unchanged.
  EXPECT_EQ(Run("4(B,R=%%x%%):S~a", 0, [](TBWItemForm& d) {
              EXPECT_EQ(d.ActionBox->ItemIndex(), -1);
              EXPECT_FALSE(d.EmailEdit->Enabled());
              d.StringEdit->TextFromUser("b");
            }),
            "4(B,R=%%x%%):S~b");
  EXPECT_EQ(Run("4(B,R=1):S~a", 0, [](TBWItemForm& d) { d.ActionBox->ItemIndexFromUser(0); }), "0:S~a");
  // With no user input the default action 4 is made explicit.
  EXPECT_EQ(Run("S~a", 4, nullptr), "4:S~a");
}

TEST_F(BWItemFormTest, InputsFollowTheItemAndTheAction) {
  Run("*~", 0, [](TBWItemForm& d) {
    for (int item = 0; item < kRuleItemCount; ++item) {
      SCOPED_TRACE(item);
      d.ItemBox->ItemIndexFromUser(item);
      bool functionInput = false, stringInput = false;
      RuleItemInputs(item, functionInput, stringInput);
      // Items from kRuleItemSimple on are the plain ones, which take no negation or string
      // options.
      const bool plain = item >= kRuleItemSimple;
      EXPECT_EQ(d.ConditionBox->Enabled(), functionInput);
      EXPECT_EQ(d.StringEdit->Enabled(), stringInput);
      EXPECT_EQ(d.CaseSensitiveBox->Enabled(), stringInput && !plain);
      EXPECT_EQ(d.WholeWordBox->Enabled(), stringInput && !plain);
      EXPECT_EQ(d.NotBox->Enabled(), !plain);
      EXPECT_EQ(d.ParseXMLBox->Visible(), item == 3);
    }
    // Only rows 4 and 5, the two forwards, enable the address, select and message inputs.
    for (int action = 0; action < 6; ++action) {
      d.ActionBox->ItemIndexFromUser(action);
      EXPECT_EQ(d.EmailEdit->Enabled(), action >= 4);
      EXPECT_EQ(d.SelectButton->Enabled(), action >= 4);
      EXPECT_EQ(d.Message->Enabled(), action >= 4);
    }
    // Cancel closes the dialog, so Run does not click OK afterwards.
    d.CancelButton->Click();
  });
}

TEST_F(BWItemFormTest, OkRefusesRulesThatWouldNotReadBackAndCancelKeepsNothing) {
  const std::string stored = Run("0:S~a", 0, [this](TBWItemForm& d) {
    d.StringEdit->TextFromUser("a /* b */ c");
    prompts->ExpectMessage(
        "The rule cannot be stored as shown: a rule line holds at most 255 characters, and \"/*\" followed by "
        "\"*/\" reads as a comment.",
        ui::mrOk, "Warning");
    d.OKButton->Click();
    EXPECT_EQ(d.ModalResult(), ui::mrNone);
    // 300 characters exceed the 255-character line limit, giving the same warning.
    d.StringEdit->TextFromUser(std::string(300, 'x'));
    prompts->ExpectMessage(
        "The rule cannot be stored as shown: a rule line holds at most 255 characters, and \"/*\" followed by "
        "\"*/\" reads as a comment.",
        ui::mrOk, "Warning");
    d.OKButton->Click();
    d.StringEdit->TextFromUser("b");
    d.ActionBox->ItemIndexFromUser(4);
    // A comma among the addresses is refused, with its own warning.
    d.EmailEdit->TextFromUser("a@example.com,b@example.com");
    prompts->ExpectMessage("The addresses to forward to cannot hold \",\" or \")\".", ui::mrOk, "Warning");
    d.OKButton->Click();
    d.EmailEdit->TextFromUser("a@example.com;b@example.com");
    // Semicolons pass; with no message, the stored line has C and F but no M.
    d.OKButton->Click();
  });
  EXPECT_EQ(stored, "4(C,F=a@example.com;b@example.com):S~b");
  EXPECT_EQ(Run("0:S~a", 0, [](TBWItemForm& d) {
              d.StringEdit->TextFromUser("changed");
              d.CancelButton->Click();
            }),
            "");
  // Escape closes as Cancel.
  dialog->RuleLine = "0:S~a";
  prompts->ExpectModal("TBWItemForm", [](ui::TForm& f) { EXPECT_TRUE(f.DialogKey(ui::VK_ESCAPE, {})); });
  EXPECT_EQ(dialog->ShowModal(), ui::mrCancel);
}

}  // namespace
