/*
 * Tests the store's domain list: loading it from "domains.cfg" or from older layouts inside
 * "settings.cfg", looking up names, addresses and bracketed IP literals, mapping subdomains,
 * keeping per-domain bindings, removing entries and rejecting bad names. The list functions take
 * no list object, so every test first sets up the list they share, mostly through LoadFixtureList,
 * and then calls them directly. DomainListTest runs once for each storage from
 * domaintest::AllStorages and gets its installation folder and Names() from DomainStorageTest.
 * LegacyDomainListTest and the DomainNames tests build their own installation and call
 * LoadServerPaths before touching files.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/net/IPHelper.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/StringUnit.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainTestSupport.h"
#include "store/accounts/TDomainListEntry.h"
#include "store/settings/TServerSettings.h"

namespace {

using domaintest::DomainStorageTest;
using domaintest::HexFixture;
using domaintest::Names;
using domaintest::Scrambled;
using domaintest::TStorage;

// The names of the "domains.cfg" fixture, in list order.
const std::vector<std::string> kFixtureNames = {"example.com", "mail.example.org", "xn--bcher-kva.example"};

// Storage-parameterized fixture whose only addition is a loader for the three-entry list that most
// tests here start from.
class DomainListTest : public DomainStorageTest {
 protected:
  // Installs the "domains.cfg" fixture (the settings count left at 0, so
  // the file size gives the number of entries) with the binding of entry 1.
  void LoadFixtureList() {
    // The first test saves the list and compares the result with this same image, so any change to
    // the stored entry layout fails there.
    installation.Write("config/domains.cfg", HexFixture("store/domains/domains.cfg.hex"));
    // The blanks and CRLF around the addresses are kept on purpose; GetDomainBinding is expected
    // to return them trimmed.
    installation.Write("config/mail.example.org/bind.dat", " 192.0.2.10; 192.0.2.11 \r\n");
    ServerSettings().SetDomainCount(0);
    // An ASSERT inside a helper returns only from the helper, so a failed load still lets the
    // calling test run on and fail later.
    ASSERT_TRUE(LoadDomainList());
  }
};

TEST_P(DomainListTest, ReadsTheStoredListAndWritesItBackByteForByte) {
  LoadFixtureList();
  EXPECT_EQ(Names(), kFixtureNames);
  // The count was 0 before the load; LoadDomainList writes back the 3 entries it found in the
  // file.
  EXPECT_EQ(ServerSettings().DomainCount(), 3);  // the record's count follows the list
  std::string binding;
  GetDomainBinding(1, binding);
  EXPECT_EQ(binding, "192.0.2.10; 192.0.2.11");
  // Entry 0 has no bind.dat, so its binding comes back empty rather than left from the previous
  // call.
  GetDomainBinding(0, binding);
  EXPECT_EQ(binding, "");

  // Saving the settings also rewrites "domains.cfg", so an unchanged list must come back as the
  // identical byte image, binding flags included.
  ASSERT_TRUE(SaveServerSettings());
  EXPECT_EQ(installation.Read("config/domains.cfg"), HexFixture("store/domains/domains.cfg.hex"));
}

TEST_P(DomainListTest, FindsNamesInAnyLetterCaseAndAddresses) {
  LoadFixtureList();
  struct Case {
    std::string text;
    int position;
  };
  // Each text is checked by three lookups; "example.co" shows that a prefix of a listed name does
  // not match.
  for (const Case& c : std::vector<Case>{{"example.com", 0},
                                         {"MAIL.Example.ORG", 1},
                                         {"xn--bcher-kva.example", 2},
                                         {"other.example", -1},
                                         {"example.co", -1},
                                         {"", -1}}) {
    EXPECT_EQ(LookupDomain(c.text), c.position) << c.text;
    EXPECT_EQ(GetDomainIndex(c.text, true), c.position) << c.text;
    // With false, an unknown or empty name gives 0 (the primary domain) instead of -1, e.g.
    // "other.example" gives 0.
    EXPECT_EQ(GetDomainIndex(c.text, false), c.position < 0 ? 0 : c.position) << c.text;
  }
  EXPECT_TRUE(IsLocalDomain("Someone@Mail.Example.Org"));
  // The address is taken out of a display-name form before its domain is checked.
  EXPECT_TRUE(IsLocalDomain("\"Some One\" <someone@example.com>"));
  EXPECT_FALSE(IsLocalDomain("someone@other.example"));
  EXPECT_FALSE(IsLocalDomain("sip:someone@example.com"));  // not an address: taken as a whole

  // The mail helpers ask the same list.
  EXPECT_TRUE(CheckLocalDomains("a@example.com;b@mail.example.org", 0, false));
  std::string alias;
  std::string domain;
  // An address without "@" gets the primary domain, entry 0, as its domain.
  SplitAddress("postmaster", alias, domain);
  EXPECT_EQ(domain, "example.com");
}

TEST_P(DomainListTest, RemovingAnEntryMovesTheLaterOnesDownWithTheirBindings) {
  LoadFixtureList();
  // Entry 0 goes away, and entries 1 and 2 move to 0 and 1, each keeping its bind.dat.
  ASSERT_TRUE(RemoveDomainFromList(0));
  EXPECT_EQ(Names(), (std::vector<std::string>{"mail.example.org", "xn--bcher-kva.example"}));
  EXPECT_EQ(LookupDomain("xn--bcher-kva.example"), 1);
  EXPECT_EQ(LookupDomain("example.com"), -1);
  EXPECT_EQ(ServerSettings().DomainCount(), 2);
  std::string binding;
  GetDomainBinding(0, binding);
  EXPECT_EQ(binding, "192.0.2.10; 192.0.2.11");
  EXPECT_TRUE(FirstDomainHasBinding());  // the old answer was for the removed domain
  // After the removal only indexes 0 and 1 exist, so index 2 is refused.
  EXPECT_FALSE(RemoveDomainFromList(2));

  ASSERT_TRUE(AddDomainToList("New.Example"));
  // A new entry is appended at the end and stored in lower case.
  EXPECT_EQ(GetDomainName(2), "new.example");
  EXPECT_EQ(LookupDomain("new.example"), 2);
}

TEST_P(DomainListTest, BracketedAddressesResolveThroughBindingsOrTheMachinesOwnAddresses) {
  LoadFixtureList();
  // Bracketed literals are looked up only while this setting is on; the last lines of the test
  // turn it off and the same lookup gives -1.
  ServerSettings().SetDomainLiterals(true);

  // Domain 0 has no binding: an address of this machine means the primary domain.
  const std::string own = GetToken(GetLocalIPAddresses(), 0, ';');
  if (!own.empty()) {
    std::string name = "[" + own + "]";
    // On success ResolveIPLiteral returns the index and also replaces the bracketed text with the
    // domain's name.
    EXPECT_EQ(ResolveIPLiteral(name), 0);
    EXPECT_EQ(name, "example.com");
    EXPECT_EQ(LookupDomain("[" + own + "]"), 0);
  }
  std::string stranger = "[198.51.100.7]";
  // The address neither belongs to this machine nor appears in any binding, so it resolves to
  // nothing.
  EXPECT_EQ(ResolveIPLiteral(stranger), -1);

  // Once domain 0 has a binding, only the bindings decide.
  ASSERT_TRUE(SetDomainBinding(0, "192.0.2.1"));
  std::string bound = "[192.0.2.11]";
  EXPECT_EQ(ResolveIPLiteral(bound), 1);
  EXPECT_EQ(bound, "mail.example.org");
  EXPECT_EQ(LookupDomain("[192.0.2.11]"), 1);
  if (!own.empty()) {
    // Once domain 0 has a binding, the machine's own address no longer falls back to the primary
    // domain.
    EXPECT_EQ(LookupDomain("[" + own + "]"), -1);
  }

  ServerSettings().SetDomainLiterals(false);
  EXPECT_EQ(LookupDomain("[192.0.2.11]"), -1);
}

TEST_P(DomainListTest, SubdomainFileMapsHostNamesToTheirDomain) {
  // The file mixes one usable pattern line (with blanks and capitals), a blank line, a line
  // without "=", two lines that point at each other, and a target missing from the list.
  installation.Write("config/subdomains.dat",
                     "  *.Example.COM = example.com \r\n"
                     "\r\n"
                     "no equals sign here\r\n"
                     "loop-a*=loop-b\r\n"
                     "loop-b*=loop-a\r\n"
                     "*.elsewhere.example=unknown.example\r\n");
  LoadFixtureList();
  LoadServerSettings(false, true);  // notes that the file exists

  std::string name = "www.example.com";
  EXPECT_EQ(ResolveSubdomain(name), 0);
  EXPECT_EQ(name, "example.com");
  // The star also covers several labels.
  EXPECT_EQ(LookupDomain("a.b.Example.com"), 0);
  name = "example.com";
  EXPECT_EQ(ResolveSubdomain(name), -1);  // the domain is not its own subdomain
  // A target that is not a domain of the list gives the primary domain.
  name = "host.elsewhere.example";
  EXPECT_EQ(ResolveSubdomain(name), 0);
  EXPECT_EQ(name, "unknown.example");
  // Two lines that name each other end after one step.
  EXPECT_EQ(LookupDomain("loop-a1"), 0);
  // A name that matches no pattern gives -1, unlike a matched target outside the list, which gives
  // 0.
  EXPECT_EQ(LookupDomain("nothing.example"), -1);

  // A domain with its own record is not mapped away.
  installation.Write("config/www.example.com/domain.cfg", std::string(10, '\0'));
  name = "www.example.com";
  NormalizeDomainName(name);
  EXPECT_EQ(name, "www.example.com");
  name = "ftp.example.com";
  NormalizeDomainName(name);
  EXPECT_EQ(name, "example.com");

  // The file counts only when it existed at the last settings load.
  ASSERT_TRUE(std::filesystem::remove(installation.Native("config/subdomains.dat")));
  LoadServerSettings(false, true);
  // The file is written after the reload, so the lookup below still treats it as absent.
  installation.Write("config/subdomains.dat", "*.example.com=example.com\r\n");
  EXPECT_EQ(LookupDomain("www.example.com"), -1);
}

TEST_P(DomainListTest, BindingsAreWrittenAndClearedWithTheirFlag) {
  LoadFixtureList();
  ASSERT_TRUE(SetDomainBinding(2, "198.51.100.1;198.51.100.2"));
  // The given text is stored as it is, with CRLF appended.
  EXPECT_EQ(installation.Read("config/xn--bcher-kva.example/bind.dat"), "198.51.100.1;198.51.100.2\r\n");
  // Byte 95 of entry 2, at offset 2 * 96 + 95 = 287 of the stored list, is the binding flag.
  EXPECT_EQ(static_cast<std::uint8_t>(DomainListStoredBytes()[2 * 96 + 95]), 1);
  int index = -1;
  ASSERT_TRUE(FindDomainByBinding("203.0.113.5; 198.51.100.2", index));
  EXPECT_EQ(index, 2);
  ASSERT_TRUE(FindDomainByBinding("192.0.2.10", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(FindDomainByBinding("203.0.113.5", index));

  // An empty binding deletes bind.dat and clears the flag, so entry 2 can no longer be found
  // through its old address.
  ASSERT_TRUE(SetDomainBinding(2, ""));
  EXPECT_FALSE(installation.Exists("config/xn--bcher-kva.example/bind.dat"));
  EXPECT_EQ(static_cast<std::uint8_t>(DomainListStoredBytes()[2 * 96 + 95]), 0);
  EXPECT_FALSE(FindDomainByBinding("198.51.100.2", index));
  // The list holds indexes 0 to 2, so index 3 is refused.
  EXPECT_FALSE(SetDomainBinding(3, "198.51.100.1"));
}

TEST_P(DomainListTest, ADamagedFirstEntryOfDomainsCfgDoesNotEmptyTheList) {
  std::string file = HexFixture("store/domains/domains.cfg.hex");
  // Byte 0 of the first entry is its name length, so a zero here leaves entry 0 with an empty
  // name.
  file[0] = 0;  // entry 0 lost its name
  installation.Write("config/domains.cfg", file);
  ServerSettings().SetDomainCount(3);
  LoadDomainList();
  // The damaged entry stays in place with an empty name, and the two entries after it are still
  // read.
  EXPECT_EQ(Names(), (std::vector<std::string>{"", "mail.example.org", "xn--bcher-kva.example"}));
}

// Creates one instance of every DomainListTest for each storage, named by domaintest::StorageName.
INSTANTIATE_TEST_SUITE_P(Storage, DomainListTest, domaintest::AllStorages(), domaintest::StorageName);

// ---------------------------------------------------------------------------
// Lists of older versions inside "settings.cfg"

// A "settings.cfg" of the old format: the record up to the list's offset,
// followed by the entries, scrambled as one piece from phase 0.
std::string OldSettingsFile(TServerSettings record, const std::vector<std::string>& names, std::size_t width) {
  // The record's count always matches the number of entries appended below.
  record.SetDomainCount(static_cast<std::int32_t>(names.size()));
  // Only 96-byte entries are marked as the current form; 32-byte ones mark the record as old form,
  // which the loader widens.
  record.SetDomainListCurrentForm(width == 96);
  // Keeps only the record bytes in front of kLegacyDomainListOffset, so the entries start exactly
  // at that offset.
  std::string bytes(reinterpret_cast<const char*>(record.data()), kLegacyDomainListOffset);
  for (const std::string& name : names) {
    std::string entry(width, '\0');
    // Each entry holds a length byte, then the name, then zeros; for example "first.example" at
    // width 32 becomes 13, then 13 letters, then 18 zeros.
    entry[0] = static_cast<char>(name.size());
    entry.replace(1, name.size(), name);
    bytes += entry;
  }
  return Scrambled(bytes);
}

// Unparameterized fixture with its own installation. SetUp runs after the member is constructed,
// so LoadServerPaths can see it.
class LegacyDomainListTest : public ::testing::Test {
 protected:
  void SetUp() override { LoadServerPaths(); }
  testsupport::TestInstallation installation;
};

TEST_F(LegacyDomainListTest, ShortEntriesAfterAnOldRecordAreWidenedOnce) {
  installation.Write("config/settings.cfg",
                     OldSettingsFile(TServerSettings::BuiltIn(), {"first.example", "Second.Example"}, 32));
  // Reads the old-format file, widens both entries to 96 bytes and lower-cases the names, as the
  // checks below show.
  ASSERT_TRUE(LoadServerSettings(true, false));
  EXPECT_EQ(GetDomainCount(), 2);
  EXPECT_EQ(GetDomainName(0), "first.example");
  EXPECT_EQ(GetDomainName(1), "second.example");
  EXPECT_EQ(LookupDomain("SECOND.example"), 1);
  // The record is marked current after the widening, so a later load does not widen the same bytes
  // again.
  EXPECT_TRUE(ServerSettings().DomainListCurrentForm());

  // The save moves the list into "domains.cfg", which later loads read.
  ASSERT_TRUE(SaveServerSettings());
  const std::string saved = installation.Read("config/domains.cfg");
  // Two entries of 96 bytes each.
  ASSERT_EQ(saved.size(), 192u);
  // The first byte is 13, the length of "first.example".
  EXPECT_EQ(saved.substr(0, 14), std::string("\x0d") + "first.example");
  EXPECT_EQ(saved.substr(96, 15), std::string("\x0e") + "second.example");
  // This load reads "domains.cfg", which now holds the list.
  ASSERT_TRUE(LoadServerSettings(true, false));
  EXPECT_EQ(GetDomainName(1), "second.example");
}

TEST_F(LegacyDomainListTest, FullEntriesAfterAnOldRecordAreTakenAsTheyAre) {
  installation.Write("config/settings.cfg", OldSettingsFile(TServerSettings::BuiltIn(), {"one.example"}, 96));
  ASSERT_TRUE(LoadServerSettings(true, false));
  EXPECT_EQ(GetDomainCount(), 1);
  EXPECT_EQ(GetDomainName(0), "one.example");
}

TEST_F(LegacyDomainListTest, TheRecordsOwnOldListIsUsedWhenNoListFollowsIt) {
  TServerSettings record = TServerSettings::BuiltIn();
  // These names are stored in the record itself, not after it, and come back in lower case.
  record.SetLegacyDomainList(0, "Oldest.Example");
  record.SetLegacyDomainList(1, "older.example");
  record.SetDomainCount(2);
  record.SetDomainListCurrentForm(false);
  // The file holds only the record's first 20000 bytes, with no entries after them.
  installation.Write("config/settings.cfg", Scrambled(std::string(reinterpret_cast<const char*>(record.data()), 20000)));
  ASSERT_TRUE(LoadServerSettings(true, false));
  EXPECT_EQ(Names(), (std::vector<std::string>{"oldest.example", "older.example"}));
  EXPECT_TRUE(ServerSettings().DomainListCurrentForm());
}

TEST_F(LegacyDomainListTest, ACurrentRecordWithoutDomainsCfgGivesNoGarbageDomains) {
  // A current record holds settings, not domains, from the list's old
  // offset on; with "domains.cfg" gone its count must not turn those bytes
  // into domains that the next save would store.
  TServerSettings record = TServerSettings::BuiltIn();
  record.SetDomainCount(5);
  record.SetIMAccessMode(0x41);  // a setting just behind the old offset
  // Fills the zero bytes of the 96 bytes after the old offset, so that if read as a list entry
  // they would form a non-empty name.
  for (std::size_t at = kLegacyDomainListOffset; at < kLegacyDomainListOffset + 96; ++at)
    if (record.GetByte(at) == 0) record.SetByte(at, 'x');
  installation.Write("config/settings.cfg", Scrambled(std::string(reinterpret_cast<const char*>(record.data()), record.size())));
  ASSERT_TRUE(LoadServerSettings(true, false));
  // The record's count of 5 is ignored here, so no domains are made from the settings bytes.
  EXPECT_EQ(GetDomainCount(), 0);
  ASSERT_TRUE(SaveServerSettings());
  // The save then writes an empty "domains.cfg".
  EXPECT_EQ(installation.Read("config/domains.cfg"), "");
}

TEST_F(LegacyDomainListTest, AnEmptyFirstNameInDomainsCfgIsNotReplacedByTheRecordsOldList) {
  TServerSettings record = TServerSettings::BuiltIn();
  record.SetLegacyDomainList(0, "stale.example");
  record.SetDomainCount(2);
  installation.Write("config/settings.cfg", Scrambled(std::string(reinterpret_cast<const char*>(record.data()), record.size())));
  TDomainListEntry second;
  second.SetName("kept.example");
  installation.Write("config/domains.cfg",
                     std::string(96, '\0') + std::string(reinterpret_cast<const char*>(second.data()), 96));
  ASSERT_TRUE(LoadServerSettings(true, false));
  // The empty first name stays as it is and is not replaced with "stale.example" from the record.
  EXPECT_EQ(Names(), (std::vector<std::string>{"", "kept.example"}));
}

// ---------------------------------------------------------------------------
// Names

TEST(DomainNames, OnlyPlainHostNamesThatFitTheListAreValid) {
  const std::string idn300 = [] {
    // Repeats the two-byte "ü" until the text reaches 300 bytes, then adds ".example".
    std::string name;
    while (name.size() < 300) name += "\xc3\xbc";  // "ü"
    return name + ".example";
  }();
  struct Case {
    std::string name;
    bool valid;
  };
  // The cases set the rules. Labels use letters, digits and inner hyphens, at most 63 bytes each.
  // The whole name holds at most 94 bytes (40 + 1 + 53 passes, 40 + 1 + 54 fails). Names that are
  // not ASCII are judged after IDN encoding. A bracketed literal needs four dotted IPv4 parts,
  // each up to 255, so IPv6 fails.
  for (const Case& c : std::vector<Case>{
           {"example.com", true},
           {"Mail-1.Example.COM", true},
           {"localhost", true},
           {"xn--bcher-kva.example", true},
           {"b\xc3\xbc" "cher.example", true},  // valid once encoded
           {"[192.0.2.1]", true},
           {std::string(63, 'a') + ".example", true},
           {std::string(40, 'a') + "." + std::string(53, 'b'), true},  // 94 bytes
           {"", false},
           {".", false},
           {"..", false},
           {"a..b", false},
           {".example.com", false},
           {"example.com.", false},
           {"a/b", false},
           {"a\\b", false},
           {"c:", false},
           {"a b.example", false},
           {"a_b.example", false},
           {"-a.example", false},
           {"a-.example", false},
           {std::string("ex\0ample", 8), false},
           {std::string(64, 'a') + ".example", false},   // a label longer than 63
           {std::string(40, 'a') + "." + std::string(54, 'b'), false},  // 95 bytes
           {idn300, false},
           {"[192.0.2.1", false},
           {"[192.0.2]", false},
           {"[192.0.2.256]", false},
           {"[::1]", false},
       }) {
    EXPECT_EQ(IsValidDomainName(c.name), c.valid) << c.name;
  }
}

TEST(DomainNames, HostileNamesNeverEnterTheList) {
  testsupport::TestInstallation installation;
  LoadServerPaths();
  // Gives the list one good entry, so SetDomainName(0, ...) below has an entry to change.
  ASSERT_TRUE(AddDomainToList("good.example"));
  // Unlike the name of the same variable above, this is 300 ASCII letters with no dot.
  const std::string idn300(300, 'a');
  for (const std::string& name : {std::string(".."), std::string("a/b"), std::string("a..b"), idn300,
                                  std::string("\xc3\xbc") + std::string(150, 'x')}) {
    EXPECT_FALSE(AddDomainToList(name)) << name;
    EXPECT_FALSE(SetDomainName(0, name)) << name;
  }
  // Every refusal left the single entry and its lookup unchanged.
  EXPECT_EQ(GetDomainCount(), 1);
  EXPECT_EQ(GetDomainName(0), "good.example");
  EXPECT_EQ(LookupDomain("good.example"), 0);
  // An IDN whose text fits (80 bytes) but whose encoded form does not (101)
  // is refused rather than stored in a form that cannot be encoded.
  const std::string label = "ü中ä文ö字é語ñ한";
  const std::string idn = label + "." + label + "." + label + ".ex";
  ASSERT_LE(idn.size(), 94u);
  EXPECT_GT(ConvertDomainIDN(idn, true).size(), 94u);
  EXPECT_FALSE(AddDomainToList(idn));
}

TEST(DomainNames, IDNConversionOnlyTouchesNamesThatNeedIt) {
  // true encodes to the "xn--" form, false decodes it. Plain ASCII names and already-encoded names
  // pass through encoding unchanged.
  EXPECT_EQ(ConvertDomainIDN("b\xc3\xbc" "cher.example", true), "xn--bcher-kva.example");
  EXPECT_EQ(ConvertDomainIDN("plain.example", true), "plain.example");
  EXPECT_EQ(ConvertDomainIDN("xn--bcher-kva.example", false), "b\xc3\xbc" "cher.example");
  EXPECT_EQ(ConvertDomainIDN("plain.example", false), "plain.example");
  EXPECT_EQ(ConvertDomainIDN("xn--bcher-kva.example", true), "xn--bcher-kva.example");
}

TEST(DomainNames, TheFolderOfANameNeverLeavesTheConfigFolder) {
  testsupport::TestInstallation installation;
  LoadServerPaths();
  // A valid name gives the config folder plus the name and a closing backslash.
  EXPECT_EQ(DomainConfigFolder("example.com"), ConfigFolder() + "example.com\\");
  // Empty names, dot names, either slash, a drive colon or a line break give an empty folder
  // instead of a path.
  for (const std::string& name : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                  std::string("a\\b"), std::string("..\\x"), std::string("c:x"),
                                  std::string("a\nb")})
    EXPECT_EQ(DomainConfigFolder(name), "") << name;
}

TEST(DomainListEntry, NameAndBindingFlagKeepToTheirBytes) {
  TDomainListEntry entry;
  // The flag is set before the name, so the check below also shows that writing a name does not
  // reach the flag byte.
  entry.SetBindingFlag(true);
  entry.SetName(std::string(95, 'n'));  // cut to the 94 bytes the field holds
  EXPECT_EQ(entry.Name(), std::string(94, 'n'));
  EXPECT_EQ(entry.BindingFlag(), 1);
  // Sets a length of 200, more than the field can hold; Name() still returns at most 94 bytes.
  entry.SetByte(0, 200);  // a damaged length byte
  EXPECT_EQ(entry.Name().size(), 94u);
}

}  // namespace
