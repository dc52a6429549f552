// The wizard window rendered with Qt: the controls made for a page's form
// fields get widgets of their kind while the window shows, and radio buttons
// of one name exclude each other on screen.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextBrowser>
#include <chrono>
#include <thread>

#include "QtFixture.h"
#include "console/forms/WizardForm.h"

namespace {

// Script engine whose every run reports success and returns one page. The page holds one form of
// eight fields: a text edit, a password edit, a checkbox, three radio buttons (two named r, one
// named q), a select and a textarea.
struct PageEngine : IScriptEngine {
  TScriptResult Run(const TScriptRequest&) override {
    TScriptResult r;
    r.Ran = true;
    r.Output =
        "<p>Choose</p><form><input name=user value=ann><input type=password name=pw>"
        "<input type=checkbox name=c checked><input type=radio name=r value=a checked>"
        "<input type=radio name=r value=b><input type=radio name=q value=x>"
        "<select name=s><option>one<option selected>two</select><textarea name=t>text</textarea></form>";
    return r;
  }
};

using WizardRender = qtfixture::Rendered;

}  // namespace

TEST_F(WizardRender, FieldsGetWidgetsOfTheirKind) {
  app.SetInstanceGuard(nullptr);
  PageEngine engine;
  auto* wizard = app.CreateForm<TWizardForm>();
  wizard->SetScriptEngine(&engine);
  wizard->Show();
  // Waits up to 2000 rounds of about a millisecond for the page step to finish, pumping both Qt's
  // and the application's queues.
  for (int i = 0; i < 2000 && wizard->StepBusy(); ++i) {
    QApplication::processEvents();
    app.ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(wizard->StepBusy());
  QApplication::processEvents();
  const auto& fields = wizard->FieldControls();
  ASSERT_EQ(fields.size(), 8u);
  auto* user = Widget<QLineEdit>(fields[0].Control);
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->text(), "ann");
  EXPECT_TRUE(user->isVisible());
  auto* pw = Widget<QLineEdit>(fields[1].Control);
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(pw->echoMode(), QLineEdit::Password);
  ASSERT_NE(Widget<QCheckBox>(fields[2].Control), nullptr);
  auto* a = Widget<QRadioButton>(fields[3].Control);
  auto* b = Widget<QRadioButton>(fields[4].Control);
  auto* x = Widget<QRadioButton>(fields[5].Control);
  ASSERT_TRUE(a && b && x);
  EXPECT_TRUE(a->isChecked());
  // Clicking b on screen unchecks a because both are named r; x, named q, is a separate group and
  // is left unchecked.
  b->click();
  EXPECT_FALSE(a->isChecked());
  EXPECT_TRUE(b->isChecked());
  EXPECT_FALSE(x->isChecked()) << "another name is another group";
  auto* s = Widget<QComboBox>(fields[6].Control);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->currentText(), "two");
  auto* browser = Widget<QTextBrowser>(wizard->WebBrowser);
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser->toPlainText().contains("Choose"));
  // What the user chose on screen is what Next carries on.
  const TWizardForms forms = wizard->CurrentForms();
  ASSERT_EQ(forms.size(), 1u);
  EXPECT_EQ(forms[0][3].Value, "");
  EXPECT_EQ(forms[0][4].Value, "b");
  EXPECT_EQ(forms[0][7].Value, "text");
  wizard->Hide();
}
