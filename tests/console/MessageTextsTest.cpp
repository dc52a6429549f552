// The localisation table (registration, case-insensitive lookup, first
// registration wins, its XML form), the console's message keys and texts,
// and the texts of the IP binding boxes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/MessageTexts.h"
#include "console/TLocalizationStrings.h"
#include "foundation/XMLUnit.h"

namespace {

// The keys as the documentation of the language files lists them, in order.
const std::vector<std::string> kConsoleKeysBeforeFilters = {
    "ServiceRunning", "ServiceNotRunning", "cConfigUpdateNew", "cConfigUpdateNothing", "cConfigUpdateError",
    "cFileSaved", "cFileLoaded", "cImport", "cExport", "cImportCaption", "cExportCaption", "cExportDone",
    "cImportDone", "stsOnceAt", "stsEvery", "stsBetween", "stsDisabled", "DCheckingDNS", "DDNSOk",
    "DDNSError", "DPrimary", "DPrimaryOk", "DPrimaryError", "DConnect", "DConnectOk", "DConnectError",
    "DServices", "DServicesOK", "DServicesError", "DSendTest", "DSend", "DSendOK", "DSendError",
    "DAdminEmpty", "DServerDiagOK", "ACouldnotConnet", "ACouldnotdeliver", "ADelivered", "AExtension",
    "cUsers", "cMailingLists", "cListServers", "cExecutables", "cRemoteAccounts", "cStaticRoutes", "cSMSs",
    "cCatalogs", "cGroups", "cApplyGroupSettings", "cNoFind", "cCommandError", "cConfirmPrimary", "cClear",
    "cCatalogEmpty", "cBeName", "cMailboxPassword", "cCatalogDuplicty", "cMailboxPasswordPolicy",
    "cUserForwardToIncorrect", "cBeNameAlias", "cLeave", "cChooseDomain", "cCheckConfirm",
    "cPostMasterError", "cInvalidChar", "cCheckAliasDuplicity", "cCheckDuplicityDomain", "cDelete",
    "cSaveAll", "cRemoteBackupQuestion", "cErrHostName", "cProcedureNotRemote", "cMaxExceeded", "cSaveFile",
    "cRemoteError", "cNewerVersion", "cLatestVersion", "CCertOK", "CCertFail", "cDNSTestOk",
    "cDNSTestFailed", "cBackupFolder", "cBackupOk", "cBackupError", "cRestoreOk", "cRestoreError",
    "cLogonOk", "cLoadingData", "cNoConnect", "cErrUser", "cDisconnected", "cConnecting", "cAuthenticating",
    "cLocalServer", "cBasicInterface", "cAdvancedInterface", "cCustomInterface", "cMenuLangDefault",
    "cCommandErr", "cCommandTCPErr", "cCommandVersionErr", "cCommandSocketErr", "cConfigChange",
    "cConfigMigrateGW", "cMigrationIsNotReady", "cMigrationFinished", "cMigrationError", "cMigrationSent",
    "cMigrationNew", "cDBAction", "cDBError", "cConversionError", "cODBCTestOk", "cODBCTablesOk",
    "cODBCTablesErr", "cODBCIndexOk", "cODBCTablesROk", "cODBCTablesRErr", "cODBCIndexROk", "cConvertToDBOk",
    "cConvertToSolvendOk", "cODBCAlreadyData", "cODBCDoConvert", "cLDAPSynchro", "cLDAPSynchroOK",
    "QueueStatusSending", "QueueStatusReceiving", "ChartCount5Min", "ChartCount30Min", "ChartCount2Hour",
    "DefaultToolbar", "ToolbarDivider", "DefaultHost", "WebUser", "WebUserName", "WebUserPass",
    "WebErrorSourceDefault", "WebErrorSourceFile", "WebErrorSourceURL", "WebExtension", "WebApplication",
    "WebSourceURL", "WebDestinationURL", "WebError", "WebSource", "WebValue", "WebMIME", "WebHeader",
    "WebDocument", "WebAlias", "WebPath", "WebIP", "WebIPGrant", "WebIPDeny", "WebIPMode", "RSABits",
    "MRead", "MPost", "MDigest", "MDefault", "PRead", "PWrite", "PDelete", "POwner", "PModify", "hlAnd",
    "hlOr", "AndConst", "OrConst", "CRO", "EmailCaption", "EmailLabel", "RBLCaption", "RBLLabel",
    "SMTPCaption", "SMTPLabel", "ProbCaption", "ProbLabel", "HitsCaption", "HitsLabel", "MessageAction",
    "MessageActionReject", "MessageActionAccept", "MessageActionDelete", "ForwardToEmailAddress",
    "ExecuteApplication", "ContainsSomeWords", "HasSize", "HasTime", "HasProb", "HasHits", "EmailSend",
    "MessageHeader", "RBLServer", "LocalRemote", "HeaderFooter", "SomeText", "PathText", "RFC822",
    "StrAntivirus", "IPAllAvailable", "cLDAPSynchroFailed", "cLDAPSynchroStopped", "cLDAPSynchroProgress",
    "cLDAPSynchroRemote", "cServiceStopping", "cServiceStarting",
};
// Keys of the account-default texts in registration order; compared lowercased against the table.
const std::vector<std::string> kAccountDefaultKeys = {
    "AD_GV_Bool", "AD_G_SAAV", "AD_G_SAIAS", "AD_G_SACR", "AD_G_SAIM", "AD_G_SAGW", "AD_G_SASIP",
    "AD_G_SASMTP", "AD_G_SAPOP3IMAP", "AD_G_SAWebMail", "AD_D_AdminAlias", "AD_D_AdminEmail",
    "AD_D_UnknownUsersAction", "AD_D_ForwardUnknownTo", "AD_D_InfoToAdmin", "AD_D_DomainAdminLimit",
    "AD_D_DiskQuota", "AD_D_MailboxSize", "AD_D_MBSendLimit", "AD_D_NumberSendLimit", "AD_D_MaxMessageSize",
    "AD_D_ExpiresInDays", "AD_D_DeleteWhenExpired", "AD_D_NotifyBeforeExp", "AD_D_NotifyBeforeExpvalue",
    "AD_DV_UnknownUsersAction", "AD_U_MailboxType", "AD_U_ForwardTo", "AD_U_MailboxSize",
    "AD_U_MailboxSizeValue", "AD_U_MBSendLimit", "AD_U_NumberSendLimit", "AD_U_MaxMessageSize",
    "AD_U_LocalMailOnly", "AD_U_DeleteMailOlder", "AD_U_DeleteMailOlderValue", "AD_U_BWList",
    "AD_U_SpamFolder", "AD_U_Incomingcopy", "AD_U_OutgoingCopy", "AD_U_Responder", "AD_U_RespondWithFile",
    "AD_U_ExpiresInDays", "AD_U_ExpiresIfInactive", "AD_U_DeleteAccountWhenExpired", "AD_U_NotifyBeforeExp",
    "AD_U_NotifyBeforeExpValue", "AD_U_XEnvelopeTo", "AD_U_NoMailingList", "AD_U_AuthMode",
    "AD_U_AuthModeValue", "AD_UV_SpamMode", "AD_UV_AuthMode", "AD_UV_MailboxType", "AD_UV_Responder",
};

// Stored keys in table order, which the tests expect to be registration order; stored keys are
// already lowercased.
std::vector<std::string> Keys(const TLocalizationStrings& table) {
  std::vector<std::string> keys;
  for (const auto& entry : table.Items()) keys.push_back(entry.Key);
  return keys;
}

// Folds only ASCII A to Z, matching the folding the table applies, so expected keys compare equal
// to stored ones.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Restores a global message text when a test changed it through a table.
class KeepText {
 public:
  // Binds to the global text and copies it; the destructor writes the copy back even when an
  // assertion ends the test early.
  explicit KeepText(std::string& text) : text_(text), saved_(text) {}
  ~KeepText() { text_ = saved_; }

