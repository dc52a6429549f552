// The wizards without a window: the description files of a wizard folder,
// and a wizard run step by step through the embedded PHP engine, with the
// form fields of each page read by the HTML form reader and carried on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "console/HtmlFormReader.h"
#include "console/WizardEngine.h"
#include "console/php/PhpScriptEngine.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The example folder copied, so that the tests never touch the fixture.
struct WizardFolderCopy {
  testsupport::TempDir dir;
  std::string folder;
  WizardFolderCopy() {
    folder = (dir.path() / "wizards").string() + "/";
    fs::copy(fs::path(CORVANE_TEST_DATA) / "wizards", folder, fs::copy_options::recursive);
  }
};

// The fields of a page as the wizard window carries them.
TWizardForms FieldsOf(const std::string& html) {
  TWizardForms forms;
  for (const THtmlForm& form : ReadHtmlForms(html)) {
    auto& fields = forms.emplace_back();
    for (const THtmlFormElement& e : form.Elements) fields.push_back({e.Name, FormElementValue(e)});
  }
  return forms;
}

void SetField(TWizardForms& forms, const std::string& name, const std::string& value) {
  for (auto& form : forms)
    for (TWizardField& f : form)
      if (f.Name == name) f.Value = value;
}

// Answers every run with a fixed result and keeps the requests; unless the
// answer sets one, the page reports the step it was given, as pages do.
struct RecordingEngine : IScriptEngine {
  std::vector<TScriptRequest> requests;
  TScriptResult answer;
  TScriptResult Run(const TScriptRequest& request) override {
    requests.push_back(request);
    TScriptResult r = answer;
    if (r.Ran && !r.Variables.count("wizard_step")) r.Variables["wizard_step"] = Sent(requests.size() - 1, "wizard_step");
    return r;
  }
  std::string Sent(std::size_t run, const std::string& name) const {
    std::string value = "<unset>";
    for (const auto& [n, v] : requests.at(run).Variables)
      if (n == name) value = v;
    return value;
  }
};

TScriptResult Page(std::map<std::string, std::string> variables) {
  TScriptResult r;
  r.Ran = true;
  r.Variables = std::move(variables);
  return r;
}

}  // namespace

TEST(WizardList, DescriptionFilesGiveGroupsWizardsAndConfinedPaths) {
  WizardFolderCopy copy;
  // An empty description file and a folder named like one add nothing.
  std::ofstream(copy.folder + "empty.xml");
  fs::create_directories(copy.folder + "folder.xml");
  std::ofstream(copy.folder + "second.XML") << "<W><G NAME=\"Later\"><X ID=\"example\" NAME=\"Twin\"/></G></W>";
  std::vector<TWizardGroup> groups;
  LoadWizardFolder(copy.folder, groups);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].Name, "Accounts");
  EXPECT_EQ(groups[1].Name, "Escapes");
  EXPECT_EQ(groups[2].Name, "Later");

  const TWizard& example = groups[0].Wizards.at(0);
  EXPECT_EQ(example.Name, "Example & test");
  EXPECT_EQ(example.IconIndex, 3);
  EXPECT_TRUE(example.Debug);
  EXPECT_EQ(example.WizardRoot, copy.folder);
  EXPECT_EQ(example.WizardPath, copy.folder + "example/");
  EXPECT_EQ(example.Uri, "example\\");
  EXPECT_NE(example.Code.find("include 'steps.php'"), std::string::npos) << "a script file with text wins";

  const TWizard& inlined = groups[0].Wizards.at(1);
  EXPECT_EQ(inlined.Code, "<?php echo \"inline \", $wizard_uri; ?>") << "a missing script falls back to CODE";
  EXPECT_EQ(inlined.IconFile, copy.folder + "icons/none.png");
  EXPECT_FALSE(inlined.Debug);

  // Names that lead out of the wizard root count as not given.
  const TWizard& outside = groups[1].Wizards.at(0);
  EXPECT_EQ(outside.WizardPath, copy.folder);
  EXPECT_EQ(outside.Code, "");
  EXPECT_EQ(outside.IconFile, "");
  EXPECT_EQ(outside.IconIndex, 0);

  // The first wizard of an ID wins; an unknown ID finds none.
  EXPECT_EQ(FindWizard(groups, "example"), &example);
  EXPECT_EQ(FindWizard(groups, "Example"), nullptr);
  EXPECT_EQ(FindWizard(groups, ""), nullptr);
}

