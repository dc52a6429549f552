// Mirroring user accounts into the LDAP directory: the configuration file,
// the entry built from a record, and the round trip against a real slapd.
#include "store/accounts/LdapSync.h"

#include <gtest/gtest.h>
#include <ldap.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "store/accounts/AccountFixture.h"
#include "store/accounts/AccountSave.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsState.h"
#include "support/LogCapture.h"
#include "support/SlapdServer.h"

namespace {

using accounttest::MakeAccount;

// Builds a user account with ";"-separated aliases and a full name. The first alias is the one the
// cn and DN use, and the full name supplies the surname and given name.
TAccountRecord User(const std::string& aliases, const std::string& fullName) {
  TAccountRecord r = MakeAccount(TAccountType::User, aliases, "box", "pw");
  r.SetFullName(fullName);
  return r;
}

// Each test gets its own installation. The slapd configuration is reset on entry and on exit, so
// what one test read never decides whether ReadSlapdConf sees a change in the next.
class LdapSyncTest : public ::testing::Test {
 protected:
  LdapSyncTest() { ResetSlapdConfig(); }
  ~LdapSyncTest() override { ResetSlapdConfig(); }
  // Saves text as the installation's ldap\slapd.conf and returns that path, which ReadSlapdConf is
  // then given.
  std::string WriteConf(const std::string& text) {
    SaveStringToFile(text, InstallFolder() + "ldap\\slapd.conf");
    return InstallFolder() + "ldap\\slapd.conf";
  }
  accounttest::TAccountInstallation install_;
};

TEST_F(LdapSyncTest, TheConfigurationIsReadOnlyWhenItChanged) {
  // Keywords match in any case, values may be quoted, and a tab or a run of blanks separates
  // keyword from value. rootpw keeps its inner blank but loses the trailing one, and Host falls
  // back to localhost when the file names none.
  const std::string file = WriteConf(
      "# directory\n\tsuffix   \"dc=example,dc=com\"\nROOTDN \"cn=admin,dc=example,dc=com\"\nrootpw  s3cret word \n\n"
      "usersuffix \"ou=%s,dc=example,dc=com\"\n");
  // A missing file returns false and sets no configuration.
  EXPECT_FALSE(ReadSlapdConf(file + ".missing"));
  ASSERT_TRUE(ReadSlapdConf(file));
  TSlapdConfig c = SlapdConfig();
  EXPECT_EQ(c.Suffix, "dc=example,dc=com");
  EXPECT_EQ(c.UserSuffix, "ou=%s,dc=example,dc=com");
  EXPECT_EQ(c.RootDN, "cn=admin,dc=example,dc=com");
  EXPECT_EQ(c.RootPassword, "s3cret word");
  EXPECT_EQ(c.Host, "localhost");
  EXPECT_FALSE(ReadSlapdConf(file));  // unchanged

  // The file is rewritten with only an unquoted suffix. UserSuffix then takes the suffix and
  // RootDN is empty, so fields from the earlier file do not carry over.
  WriteConf("suffix dc=other\n");
  ASSERT_TRUE(ReadSlapdConf(file));
  c = SlapdConfig();
  EXPECT_EQ(c.UserSuffix, "dc=other");
  EXPECT_EQ(c.RootDN, "");

  // The domain takes the place of "%s"; what goes into the DN is escaped.
  WriteConf("usersuffix ou=%s,dc=example\n");
  // The result is ignored here. The file differs from the one read last, so the new usersuffix
  // takes effect.
  ReadSlapdConf(file);
  EXPECT_EQ(BuildUserDN(User("john", ""), "example.com"), "cn=john@example.com,ou=example.com,dc=example");
  // Every DN-special character in the alias gets a backslash, the backslash itself included, while
  // the "@" and the domain that follow are not escaped.
  EXPECT_EQ(BuildUserDN(User("a,ou=x+y=\"z\"<b>\\", ""), "example.com"),
            "cn=a\\,ou\\=x\\+y\\=\\\"z\\\"\\<b\\>\\\\@example.com,ou=example.com,dc=example");
  EXPECT_EQ(EscapeDNValue("a;b"), "a\\;b");
  // Only a leading "#" and a trailing blank are escaped, not the inner blank. A newline and a NUL
  // become a backslash and two hex digits.
  EXPECT_EQ(EscapeDNValue("#lead trail "), "\\#lead trail\\ ");
  EXPECT_EQ(EscapeDNValue(std::string("nl\nnul") + '\0'), "nl\\0Anul\\00");
}

// The entry has five attributes in a fixed order: objectClass, cn, sn, givenName and mail. Text
// after ";" in the full name is dropped. The first word becomes the given name, and the rest, with
// doubled blanks closed up, becomes the surname. A single word gives only a surname, and an empty
// name uses the primary alias. No mail value comes from the empty alias or from "hidden" after it.
TEST_F(LdapSyncTest, TheEntryNamesComeFromTheDisplayName) {
  struct Case {
    const char* fullName;
    const char* aliases;
    std::vector<std::string> sn, givenName, mail;
  };
  const Case cases[] = {
      {"John Ronald  Tolkien;note", "john;jrt", {"Ronald Tolkien"}, {"John"}, {"john@example.com", "jrt@example.com"}},
      {"Cher", "cher", {"Cher"}, {}, {"cher@example.com"}},
      {"", "ann;;hidden", {"ann"}, {}, {"ann@example.com"}},
      {"Eve\nmail: evil@attacker.example", "eve", {"evil@attacker.example"}, {"Eve\nmail:"}, {"eve@example.com"}},
  };
  // The last case shows that a line break is not a separator. It stays inside the given name
  // value, and the word after the blank becomes only a surname value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fullName);
    // entry[1] is cn: the first alias with "@example.com", whatever the full name.
    const std::vector<TLdapAttribute> entry = UserEntryAttributes(User(c.aliases, c.fullName), "example.com");
    ASSERT_EQ(entry.size(), 5u);
    EXPECT_EQ(entry[0], (TLdapAttribute{"objectClass", {"inetOrgPerson"}}));
    EXPECT_EQ(entry[1].Values, std::vector<std::string>{GetToken(c.aliases, 0, ';') + "@example.com"});
    EXPECT_EQ(entry[2].Values, c.sn);
    EXPECT_EQ(entry[3].Values, c.givenName);
    EXPECT_EQ(entry[4].Values, c.mail);
  }
}