 private:
  // The referenced text must outlive the guard; the globals it is used with do.
  std::string& text_;
  std::string saved_;
};

TEST(TLocalizationStrings, KeysMatchWithoutRegardToAsciiLetterCase) {
  TLocalizationStrings table;
  std::string text = "Command error.";
  RegisterString("cCommandError", text, &table);
  for (const char* spelling : {"cCommandError", "CCOMMANDERROR", "ccommanderror"})
    EXPECT_EQ(GetRegisteredString(spelling, &table), "Command error.") << spelling;
  // The key is stored in its lowercased form.
  EXPECT_EQ(table.Items().front().Key, "ccommanderror");
  // A longer key is no match; lookup is not by prefix.
  EXPECT_EQ(GetRegisteredString("cCommandErrors", &table), "");
  // Only A to Z fold: a key with a non-ASCII capital stays distinct.
  std::string other = "x";
  // Registers a key whose first character is a non-ASCII capital; the lookup with the lowercase
  // form must miss.
  RegisterString("\xC3\x84" "key", other, &table);
  EXPECT_EQ(GetRegisteredString("\xC3\xA4" "key", &table), "");
}

// Duplicate keys are not merged: both entries stay, and lookup and set act on the earlier one
// only.
TEST(TLocalizationStrings, TheFirstOfTwoRegistrationsIsFoundAndSet) {
  TLocalizationStrings table;
  std::string first = "one";
  std::string second = "two";
  RegisterString("Same", first, &table);
  RegisterString("SAME", second, &table);
  EXPECT_EQ(table.Count(), 2);
  EXPECT_EQ(GetRegisteredString("same", &table), "one");
  SetRegisteredString("same", "changed", &table);
  EXPECT_EQ(first, "changed");
  EXPECT_EQ(second, "two");
  // Setting an unknown key neither adds an entry nor changes the count.
  SetRegisteredString("unknown", "ignored", &table);
  EXPECT_EQ(table.Count(), 2);
}

// The table keeps a pointer to the caller's string, so a set writes through to that variable and a
// get reads it back.
TEST(TLocalizationStrings, SetTextIsSeenThroughTheRegisteredVariable) {
  TLocalizationStrings table;
  std::string text = "Running";
  RegisterString("ServiceRunning", text, &table);
  SetRegisteredString("servicerunning", "In Betrieb", &table);
  EXPECT_EQ(text, "In Betrieb");
  EXPECT_EQ(GetRegisteredString("ServiceRunning", &table), "In Betrieb");
}

// Keys are cut to 255 characters both on registering and on lookup. So the 255 k's plus any tail
// find the entry, while 254 k's do not.
TEST(TLocalizationStrings, KeysAreCutTo255CharactersBeforeStoringAndComparing) {
  TLocalizationStrings table;
  std::string text = "long";
  const std::string key(255, 'k');
  RegisterString(key + "tail one", text, &table);
  EXPECT_EQ(table.Items().front().Key.size(), 255u);
  EXPECT_EQ(GetRegisteredString(key + "other tail", &table), "long");
  EXPECT_EQ(GetRegisteredString(key.substr(1), &table), "");
}

// Clearing empties the table only; the registered variables keep their texts.
TEST(TLocalizationStrings, ClearDropsTheEntriesButNotTheTexts) {
  TLocalizationStrings table;
  std::string text = "kept";
  RegisterString("a", text, &table);
  ClearRegisteredStrings(&table);
  EXPECT_EQ(table.Count(), 0);
  EXPECT_EQ(GetRegisteredString("a", &table), "");
  EXPECT_EQ(text, "kept");
}

// One ITEM per entry in table order, duplicates included, with ID as the lowercased key. A text of
// up to 255 bytes goes into VALUE, 256 bytes go into the element text with an empty VALUE, and an
// empty text leaves ID alone.
TEST(TLocalizationStrings, ItemsAreWrittenAsValueUpTo255BytesAndAsTextBeyond) {
  TLocalizationStrings table;
  std::string exact(255, 'x');
  std::string longer(256, 'y');
  std::string empty;
  std::string twice = "first";
  std::string again = "second";
  RegisterString("Exact", exact, &table);
  RegisterString("Longer", longer, &table);
  RegisterString("Empty", empty, &table);
  RegisterString("Twice", twice, &table);
  RegisterString("twice", again, &table);
  TXMLObject root;
  ASSERT_TRUE(WriteStringItems(&root, &table));
  const auto& items = root.Children();
  ASSERT_EQ(items.size(), 5u);
  for (const auto& item : items) EXPECT_EQ(item->Name(), "ITEM");
  EXPECT_EQ(items[0]->GetAttribute("ID", true), "exact");
  EXPECT_EQ(items[0]->GetAttribute("VALUE", true), exact);
  EXPECT_EQ(items[0]->GetText(true), "");
  EXPECT_EQ(items[1]->GetText(true), longer);
  EXPECT_EQ(items[1]->GetAttribute("VALUE", true), "");
  EXPECT_EQ(items[2]->Attributes().size(), 1u) << "an empty text writes no VALUE";
  EXPECT_EQ(items[3]->GetAttribute("VALUE", true), "first");
  EXPECT_EQ(items[4]->GetAttribute("ID", true), "twice");
  EXPECT_EQ(items[4]->GetAttribute("VALUE", true), "second");
  // A null parent reports failure instead of writing.
  EXPECT_FALSE(WriteStringItems(nullptr, &table));
}

// Texts with quotes, ampersand, angle brackets and CR LF, one under and one over 255 bytes, are
// written and saved. They are then overwritten, loaded and read back.
TEST(TLocalizationStrings, TextsSurviveTheXmlFileForm) {
  const std::string shortText = "Cannot find \"%s\" & <more>\r\nnext line";
  const std::string longText = std::string(300, 'z') + " & <tail>\r\n";
  TLocalizationStrings table;
  std::string a = shortText;
  std::string b = longText;
  RegisterString("A", a, &table);
  RegisterString("B", b, &table);
  TXMLObject out;
  out.AddChild("STRINGS");
  ASSERT_TRUE(WriteStringItems(out.FindChild("STRINGS"), &table));
  const std::string file = out.SaveToString(true, true);

  a = "replaced";
  b = "replaced";
  TXMLObject in;
  ASSERT_TRUE(in.LoadFromString(file));
  // Reading matches entries by key, so each overwritten variable gets its saved text back.
  ASSERT_TRUE(ReadStringItems(in.FindChild("STRINGS"), &table));
  EXPECT_EQ(a, shortText);
  EXPECT_EQ(b, longText);
}

// Element text wins over VALUE, and neither gives an empty text. The element name is not checked
// (OTHER is read), ID matching folds case (BOTH), VALUE is cut to 255 bytes on a character
// boundary, and an unknown ID adds no entry.
TEST(TLocalizationStrings, ReadingPrefersTextThenValueAndEmptiesOnNeither) {
  TLocalizationStrings table;
  std::string both = "old";
  std::string valueOnly = "old";
  std::string neither = "old";
  std::string overlong = "old";
  RegisterString("both", both, &table);
  RegisterString("valueonly", valueOnly, &table);
  RegisterString("neither", neither, &table);
  RegisterString("overlong", overlong, &table);
  // 254 ASCII bytes then a two-byte character: cutting at 255 bytes would
  // split it, so the character goes.
  const std::string value = std::string(254, 'v') + "\xC3\xA9" "tail";
  TXMLObject root;
  ASSERT_TRUE(root.LoadFromString("<ITEM ID=\"BOTH\" VALUE=\"attr\">text &amp; more</ITEM>"
                                  "<OTHER ID=\"valueonly\" VALUE=\"a &lt;b&gt;\"/>"
                                  "<ITEM ID=\"neither\"/>"
                                  "<ITEM ID=\"overlong\" VALUE=\"" + value + "\"/>"
                                  "<ITEM ID=\"unknown\" VALUE=\"x\"/>"));
  ASSERT_TRUE(ReadStringItems(&root, &table));
  EXPECT_EQ(both, "text & more");
  EXPECT_EQ(valueOnly, "a <b>");
  EXPECT_EQ(neither, "");
  // The two-byte character would span bytes 255 and 256, so it and the tail are dropped, leaving
  // the 254 v's.
  EXPECT_EQ(overlong, std::string(254, 'v'));
  EXPECT_EQ(table.Count(), 4);
  EXPECT_FALSE(ReadStringItems(nullptr, &table));
}

// Expected order: the documented console keys, then ConditionConst0 to 33 and ActionConst0 to 15,
// all lowercased. The count must equal kConsoleTextCount and every registered text must be
// non-empty.
TEST(MessageTexts, ConsoleKeysAreRegisteredOnceEachInTheirOrder) {
  TLocalizationStrings table;
  RegisterConsoleStrings(&table);
  std::vector<std::string> expected;
  for (const auto& key : kConsoleKeysBeforeFilters) expected.push_back(Lower(key));
  for (int i = 0; i < 34; ++i) expected.push_back("conditionconst" + std::to_string(i));
  for (int i = 0; i < 16; ++i) expected.push_back("actionconst" + std::to_string(i));
  // Checked before the full comparison so that a count mismatch stops the test with a plain size
  // message.
  ASSERT_EQ(expected.size(), kConsoleTextCount);
  EXPECT_EQ(Keys(table), expected);
  for (const auto& entry : table.Items()) EXPECT_FALSE(entry.Text->empty()) << entry.Key;
}

TEST(MessageTexts, AccountDefaultKeysAreRegisteredOnceEachInTheirOrder) {
  TLocalizationStrings table;
  RegisterAccountDefaultStrings(&table);
  std::vector<std::string> expected;
  for (const auto& key : kAccountDefaultKeys) expected.push_back(Lower(key));
  ASSERT_EQ(expected.size(), kAccountDefaultTextCount);
  EXPECT_EQ(Keys(table), expected);
}

// Spot checks, including CR LF line lists and embedded markup; keys are given in mixed case and
// rely on case-folding lookup.
TEST(MessageTexts, SharedTextsHoldTheirEnglishWording) {
  TLocalizationStrings table;
  RegisterConsoleStrings(&table);
  RegisterAccountDefaultStrings(&table);
  const struct {
    const char* key;
    std::string text;
  } cases[] = {
      {"ServiceRunning", "Running"},
      {"cConfigUpdateNew", "New update successfully downloaded:\r\n\r\n%s\r\n%s"},
      {"ACouldnotdeliver", "%s message could not be delivered. Mail server responded with: \r\n\"%s\"."},
      {"cNoFind", "Cannot find \"%s\""},
      {"cSMSs", "Notifications"},
      {"cCommandTCPErr", "Remote operation error. Please, make sure you have the latest version."},
      {"AndConst", "    <a>and</a> "},
      {"OrConst", "    <a>or</a> "},
      {"IPAllAvailable", "<All Available>"},
      {"AD_GV_Bool", "No\r\nYes"},
      {"AD_UV_MailboxType", "POP3\r\n\r\nIMAP\r\nIMAP & POP3"},
      {"AD_UV_Responder", "Do not respond\r\nResponds always\r\nRespond once\r\nRespond after a period"},
      {"ConditionConst0", "Where From: message header matches <a>%s</a>"},
      {"ConditionConst33", "All messages"},
      {"ActionConst0", "<a>%s</a> message"},
      {"ActionConst15", "Tarpit sender's IP address"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetRegisteredString(c.key, &table), c.text) << c.key;
}

TEST(MessageTexts, DefaultToolbarHoldsItsFifteenItemLines) {
  const std::string& text = MessageTexts::DefaultToolbar;
  // The text must begin with the divider line and then the New Domain and New User lines.
  EXPECT_EQ(text.rfind(";;DIVIDER;\r\nNew Domain;0;FUNCTION;NEWDOMAIN\r\nNew User;2;FUNCTION;NEWACCOUNT(0)\r\n", 0), 0u);
  const std::string tail = "Filtering;7|MENUIMAGES;PANEL;FilteringPanel\r\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  std::size_t lines = 0;
  // Counts CR LF pairs, stepping past each pair found; since the text ends in CR LF, 15 breaks
  // means 15 lines.
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 15u);
}

// The source is asked again only while it answers empty. The first, empty answer gives just the
// All Available line; the second is split at semicolons, its empty tail skipped, and kept; the
// third call neither asks nor changes. So calls ends at 2.
TEST(BindIP, ListStartsWithAllAvailableAndKeepsTheFirstNonEmptyAddresses) {
  int calls = 0;
  std::string answer;
  SetLocalIPAddressSource([&] {
    ++calls;
    return answer;
  });
  EXPECT_EQ(GetBindIPList(), "<All Available>\r\n");
  answer = "10.0.0.1;192.168.1.5;";
  EXPECT_EQ(GetBindIPList(), "<All Available>\r\n10.0.0.1\r\n192.168.1.5\r\n");
  answer = "172.16.0.1;";
  EXPECT_EQ(GetBindIPList(), "<All Available>\r\n10.0.0.1\r\n192.168.1.5\r\n");
  EXPECT_EQ(calls, 2);
  // Removes the source so that later tests do not call a lambda bound to this test's locals.
  SetLocalIPAddressSource(nullptr);
}

TEST(BindIP, OnlyTheCurrentAllAvailableTextStandsForAnEmptySetting) {
  // Registering the console strings binds IPAllAvailable into the table, so the rename below
  // reaches the global, which KeepText restores afterwards.
  KeepText keep(MessageTexts::IPAllAvailable);
  TLocalizationStrings table;
  RegisterConsoleStrings(&table);
  EXPECT_EQ(BindIPToText(""), "<All Available>");
  EXPECT_EQ(BindIPToText("10.0.0.1;"), "10.0.0.1;");
  EXPECT_EQ(TextToBindIP("<All Available>"), "");
  // The comparison is exact: a different letter case is an ordinary address text.
  EXPECT_EQ(TextToBindIP("<all available>"), "<all available>");
  SetRegisteredString("IPAllAvailable", "<Alle>", &table);
  EXPECT_EQ(BindIPToText(""), "<Alle>");
  EXPECT_EQ(TextToBindIP("<Alle>"), "");
  // After the rename, the old English text no longer stands for the empty setting.
  EXPECT_EQ(TextToBindIP("<All Available>"), "<All Available>");
}

}  // namespace