TEST(WizardList, LinksOutOfTheRootAndMissingFoldersAreRefused) {
  WizardFolderCopy copy;
  testsupport::TempDir elsewhere;
  std::ofstream(elsewhere.file("secret.php")) << "<?php echo 'secret';";
  fs::create_directory_symlink(elsewhere.path(), copy.folder + "away");
  std::ofstream(copy.folder + "link.xml") << "<W><G NAME=\"L\"><X ID=\"l\" PATH=\"away\\\" SCRIPT=\"secret.php\"/>"
                                             "<X ID=\"m\" SCRIPT=\"away/secret.php\"/></G></W>";
  std::vector<TWizardGroup> groups;
  ASSERT_TRUE(LoadWizardFile(copy.folder + "link.xml", groups));
  ASSERT_EQ(groups.at(0).Wizards.size(), 2u);
  for (const TWizard& w : groups[0].Wizards) {
    SCOPED_TRACE(w.ID);
    EXPECT_EQ(w.WizardPath, copy.folder);
    EXPECT_EQ(w.Code, "");
  }
  std::vector<TWizardGroup> none;
  LoadWizardFolder(copy.folder + "missing/", none);
  EXPECT_FALSE(LoadWizardFile(copy.folder + "missing.xml", none));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(WizardFolder("", "/opt/server"), "/opt/server/wizards/");
  EXPECT_EQ(WizardFolder("/srv/w", "/opt/server/"), "/srv/w/");
  EXPECT_EQ(PhpFolder("", "/opt/server/"), "/opt/server/php/");
}

TEST(WizardSession, StepsBackAndNextFollowTheStepCounter) {
  RecordingEngine engine;
  TWizardSession session;
  TWizard w;
  w.WizardPath = "/w/x/";
  w.WizardRoot = "/w/";
  w.Uri = "x\\";
  session.Open(w);
  engine.answer = Page({{"wizard_previous", "0"}, {"wizard_next_label", "Go"}});
  session.RunStart(engine, "code");
  EXPECT_EQ(engine.Sent(0, "wizard_step"), "0");
  EXPECT_EQ(engine.Sent(0, "wizard_path"), "/w/x/");
  EXPECT_EQ(engine.Sent(0, "wizard_root"), "/w/");
  EXPECT_EQ(engine.Sent(0, "wizard_uri"), "x\\");
  EXPECT_EQ(engine.requests[0].ScriptPath, "/w/x/wizard.tmp");
  EXPECT_EQ(engine.requests[0].IncludeFolder, "/w/x");
  EXPECT_EQ(session.Step(), 1);
  EXPECT_FALSE(session.BackEnabled);
  EXPECT_TRUE(session.NextEnabled);
  EXPECT_EQ(session.NextCaption, "Go");
  EXPECT_FALSE(session.RunBack(engine).has_value()) << "Back on the first page does nothing";
  EXPECT_EQ(engine.requests.size(), 1u);

  // Page 1 is left with two forms: the variables get both, the history
  // entry is sized to the last form and its values replace the first's.
  engine.answer = Page({});
  session.RunNext(engine, {{{"a", "1"}, {"empty", ""}, {"b", "2"}}, {{"c", "3"}}});
  EXPECT_EQ(engine.Sent(1, "wizard_step"), "1");
  EXPECT_EQ(engine.Sent(1, "wizard_next_label"), "Go") << "a caption stays for the following pages";
  EXPECT_EQ(engine.Sent(1, "a"), "1");
  EXPECT_EQ(engine.Sent(1, "b"), "2");
  EXPECT_EQ(engine.Sent(1, "c"), "3");
  EXPECT_EQ(engine.Sent(1, "empty"), "<unset>") << "an empty value passes nothing";
  ASSERT_EQ(session.History().size(), 1u);
  ASSERT_EQ(session.History()[0].size(), 1u);
  EXPECT_EQ(session.History()[0][0].Name, "c");
  EXPECT_EQ(session.Step(), 2);

  // Next, Back, Next: the newest values replace those saved for the step,
  // and Back offers them.
  session.RunNext(engine, {{{"d", "4"}}});
  ASSERT_TRUE(session.RunBack(engine).has_value());
  EXPECT_EQ(engine.Sent(3, "wizard_step"), "1");
  EXPECT_EQ(engine.Sent(3, "d"), "4");
  EXPECT_EQ(engine.Sent(3, "c"), "<unset>");
  EXPECT_EQ(session.Step(), 2);
  session.RunNext(engine, {{{"d", "5"}}});
  ASSERT_TRUE(session.RunBack(engine).has_value());
  EXPECT_EQ(engine.Sent(5, "d"), "5");
  // Back twice reaches the first page with its own values.
  ASSERT_TRUE(session.RunBack(engine).has_value());
  EXPECT_EQ(engine.Sent(6, "wizard_step"), "0");
  EXPECT_EQ(engine.Sent(6, "c"), "3");
  EXPECT_FALSE(session.RunBack(engine).has_value());

  // A page that reports -1 is the last: Next closes, Back does nothing.
  engine.answer = Page({{"wizard_step", "-1"}});
  TWizardPage last = session.RunNext(engine, {});
  EXPECT_TRUE(last.FocusNext);
  EXPECT_TRUE(session.Finished());
  EXPECT_EQ(session.Step(), 0);
  EXPECT_FALSE(session.CanGoBack());

  // An engine that could not run keeps the values set before the run; a
  // step that is no number counts as 0.
  engine.answer = TScriptResult{};
  TWizardPage blank = session.RunStart(engine, "code");
  EXPECT_EQ(blank.Html, "");
  EXPECT_TRUE(session.NextEnabled && session.BackEnabled && session.CancelEnabled);
  EXPECT_FALSE(session.Finished());
  EXPECT_EQ(session.Step(), 1);
  engine.answer = Page({{"wizard_step", "two"}});
  session.RunNext(engine, {});
  EXPECT_EQ(session.Step(), 1);
}