// A running directory with the base entries the mirror writes under.
class LdapDirectoryTest : public LdapSyncTest {
 protected:
  // Starts a slapd with the admin DN as root, or skips the test when none can be started. The
  // written slapd.conf and the server settings point the mirror at that server, and the two base
  // entries give example.com a branch for the user entries.
  void SetUp() override {
    std::string whyNot;
    server_ = testsupport::SlapdServer::Start("cn=admin,dc=example,dc=com", "s3cret", whyNot);
    if (!server_) GTEST_SKIP() << whyNot;
    WriteConf("suffix \"dc=example,dc=com\"\nusersuffix \"ou=%s,dc=example,dc=com\"\n"
              "rootdn \"cn=admin,dc=example,dc=com\"\nrootpw s3cret\n");
    ServerSettings().SetLDAPPort(static_cast<std::uint16_t>(server_->Port()));
    ServerSettings().SetBindAddresses("127.0.0.1");
    ServerSettings().SetLDAPSharedAddressBook(true);
    ServerSettings().SetLDAPActive(true);
    Add("dc=example,dc=com", {{"objectClass", {"dcObject", "organization"}}, {"dc", {"example"}}, {"o", {"Example"}}});
    Add("ou=example.com,dc=example,dc=com", {{"objectClass", {"organizationalUnit"}}, {"ou", {"example.com"}}});
  }

