/*
 * Tests that the spam rules load once from the folder named in the spam settings and load again
 * only after the settings file is read. SetUp and TearDown clear the shared rule set and its
 * loaded flag, and TearDown also resets the engine services and the settings, since all of them
 * are process-wide.
 */
#include "antispam/SpamEngineServices.h"
#include "antispam/SpamRulesLoad.h"

#include <gtest/gtest.h>

#include <string>

#include "antispam/SpamAssassinUnit.h"
#include "antispam/SpamSettingsUnit.h"
#include "support/TempDir.h"

namespace {

class SpamRulesLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSpamAssassinRules();
    ClearRulesLoaded();
  }
  void TearDown() override {
    SetSpamEngineServices({});
    SetSpamSettings(TSpamSettings{});
    ResetSpamAssassinRules();
    ClearRulesLoaded();
  }
  testsupport::TempDir dir;
};

TEST_F(SpamRulesLoad, LoadsOnceFromTheSettingsFolderUntilSpamDatIsReadAgain) {
  dir.write("rules/10_a.cf", "body A /a/\n");
  dir.write("rules/custom/mine.cf", "body MINE /m/\n");
  TSpamSettings settings;
  settings.SpamAssassinRulesPath = (dir.path() / "rules").string();
  // The max score is kept in hundredths: 1250 becomes 12.5 in the rule settings.
  settings.SpamAssassinMaxScore = 1250;
  settings.SpamBayesian = false;
  // With SpamAssassinNoCustom set the custom subfolder is skipped, so only rule A loads.
  settings.SpamAssassinNoCustom = true;
  SetSpamSettings(settings);
  EXPECT_EQ(SpamRulesFolder(), (dir.path() / "rules").string() + "\\");

  SetSpamEngineServices({.SettingsRead = ReloadRulesAfterSettingsRead, .MarkHeaders = {}});
  const std::string host = "mx.example.com";
  // The host name given here is what later shows up as the loaded rules' HostName.
  ClearRulesLoaded(&host);
  ASSERT_TRUE(EnsureRulesLoaded());
  EXPECT_TRUE(RulesLoaded());
  auto rules = SpamAssassinRules();
  ASSERT_EQ(rules->Rules.size(), 1u);
  EXPECT_EQ(rules->Settings.HostName, host);
  EXPECT_EQ(rules->Settings.MaxScore, 12.5);
  EXPECT_EQ(rules->Settings.UseBayes, 0);

  // Loaded stays loaded; a changed local.cf alone does not count.
  dir.write("rules/local.cf", "body B /b/\n");
  ASSERT_TRUE(EnsureRulesLoaded());
  EXPECT_EQ(SpamAssassinRules()->Rules.size(), 1u);

  // Reading spam.dat (here a missing one) clears the flag through the hook.
  LoadSaveSpamSettings(dir.file("missing-spam.dat"), 0);
  EXPECT_FALSE(RulesLoaded());
  ASSERT_TRUE(EnsureRulesLoaded());
  // The reload now reads local.cf as well, giving rules A and B.
  EXPECT_EQ(SpamAssassinRules()->Rules.size(), 2u);
}

TEST_F(SpamRulesLoad, TheDefaultFolderIsUnderTheSpamFolder) {
  SetSpamSettings(TSpamSettings{});
  EXPECT_EQ(SpamRulesFolder(), SpamFolder() + "rules\\");
}

}  // namespace