TEST(WizardSession, PageActionsAreReadWithoutLetterCase) {
  const struct {
    const char* action;
    TWizardAction expected;
  } cases[] = {{"ReloadConfig", TWizardAction::ReloadConfig},     {"RELOADACCOUNTS", TWizardAction::ReloadAccounts},
               {"configchanged", TWizardAction::ConfigChanged},   {"reload config", TWizardAction::None},
               {"", TWizardAction::None}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    EXPECT_EQ(ParseWizardAction(c.action), c.expected);
  }
}

TEST(ScriptVariableNames, OnlyIdentifiersThatAreNotTheEnginesOwn) {
  for (const char* good : {"user", "_x", "wizard_step", "a1", "\xC3\xA9t\xC3\xA9"}) EXPECT_TRUE(IsSafeScriptVariableName(good)) << good;
  for (const char* bad : {"", "1a", "a-b", "a b", "a[]", "GLOBALS", "_SERVER", "_GET", "_POST", "_COOKIE", "_FILES",
                          "_ENV", "_REQUEST", "_SESSION", "this"})
    EXPECT_FALSE(IsSafeScriptVariableName(bad)) << bad;
}

// The example wizard (two steps and a finish) through the real engine.
TEST(WizardPhp, ExampleWizardRunsEndToEnd) {
  WizardFolderCopy copy;
  std::vector<TWizardGroup> groups;
  LoadWizardFolder(copy.folder, groups);
  const TWizard* wizard = FindWizard(groups, "example");
  ASSERT_NE(wizard, nullptr);
  TWizardSession session;
  session.Open(*wizard);
  IScriptEngine& php = PhpScriptEngine();
  const fs::path workingFolder = fs::current_path();

  TWizardPage first = session.RunStart(php, wizard->Code);
  ASSERT_NE(first.Html.find("<h1>New mailbox</h1>"), std::string::npos) << first.Html;
  EXPECT_FALSE(session.BackEnabled);
  EXPECT_EQ(session.Step(), 1);
  TWizardForms fields = FieldsOf(first.Html);
  ASSERT_EQ(fields.size(), 1u);
  SetField(fields, "user", "ann<b>");

  TWizardPage second = session.RunNext(php, fields);
  EXPECT_NE(second.Html.find("User: ann&lt;b&gt;; notify: 0; note set: no"), std::string::npos) << second.Html;
  EXPECT_TRUE(session.BackEnabled);
  EXPECT_EQ(session.Step(), 2);

  // Back shows the first page with what was typed there.
  std::optional<TWizardPage> back = session.RunBack(php);
  ASSERT_TRUE(back.has_value());
  EXPECT_NE(back->Html.find("value=\"ann&lt;b&gt;\""), std::string::npos) << back->Html;
  fields = FieldsOf(back->Html);
  SetField(fields, "notify", "1");
  second = session.RunNext(php, fields);
  EXPECT_NE(second.Html.find("notify: 1"), std::string::npos) << second.Html;

  TWizardPage last = session.RunNext(php, FieldsOf(second.Html));
  EXPECT_NE(last.Html.find("Done: ann&lt;b&gt; 50"), std::string::npos) << last.Html;
  EXPECT_TRUE(last.FocusNext);
  EXPECT_TRUE(session.Finished());
  EXPECT_EQ(session.NextCaption, "Finish");
  EXPECT_FALSE(session.CancelEnabled);
  EXPECT_EQ(last.Actions, (std::vector<TWizardAction>{TWizardAction::ReloadAccounts, TWizardAction::ConfigChanged}));
  EXPECT_EQ(fs::current_path(), workingFolder) << "the working folder is left alone";
}