  // Opens an LDAPv3 connection to the test server and binds as the admin. A failed step is
  // recorded as a test failure, but the handle is still returned, and each caller unbinds it.
  LDAP* Connect() {
    LDAP* ld = nullptr;
    const std::string url = "ldap://127.0.0.1:" + std::to_string(server_->Port());
    EXPECT_EQ(ldap_initialize(&ld, url.c_str()), LDAP_SUCCESS);
    int version = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    char password[] = "s3cret";
    // The berval length is the password's byte count without its terminating NUL.
    berval credentials{6, password};
    EXPECT_EQ(ldap_sasl_bind_s(ld, "cn=admin,dc=example,dc=com", LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr,
                               nullptr),
              LDAP_SUCCESS);
    return ld;
  }
  // Adds one entry. mods and values are sized before the loop and never grow, so the pointers
  // taken from &mods[i] and values[i].data() stay valid. Each value list, and the mod list itself,
  // ends in nullptr.
  void Add(const std::string& dn, const std::vector<TLdapAttribute>& attributes) {
    LDAP* ld = Connect();
    std::vector<LDAPMod> mods(attributes.size());
    std::vector<std::vector<char*>> values(attributes.size());
    std::vector<LDAPMod*> list;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      // The char pointers borrow the strings in attributes, which outlive the synchronous add.
      for (const std::string& v : attributes[i].Values) values[i].push_back(const_cast<char*>(v.c_str()));
      values[i].push_back(nullptr);
      mods[i].mod_op = LDAP_MOD_ADD;
      mods[i].mod_type = const_cast<char*>(attributes[i].Name.c_str());
      mods[i].mod_values = values[i].data();
      list.push_back(&mods[i]);
    }
    list.push_back(nullptr);
    EXPECT_EQ(ldap_add_ext_s(ld, dn.c_str(), list.data(), nullptr, nullptr), LDAP_SUCCESS) << dn;
    ldap_unbind_ext_s(ld, nullptr, nullptr);
  }
  // The entry's attributes (names in lower case); empty when there is none.
  std::map<std::string, std::vector<std::string>> Entry(const std::string& dn) {
    // Searches only the dn itself with base scope, so at most one entry comes back. Lower-casing
    // the names lets tests look up "givenname" in whatever case the server returns.
    std::map<std::string, std::vector<std::string>> out;
    LDAP* ld = Connect();
    LDAPMessage* result = nullptr;
    if (ldap_search_ext_s(ld, dn.c_str(), LDAP_SCOPE_BASE, "(objectClass=*)", nullptr, 0, nullptr, nullptr, nullptr, 0,
                          &result) == LDAP_SUCCESS) {
      for (LDAPMessage* e = ldap_first_entry(ld, result); e; e = ldap_next_entry(ld, e)) {
        BerElement* ber = nullptr;
        for (char* a = ldap_first_attribute(ld, e, &ber); a; a = ldap_next_attribute(ld, e, ber)) {
          berval** values = ldap_get_values_len(ld, e, a);
          std::string name = a;
          for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          // Values are copied by length, so a newline or NUL inside a value survives the copy.
          for (berval** v = values; v && *v; ++v) out[name].emplace_back((*v)->bv_val, (*v)->bv_len);
          ldap_value_free_len(values);
          ldap_memfree(a);
        }
        ber_free(ber, 0);
      }
    }
    ldap_msgfree(result);
    ldap_unbind_ext_s(ld, nullptr, nullptr);
    return out;
  }
  // Names a user entry under the domain branch that SetUp adds.
  static std::string DN(const std::string& cn) { return "cn=" + cn + ",ou=example.com,dc=example,dc=com"; }

  std::unique_ptr<testsupport::SlapdServer> server_;
};

TEST_F(LdapDirectoryTest, SavedRenamedAndDeletedAccountsAreMirrored) {
  // number starts at -1 for the first save. The later saves and DeleteAccount reuse the variable,
  // and the expectations show they act on that same account.
  std::int32_t number = -1;
  ASSERT_TRUE(SaveAccount("example.com", User("john;jrt", "John Ronald Tolkien"), number, "admin"));
  auto entry = Entry(DN("john@example.com"));
  EXPECT_EQ(entry["sn"], std::vector<std::string>{"Ronald Tolkien"});
  EXPECT_EQ(entry["givenname"], std::vector<std::string>{"John"});
  EXPECT_EQ(entry["mail"], (std::vector<std::string>{"john@example.com", "jrt@example.com"}));

  // A change replaces the values; a given name that is gone goes too.
  ASSERT_TRUE(SaveAccount("example.com", User("john", "Tolkien"), number, "admin"));
  entry = Entry(DN("john@example.com"));
  EXPECT_EQ(entry["sn"], std::vector<std::string>{"Tolkien"});
  EXPECT_EQ(entry.count("givenname"), 0u);
  EXPECT_EQ(entry["mail"], std::vector<std::string>{"john@example.com"});

  // A new primary alias: the old entry goes, the new one comes.
  ASSERT_TRUE(SaveAccount("example.com", User("ronald;john", "Tolkien"), number, "admin"));
  // The old DN is gone, and the new entry lists the aliases in their new order, with the primary
  // first.
  EXPECT_TRUE(Entry(DN("john@example.com")).empty());
  EXPECT_EQ(Entry(DN("ronald@example.com"))["mail"],
            (std::vector<std::string>{"ronald@example.com", "john@example.com"}));

  // Deleting the account removes its entry under the renamed DN.
  ASSERT_TRUE(DeleteAccount("example.com", number, "admin"));
  EXPECT_TRUE(Entry(DN("ronald@example.com")).empty());
}

// A modify of an entry that does not exist adds it. An alias with "," and "=" is escaped only in
// the DN, while the mail value keeps it as it is. The line breaks in the full name add neither a
// mail value nor a second objectClass.
TEST_F(LdapDirectoryTest, AChangeOfAMissingEntryAddsItAndHostileValuesStayValues) {
  SyncAccountToLDAP(User("ann", "Ann Smith"), "example.com", kLdapSyncModify);
  EXPECT_EQ(Entry(DN("ann@example.com"))["givenname"], std::vector<std::string>{"Ann"});

  const TAccountRecord hostile = User("x,ou=evil", "Mallory\nmail: boss@example.com\nobjectClass: top");
  SyncAccountToLDAP(hostile, "example.com", kLdapSyncAdd);
  auto entry = Entry("cn=x\\,ou\\=evil@example.com,ou=example.com,dc=example,dc=com");
  EXPECT_EQ(entry["mail"], std::vector<std::string>{"x,ou=evil@example.com"});
  EXPECT_EQ(entry["givenname"], std::vector<std::string>{"Mallory\nmail:"});
  EXPECT_EQ(entry["objectclass"], std::vector<std::string>{"inetOrgPerson"});

  // Groups and other kinds are never mirrored.
  SyncAccountToLDAP(MakeAccount(TAccountType::Group, "team"), "example.com", kLdapSyncAdd);
  EXPECT_TRUE(Entry(DN("team@example.com")).empty());
}

// The bypass file matches with blanks trimmed, a "*" local part and any case of the domain, so bob
// is not sent. Once the server is stopped, the save still succeeds and logs exactly one failure
// line for carl, and no log line carries the root password.
TEST_F(LdapDirectoryTest, ABypassedAddressIsNotSentAndADownDirectoryLeavesOneLogLine) {
  SaveStringToFile("  *@Example.COM\r\n", ConfigFolder() + "ldapbypass.dat");
  SyncAccountToLDAP(User("bob", "Bob"), "example.com", kLdapSyncAdd);
  EXPECT_TRUE(Entry(DN("bob@example.com")).empty());
  SaveStringToFile("", ConfigFolder() + "ldapbypass.dat", true);

  server_.reset();  // the directory is down
  testsupport::LogCapture log;
  std::int32_t number = -1;
  EXPECT_TRUE(SaveAccount("example.com", User("carl", "Carl"), number, "admin"));  // saved all the same
  int lines = 0;
  for (const std::string& line : log.Lines()) {
    if (line.find("LDAP synchronisation of carl@example.com failed") != std::string::npos) ++lines;
    EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
  }
  EXPECT_EQ(lines, 1);
}