TEST(WizardPhp, FormFieldsCannotReplaceTheEnginesState) {
  testsupport::TempDir dir;
  TWizard w;
  w.WizardPath = dir.path().string() + "/";
  TWizardSession session;
  session.Open(w);
  const std::string code =
      "<?php echo gettype($_SERVER), '|', gettype($_GET), '|', isset($GLOBALS['GLOBALS']) ? 'g' : '-', '|',"
      " $plain ?? '';";
  RecordingEngine capture;
  session.RunStart(capture, code);
  TScriptRequest request = session.BeginNext(
      {{{"_SERVER", "x"}, {"GLOBALS", "y"}, {"this", "z"}, {"_GET", "w"}, {"1x", "v"}, {"plain", "ok"}}});
  TScriptResult result = PhpScriptEngine().Run(request);
  ASSERT_TRUE(result.Ran) << result.Error;
  EXPECT_EQ(result.Output, "array|array|-|ok");
}

TEST(WizardPhp, ErrorsShowInThePageAndTheRunGoesOn) {
  testsupport::TempDir dir;
  TWizard w;
  w.WizardPath = dir.path().string() + "/";
  TWizardSession session;
  session.Open(w);
  // A fatal error after output: the page keeps what was written and the
  // error; the variables hold what the page set before it failed.
  TWizardPage page = session.RunStart(
      PhpScriptEngine(), "<?php $wizard_next_label = 'Onward'; echo 'before'; undefined_function(); echo 'after';");
  EXPECT_NE(page.Html.find("before"), std::string::npos);
  EXPECT_NE(page.Html.find("undefined_function"), std::string::npos) << page.Html;
  EXPECT_EQ(page.Html.find("after"), std::string::npos);
  EXPECT_EQ(session.NextCaption, "Onward");
  // A syntax error, then the next request runs normally.
  page = session.RunNext(PhpScriptEngine(), {});
  EXPECT_EQ(session.NextCaption, "Onward");
  page = session.RunStart(PhpScriptEngine(), "<?php if (");
  EXPECT_NE(page.Html.find("Parse error"), std::string::npos) << page.Html;
  page = session.RunStart(PhpScriptEngine(), "plain <?php wizard_function('RELOADCONFIG', 1); exit; ?> unreached");
  EXPECT_EQ(page.Html, "plain ");
  EXPECT_EQ(page.Actions, std::vector<TWizardAction>{TWizardAction::ReloadConfig});
  page = session.RunStart(PhpScriptEngine(), "");
  EXPECT_EQ(page.Html, "");
  EXPECT_EQ(session.Step(), 1);
}

TEST(WizardPhp, ARunawayPageIsStoppedAndItsOutputCapped) {
  TScriptRequest request;
  request.ScriptPath = "/nonexistent/wizard.tmp";
  request.ReadBack = {"done", "seen"};
  request.TimeLimitSeconds = 1;
  request.Code = "<?php $seen = 'yes'; echo 'start'; while (true) {} $done = 'yes';";
  TScriptResult result = PhpScriptEngine().Run(request);
  ASSERT_TRUE(result.Ran) << result.Error;
  EXPECT_NE(result.Output.find("Maximum execution time"), std::string::npos) << result.Output;
  EXPECT_EQ(result.Variables.count("done"), 0u);
  EXPECT_EQ(result.Variables["seen"], "yes");

  request.Code = "<?php echo str_repeat('x', 9 << 20); $done = [1]; $seen = 2.5;";
  result = PhpScriptEngine().Run(request);
  EXPECT_EQ(result.Output.size(), kScriptOutputLimit);
  EXPECT_EQ(result.Variables.count("done"), 0u) << "an array is no page variable";
  EXPECT_EQ(result.Variables["seen"], "2.5");
}