// There are four accounts in example.com, one in other.org with no branch, and none in
// missing.net. Because the mirror is off at save time, only the bulk run sends them: ann and bob
// synchronize, carl fails, and the bypassed address and the group are skipped.
TEST_F(LdapDirectoryTest, SynchronisingAllAccountsCountsWhatWentWhatWasSkippedAndWhatTheDirectoryRefused) {
  // Saved with the mirror off: the run below is what sends them.
  ServerSettings().SetLDAPActive(false);
  std::int32_t number = -1;
  for (const char* alias : {"ann", "bob", "skipped"}) {
    number = -1;
    ASSERT_TRUE(SaveAccount("example.com", User(alias, alias), number, "admin"));
  }
  number = -1;
  ASSERT_TRUE(SaveAccount("example.com", MakeAccount(TAccountType::Group, "team"), number, "admin"));
  // The directory has no branch for this domain: it refuses the entry.
  number = -1;
  ASSERT_TRUE(SaveAccount("other.org", User("carl", "Carl"), number, "admin"));
  SaveStringToFile("skipped@example.com\r\n", ConfigFolder() + "ldapbypass.dat");
  // An existing entry is brought up to date, not refused as a duplicate.
  SyncAccountToLDAP(User("ann", "Old Name"), "example.com", kLdapSyncAdd);

  std::vector<int> seen;
  // The callback gets the running summary after each account. The totals 1 to 5 show one call per
  // account and none for the domain without accounts.
  const TLdapSyncSummary summary =
      SyncAccountsToLDAP({"example.com", "other.org", "missing.net"}, nullptr,
                         [&seen](const TLdapSyncSummary& now) { seen.push_back(now.Synchronized + now.Failed + now.Skipped); });
  EXPECT_EQ(summary.Synchronized, 2);
  EXPECT_EQ(summary.Failed, 1);
  EXPECT_EQ(summary.Skipped, 2) << "the bypassed address and the group";
  EXPECT_NE(summary.FirstError.find("carl@other.org"), std::string::npos) << summary.FirstError;
  EXPECT_FALSE(summary.Stopped);
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
  // ann's surname is the one-word full name it was saved with, not the "Old Name" sent before the
  // run.
  EXPECT_EQ(Entry(DN("ann@example.com"))["sn"], std::vector<std::string>{"ann"});
  EXPECT_FALSE(Entry(DN("bob@example.com")).empty());
  EXPECT_TRUE(Entry(DN("skipped@example.com")).empty());

  // A stop asked for ends the run between accounts: nothing more is sent.
  std::atomic<bool> stop{false};
  int calls = 0;
  const TLdapSyncSummary stopped = SyncAccountsToLDAP({"example.com", "other.org"}, &stop, [&](const TLdapSyncSummary&) {
    if (++calls == 2) stop = true;
  });
  EXPECT_TRUE(stopped.Stopped);
  EXPECT_EQ(stopped.Synchronized + stopped.Failed + stopped.Skipped, 2);
}

// The same account gives two outcomes: Skipped before any slapd.conf exists, and Failed once a
// configuration points at a closed port, with the account's address in the error.
TEST_F(LdapSyncTest, TheResultTellsSkippedFromFailed) {
  // No configuration: nothing to send to, which is a rule, not a failure.
  EXPECT_EQ(SyncAccountToLDAP(User("ann", "Ann"), "example.com", kLdapSyncAdd).Outcome, TLdapSyncOutcome::Skipped);
  WriteConf("usersuffix \"ou=%s,dc=example,dc=com\"\nrootdn cn=admin\nrootpw x\n");
  ServerSettings().SetLDAPPort(1);  // nobody listens there
  ServerSettings().SetBindAddresses("127.0.0.1");
  testsupport::LogCapture log;
  const TLdapSyncResult down = SyncAccountToLDAP(User("ann", "Ann"), "example.com", kLdapSyncAdd);
  EXPECT_EQ(down.Outcome, TLdapSyncOutcome::Failed);
  EXPECT_NE(down.Error.find("ann@example.com"), std::string::npos) << down.Error;
}

}  // namespace
