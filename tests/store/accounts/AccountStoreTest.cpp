// Reading "users.cfg", the stored password form, the cursor, and the alias,
// login and name questions over a domain's accounts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <type_traits>

#include "foundation/mime/Base64.h"
#include "foundation/crypto/CipherBlowfish.h"
#include "foundation/crypto/StoredPassword.h"
#include "store/accounts/AccountFixture.h"

namespace {

using accounttest::MakeAccount;
using accounttest::StoredRecord;
using accounttest::StoredString;
using accounttest::TAccountInstallation;
using accounttest::TRecordBytes;
using accounttest::TStorage;

// The stored form as another program sharing the format builds it.
std::string StoredForm(const std::string& password) {
  // Blowfish under the default stored-password key, Base64-encoded, behind the "~#1" prefix. The
  // save path is expected to produce exactly this for the same password.
  TCipher_Blowfish cipher;
  cipher.InitKey(kDefaultStoredPasswordKey, nullptr);
  return "~#1" + Base64Encode(*cipher.EncryptString(password));
}

// ---- the file ------------------------------------------------------------

TEST(AccountFileTest, ReadsAHandWrittenFileWithPasswordsInBothForms) {
  TAccountInstallation installation;
  TRecordBytes list;
  // Type 1 is a mailing list. Offset 516, which is the Mailbox field in a user record, holds the
  // list's owner here: fields of different types share bytes.
  list.Common(1, "staff", "Staff list").Str(516, 255, "boss@example.com");
  installation.WriteUsers("example.com", {TRecordBytes::User("john;j.doe", "jdoe", StoredForm("Secret!")),
                                          TRecordBytes::User("ann", "ann", "ab"), list,
                                          TRecordBytes::User("tilde", "tilde", "~#")});
  TAccountRecord record;
  // The domain name matches its folder without regard to case. The return value is the number of
  // records in the file (4), not a status.
  ASSERT_EQ(ReadAccountRecord("EXAMPLE.com", record, 0), 4);
  EXPECT_EQ(record.Aliases(), "john;j.doe");
  // The enciphered form is deciphered on read.
  EXPECT_EQ(record.Password(), "Secret!");
  ReadAccountRecord("example.com", record, 1);
  // "ab" is under three characters and so cannot carry the "~#1" prefix. The two-character "~#"
  // below is likewise returned as written.
  EXPECT_EQ(record.Password(), "ab");  // shorter than three characters: plain
  ReadAccountRecord("example.com", record, 2);
  EXPECT_EQ(record.Owner(), "boss@example.com");
  ReadAccountRecord("example.com", record, 3);
  EXPECT_EQ(record.Password(), "~#");
  // Past the end, the count is still returned and the record comes back cleared.
  EXPECT_EQ(ReadAccountRecord("example.com", record, 4), 4);
  EXPECT_EQ(record.Aliases(), "") << "a number past the end reads nothing";

  TAccountCursor cursor;
  ASSERT_TRUE(OpenAccountList("example.com", cursor, "", 0, 0));
  EXPECT_EQ(cursor.Count, 4);
  // NextAccount returns false while it produces a record and true once the list is exhausted. The
  // first record produced is at position 0.
  ASSERT_FALSE(NextAccount(cursor));
  EXPECT_EQ(cursor.Position, 0);
  EXPECT_EQ(cursor.Record.Password(), "Secret!");
}

TEST(AccountFileTest, AMissingEmptyOrTornFileHoldsOnlyWholeRecords) {
  TAccountInstallation installation;
  TAccountRecord record;
  TAccountCursor cursor;
  EXPECT_EQ(ReadAccountRecord("other.org", record, 0), 0);
  EXPECT_FALSE(OpenAccountList("other.org", cursor, "", 0, 0));
  // NextAccount on a cursor whose open failed reports the end at once.
  EXPECT_TRUE(NextAccount(cursor)) << "a cursor that did not open is at its end";

  installation.Write("config/other.org/users.cfg", "");
  EXPECT_EQ(ReadAccountRecord("other.org", record, 0), 0);
  ASSERT_TRUE(OpenAccountList("other.org", cursor, "", 0, 0));
  EXPECT_TRUE(NextAccount(cursor));

  // An append cut short leaves half a record at the end.
  const std::string two = accounttest::UsersFileBytes({TRecordBytes::User("a", "a", ""), TRecordBytes::User("b", "b", "")});
  // Records are 2848 bytes, so this keeps the first record whole and 1000 bytes of the second.
  // Only the first counts: the read returns 1, the cursor yields one record, and "b" cannot be
  // found.
  installation.Write("config/other.org/users.cfg", two.substr(0, 2848 + 1000));
  EXPECT_EQ(ReadAccountRecord("other.org", record, 1), 1);
  ASSERT_TRUE(OpenAccountList("other.org", cursor, "", 0, 0));
  EXPECT_FALSE(NextAccount(cursor));
  EXPECT_TRUE(NextAccount(cursor));
  EXPECT_EQ(FindAccountIndex("other.org", "b"), -1);
}

// A length byte larger than its field (a damaged or foreign record) is cut
// to the field: the scans never read into the next field.
TEST(AccountFileTest, ScansClampALengthByteToItsField) {
  TAccountInstallation installation;
  TRecordBytes user = TRecordBytes::User("john", "", "pw");
  // The length byte claims 200 characters in a 127-character field. The 127 'm' fill the field,
  // and the 'x' at 517 + 127 = 644 lies just past it.
  user.Byte(516, 200);  // Mailbox is a string[127]
  for (std::size_t i = 0; i < 127; ++i) user.Byte(517 + i, 'm');
  user.Byte(644, 'x');  // the byte past the field
  TRecordBytes named = TRecordBytes::User("ann", "ann", "pw");
  // 255 claimed in a 254-character field. The 'Z' at 5 + 254 = 259 is the first byte past it.
  named.Byte(4, 255);  // FullName is a string[254]
  for (std::size_t i = 0; i < 254; ++i) named.Byte(5 + i, 'n');
  named.Byte(259, 'Z');
  installation.WriteUsers("example.com", {user, named});

  // The clamped mailbox is exactly 127 'm'. Adding the 'x' from the next field no longer matches.
  EXPECT_TRUE(IsDuplicateLogin(std::string(127, 'm'), "pw", "other", "example.com"));
  EXPECT_FALSE(IsDuplicateLogin(std::string(127, 'm') + "x", "pw", "other", "example.com"));
  TAccountRecord found;
  std::string domain;
  // The name search ignores case, as the "DOE" test below shows. "nz" would therefore match if the
  // trailing 'Z' were taken into the name.
  EXPECT_FALSE(FindAccountByName("nz", found, domain)) << "the byte past the name was read as part of it";
  ASSERT_TRUE(FindAccountByName("nnn", found, domain));
  EXPECT_EQ(found.Aliases(), "ann");
}

// A users.cfg sits directly in config/ as well. If an empty, dotted or climbing domain resolved to
// that folder, "john" would be found there.
TEST(AccountFileTest, DomainNamesThatAreNoFolderNameFindNothing) {
  TAccountInstallation installation;
  installation.WriteUsers("example.com", {TRecordBytes::User("john", "john", "")});
  installation.Write("config/users.cfg", accounttest::UsersFileBytes({TRecordBytes::User("john", "john", "")}));
  TAccountRecord record;
  for (const std::string domain : {"", ".", "..", "../example.com", "example.com/..", "a\\b"}) {
    EXPECT_EQ(ReadAccountRecord(domain, record, 0), 0) << domain;
    EXPECT_EQ(FindAccountIndex(domain, "john"), -1) << domain;
  }
}

TEST(AccountFileTest, TheFileCursorProducesEveryTypeAndSkipsOnlyWhatItCanStepOver) {
  TAccountInstallation installation;
  TRecordBytes group;
  group.Common(7, "team");
  installation.WriteUsers("example.com", {TRecordBytes::User("a", "a", ""), group, TRecordBytes::User("c", "c", "")});
  struct Case {
    std::string filter;
    std::int32_t skip;
    std::vector<std::int32_t> positions;
  };
  // The filter is accepted but not applied, so all three records appear. A skip is honoured only
  // when records remain after it: skip 2 starts at position 2, while skip 3 of three records and
  // skip -1 start from 0.
  const Case cases[] = {
      {AccountTypeFilter(TAccountType::Group), 0, {0, 1, 2}},  // the filter is the caller's to apply
      {"", 3, {0, 1, 2}},                                      // skip 3 needs four records
      {"", 2, {2}},
      {"", -1, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    TAccountCursor cursor;
    ASSERT_TRUE(OpenAccountList("example.com", cursor, c.filter, 5, c.skip));
    // The mode passed to the open is kept on the cursor as given.
    EXPECT_EQ(cursor.Mode, 5);
    std::vector<std::int32_t> positions;
    while (!NextAccount(cursor)) positions.push_back(cursor.Position);
    EXPECT_EQ(positions, c.positions) << c.filter << " skip " << c.skip;
    CloseAccountList(cursor);
    // Closing clears Open, and a closed cursor reports the end.
    EXPECT_FALSE(cursor.Open);
    EXPECT_TRUE(NextAccount(cursor));
  }
}

// ---- the cursor's record, decoded as it is read -----------------------------

// Every byte random, then the type byte: reserved bytes and the bytes after
// a string's length all carry something.
TRecordBytes NoisyRecord(std::uint8_t type, std::uint32_t seed) {
  TRecordBytes r;
  // A seeded generator makes each noisy record the same on every run.
  std::mt19937 random(seed);
  for (auto& byte : r.b) byte = static_cast<std::uint8_t>(random());
  return r.Byte(0, type);
}

// The stored image of a record (scrambled from its first byte).
std::array<std::uint8_t, 2848> Image(const TRecordBytes& r) {
  const std::string bytes = accounttest::UsersFileBytes({r});
  std::array<std::uint8_t, 2848> image{};
  std::memcpy(image.data(), bytes.data(), image.size());
  return image;
}

template <class T>
bool SameValue(const T& a, const T& b) {
  // Floating fields compare by their bytes, so a NaN decoded both ways counts as equal.
  if constexpr (std::is_floating_point_v<T>) return std::memcmp(&a, &b, sizeof a) == 0;  // NaN bytes too
  else return a == b;
}

// Records whose fields lie over one another in interesting ways: user
// passwords plain, enciphered, looking enciphered and broken, and the other
// types whose fields share the password's bytes.
std::vector<std::pair<std::string, TRecordBytes>> LazyCases() {
  std::vector<std::pair<std::string, TRecordBytes>> cases;
  // Offset 772 is the password field of a user record. The non-user cases put other data in the
  // same bytes.
  cases.push_back({"user, plain password", NoisyRecord(0, 1).Str(772, 127, "plain")});
  cases.push_back({"user, enciphered password", NoisyRecord(0, 2).Str(772, 127, StoredForm("Secret!"))});
  cases.push_back({"user, a password of two characters", NoisyRecord(0, 3).Str(772, 127, "~#")});
  cases.push_back({"user, a broken enciphered form", NoisyRecord(0, 4).Str(772, 127, "~#1%%%")});
  cases.push_back({"user, a length byte past the field", NoisyRecord(0, 5).Byte(772, 200)});
  cases.push_back({"catalog over an enciphered-looking password", NoisyRecord(5, 6).Str(772, 127, StoredForm("x"))});
  cases.push_back({"mailing list", NoisyRecord(1, 7)});
  cases.push_back({"group", NoisyRecord(7, 8)});
  cases.push_back({"a type this version does not know", NoisyRecord(9, 9)});
  return cases;
}

TEST(LazyAccountRecordTest, EveryFieldReadsAsTheWholeDecodeGivesIt) {
  for (const auto& [name, bytes] : LazyCases()) {
    SCOPED_TRACE(name);
    const auto image = Image(bytes);
    TAccountRecord eager;
    // The whole-record decode is the reference each lazily read field must equal.
    DecodeAccountImage(image.data(), eager);
    TLazyAccountRecord lazy;
    // Each field read first, in a record nothing else was read of.
#define ACCOUNT_FIELD(field, types, row)                                                          \
  for (std::size_t e = 0; e < AccountField(TAccountFieldId::field).count; ++e) {                  \
    lazy.SetImage(image.data());                                                                  \
    EXPECT_TRUE(SameValue(lazy.field(e), eager.field(e))) << #field << "[" << e << "] first";    \
    if constexpr (std::is_same_v<decltype(eager.field(e)), std::string>) {                        \
      lazy.SetImage(image.data());                                                                \
      EXPECT_EQ(lazy.Text(TAccountFieldId::field, e), eager.field(e)) << #field << "[" << e << "] as a view"; \
    }                                                                                             \
  }
#include "foundation/AccountRecordFields.inc"
#undef ACCOUNT_FIELD
    // All of them in one record, in table order and then backwards.
    lazy.SetImage(image.data());
// The same table expansion again, this time reading every field from one image in sequence.
#define ACCOUNT_FIELD(field, types, row)                                          \
  for (std::size_t e = 0; e < AccountField(TAccountFieldId::field).count; ++e) \
    EXPECT_TRUE(SameValue(lazy.field(e), eager.field(e))) << #field << "[" << e << "]";
#include "foundation/AccountRecordFields.inc"
#undef ACCOUNT_FIELD
    // Once every field has been read one by one, the lazy record's bytes equal a full decode.
    EXPECT_EQ(lazy.Bytes(), eager.Bytes()) << "decoded whole after reading every field";
    lazy.SetImage(image.data());
    EXPECT_EQ(lazy.PrimaryAlias(), eager.PrimaryAlias());
    EXPECT_EQ(lazy.IsUser(), eager.IsUser());
    // Through the base class, and after two fields have been read, the record still gives the
    // fully decoded bytes.
    EXPECT_EQ(static_cast<const TAccountRecord&>(lazy).Bytes(), eager.Bytes()) << "as a record after two reads";
  }
}

TEST(LazyAccountRecordTest, AWriteKeepsEveryOtherByteOfTheRecord) {
  for (const auto& [name, bytes] : LazyCases()) {
    SCOPED_TRACE(name);
    const auto image = Image(bytes);
    TAccountRecord expected;
    DecodeAccountImage(image.data(), expected);
    expected.SetFullName("Written");
    TLazyAccountRecord lazy;
    // Two fields are read before the write, so the write lands on a partly decoded record.
    lazy.SetImage(image.data());
    (void)lazy.Aliases();
    (void)lazy.Password();
    lazy.SetFullName("Written");
    EXPECT_EQ(lazy.FullName(), "Written");
    // Only FullName differs from the eager record. Every other byte, including noise in the
    // reserved bytes, is kept.
    EXPECT_EQ(lazy.Bytes(), expected.Bytes());
  }
  TLazyAccountRecord assigned;
  TAccountRecord record;
  record.SetAliases("set");
  // Assigning a plain record replaces any image and reads back from that record.
  assigned = record;
  EXPECT_EQ(assigned.Aliases(), "set");
  EXPECT_EQ(TLazyAccountRecord().Bytes(), TAccountRecord().Bytes()) << "a new one reads as a zeroed record";
}

TEST(LazyAccountRecordTest, TheCursorsRecordOutlivesTheReadBufferAndTheList) {
  // One record more than a read block holds and a torn tail: at the end the
  // tail is moved to the front of the buffer, where the last record lies.
  const std::size_t count = TAccountFileReader::kScanBlock + 1;
  std::vector<TRecordBytes> records;
  for (std::size_t i = 0; i < count; ++i)
    records.push_back(NoisyRecord(0, std::uint32_t(100 + i)).Str(260, 255, "user" + std::to_string(i)));
  TAccountInstallation installation;
  installation.Write("config/example.com/users.cfg", accounttest::UsersFileBytes(records) + std::string(1000, 'x'));
  auto eager = [&](std::size_t n) {
    TAccountRecord record;
    DecodeAccountImage(Image(records[n]).data(), record);
    return record;
  };

  TAccountCursor cursor;
  ASSERT_TRUE(OpenAccountList("example.com", cursor, "", 0, 0));
  for (std::size_t i = 0; i < count; ++i) {
    ASSERT_FALSE(NextAccount(cursor));
    ASSERT_EQ(cursor.Record.Aliases(), "user" + std::to_string(i));
    // Every 50th record gets the full byte comparison, which bounds the cost of eager decodes.
    if (i % 50 == 0) {
      EXPECT_EQ(cursor.Record.Bytes(), eager(i).Bytes()) << i;
    }
  }
  EXPECT_TRUE(NextAccount(cursor));
  // After the end, the cursor's record is still the last one produced, even though the buffer's
  // tail was moved.
  EXPECT_EQ(cursor.Record.Bytes(), eager(count - 1).Bytes()) << "the last record after the end";

  ASSERT_TRUE(OpenAccountList("example.com", cursor, "", 0, 0));
  for (std::size_t i = 0; i < 10; ++i) ASSERT_FALSE(NextAccount(cursor));
  EXPECT_EQ(cursor.Record.Aliases(), "user9");
  CloseAccountList(cursor);
  // Closing the list does not take away the record the cursor last produced.
  EXPECT_EQ(cursor.Record.Bytes(), eager(9).Bytes()) << "after the list closed";
}

TEST(LazyAccountRecordTest, APasswordReadLateIsTheOneStoredWhenTheListReadItsRecord) {
  // Passwords are deciphered only when read: one read after the file was
  // rewritten in place, after the read buffer moved on, after the end and
  // after the list closed is still the password the record had when the
  // list produced it.
  const std::size_t count = TAccountFileReader::kScanBlock + 2;
  auto file = [&](const std::string& prefix) {
    std::vector<TRecordBytes> records;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string n = std::to_string(i);
      records.push_back(TRecordBytes::User("user" + n, "user" + n, StoredForm(prefix + n)));
    }
    return accounttest::UsersFileBytes(records);
  };
  TAccountInstallation installation;
  installation.Write("config/example.com/users.cfg", file("old"));
  // Truncates and rewrites the same file with every password changed from "old" to "new". A
  // password deciphered from the file after this would show "new".
  auto rewriteInPlace = [&] {
    std::ofstream out(installation.UsersFile("example.com"), std::ios::binary | std::ios::trunc);
    out << file("new");
  };

  TAccountCursor cursor;
  ASSERT_TRUE(OpenAccountList("example.com", cursor, "", 0, 0));
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(NextAccount(cursor));
  ASSERT_EQ(cursor.Record.Aliases(), "user2");
  rewriteInPlace();
  // Only three records were read, so this record still lies in the read buffer when the file
  // changes under it.
  EXPECT_EQ(cursor.Record.Password(), "old2") << "in the read buffer";

  installation.Write("config/example.com/users.cfg", file("old"));
  ASSERT_TRUE(OpenAccountList("example.com", cursor, "", 0, 0));
  for (std::size_t i = 0; i < count; ++i) {
    ASSERT_FALSE(NextAccount(cursor));
    ASSERT_EQ(cursor.Record.Text(TAccountFieldId::Aliases), "user" + std::to_string(i));
  }
  EXPECT_TRUE(NextAccount(cursor));
  rewriteInPlace();
  EXPECT_EQ(cursor.Record.Password(), "old" + std::to_string(count - 1)) << "after the end";
  // User(aliases, mailbox, password) gives each record a mailbox equal to its alias.
  EXPECT_EQ(cursor.Record.Mailbox(), "user" + std::to_string(count - 1));

  installation.Write("config/example.com/users.cfg", file("old"));
  ASSERT_TRUE(OpenAccountList("example.com", cursor, "", 0, 0));
  // kScanBlock + 1 reads moves the cursor past the first block. The last record produced is number
  // kScanBlock.
  for (std::size_t i = 0; i <= TAccountFileReader::kScanBlock; ++i) ASSERT_FALSE(NextAccount(cursor));
  CloseAccountList(cursor);
  rewriteInPlace();
  EXPECT_EQ(cursor.Record.Password(), "old" + std::to_string(TAccountFileReader::kScanBlock)) << "after the close";
}

// Two threads list the same domain at once, and each counts passwords that differ from the "pw"
// and number stored.
TEST(LazyAccountRecordTest, TwoListsOfOneDomainDecipherTheirPasswordsAtOnce) {
  constexpr int kCount = 400;
  std::vector<TRecordBytes> records;
  for (int i = 0; i < kCount; ++i)
    records.push_back(TRecordBytes::User("user" + std::to_string(i), "m", StoredForm("pw" + std::to_string(i))));
  TAccountInstallation installation;
  installation.WriteUsers("example.com", records);
  auto list = [](int& wrong) {
    TAccountCursor cursor;
    if (!OpenAccountList("example.com", cursor, "", 0, 0)) return;
    for (int i = 0; !NextAccount(cursor); ++i)
      if (cursor.Record.Password() != "pw" + std::to_string(i)) ++wrong;
  };
  int wrongA = 0, wrongB = 0;
  std::thread a(list, std::ref(wrongA)), b(list, std::ref(wrongB));
  a.join();
  b.join();
  EXPECT_EQ(wrongA, 0);
  EXPECT_EQ(wrongB, 0);
}

// ---- the stored password form ----------------------------------------------

class StoredPasswordFileTest : public ::testing::Test {
 protected:
  // Puts the key back to the empty setting so later tests read under the default key.
  ~StoredPasswordFileTest() override { SetStoredPasswordKey(""); }

  // Saves a user with the password and gives the password field as stored.
  std::string StoredPassword(const std::string& password, bool encipher) {
    ServerSettings().SetPasswordEncryption(encipher);
    // The running count gives each save its own alias (u1, u2, ...), so the saves never clash.
    TAccountRecord record = MakeAccount(TAccountType::User, "u" + std::to_string(++saved_), "u", password);
    std::int32_t number = -1;
    EXPECT_TRUE(SaveAccount("example.com", record, number, "")) << password;
    EXPECT_EQ(record.Password(), password) << "the caller's record is not changed";
    TAccountRecord back;
    ReadAccountRecord("example.com", back, number);
    EXPECT_EQ(back.Password(), password) << "reads back plain";
    // Reads the raw password field at offset 772 of the saved record, as stored in the file.
    return StoredString(StoredRecord(installation_.ReadUsers("example.com"), static_cast<std::size_t>(number)), 772);
  }

  TAccountInstallation installation_;
  int saved_ = 0;
};

TEST_F(StoredPasswordFileTest, EncipheredWhenTheSettingsAskForIt) {
  EXPECT_EQ(StoredPassword("Secret!", true), StoredForm("Secret!"));
  EXPECT_EQ(StoredPassword("Secret!", false), "Secret!");
  EXPECT_EQ(StoredPassword("", false), "");
}

TEST_F(StoredPasswordFileTest, APlainPasswordThatLooksEncipheredIsAlwaysStoredEnciphered) {
  // A password starting with "~#1" would be read back as an enciphered form. It is therefore
  // enciphered even with the setting off.
  EXPECT_EQ(StoredPassword("~#1abc", false), StoredForm("~#1abc"));
  EXPECT_EQ(StoredPassword("~#", false), "~#");  // two characters never read as the form
}

TEST_F(StoredPasswordFileTest, APasswordWhoseEncipheredFormWouldNotFitIsNotSaved) {
  // 93 bytes fill the 127-character field exactly; 94 would be cut and read
  // back as another password.
  EXPECT_EQ(StoredPassword(std::string(93, 'p'), true).size(), 127u);
  ServerSettings().SetPasswordEncryption(true);
  const std::string before = installation_.ReadUsers("example.com");
  TAccountRecord record = MakeAccount(TAccountType::User, "long", "long", std::string(94, 'p'));
  std::int32_t number = -1;
  EXPECT_FALSE(SaveAccount("example.com", record, number, ""));
  // The refused save leaves the file byte for byte as it was.
  EXPECT_EQ(installation_.ReadUsers("example.com"), before);
  ServerSettings().SetPasswordEncryption(false);
  EXPECT_TRUE(SaveAccount("example.com", record, number, "")) << "a plain password of any length fits";
}

TEST_F(StoredPasswordFileTest, ReadsBackOnlyUnderTheKeyItWasStoredWith) {
  // Passwords are enciphered under this installation's key. Once the key goes back to the empty
  // setting, the same stored bytes no longer decipher to "pw".
  SetStoredPasswordKey("a key of this installation");
  ServerSettings().SetPasswordEncryption(true);
  std::int32_t number = -1;
  ASSERT_TRUE(SaveAccount("example.com", MakeAccount(TAccountType::User, "k", "k", "pw"), number, ""));
  TAccountRecord back;
  ReadAccountRecord("example.com", back, number);
  EXPECT_EQ(back.Password(), "pw");
  SetStoredPasswordKey("");
  ReadAccountRecord("example.com", back, number);
  EXPECT_NE(back.Password(), "pw");
}

TEST_F(StoredPasswordFileTest, TheFileHoldingPasswordsIsPrivate) {
  StoredPassword("x", true);
  struct stat info {};
  ASSERT_EQ(::stat(installation_.UsersFile("example.com").c_str(), &info), 0);
  // Only the owner may read or write the users file.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// ---- questions over the accounts, in both storages --------------------------

class AccountStoreTest : public ::testing::TestWithParam<TStorage> {
 protected:
  void SetUp() override {
    // Database runs are marked missing, with the reason, when no database is ready.
    if (storetest::InDatabase(GetParam()) && !installation_.DatabaseReady())
      return storetest::DatabaseMissing(installation_.WhyNoDatabase());
  }
  // Returns the number the save gives the record.
  std::int32_t Save(const std::string& domain, const TAccountRecord& record) {
    std::int32_t number = -1;
    EXPECT_TRUE(SaveAccount(domain, record, number, "test"));
    return number;
  }

  // The storage under test comes from the parameter, so every test here runs against each storage.
  TAccountInstallation installation_{GetParam()};
};

TEST_P(AccountStoreTest, AliasesMatchAnyItemWithoutRegardToCase) {
  Save("example.com", MakeAccount(TAccountType::User, "john;J.Doe", "jdoe", "x"));
  const std::int32_t ann = Save("example.com", MakeAccount(TAccountType::User, "ann;", "ann", "x"));
  Save("example.com", MakeAccount(TAccountType::MailingList, "staff"));
  struct Case {
    std::string aliases;
    bool free;
  };
  // Matching is per item, without regard to case or surrounding spaces: " ANN " matches "ann".
  // "jo" is no match, being only part of "john", and an empty item matches nothing.
  const Case cases[] = {{"j.doe", false}, {"nobody; ANN ", false}, {"jo", true},
                        {"bob;", true},  // an empty item is no alias
                        {"", true}};
  for (const Case& c : cases) EXPECT_EQ(IsAliasFree("example.com", c.aliases), c.free) << c.aliases;
  // The number returned is that of the account answering the second item, "Ann".
  EXPECT_EQ(FindAccountIndex("example.com", "x; Ann"), ann);
  EXPECT_EQ(FindAccountIndex("example.com", "nobody"), -1);
  EXPECT_TRUE(IsAliasFree("other.org", "john")) << "another domain";
}

TEST_P(AccountStoreTest, CountsUsersOfOneDomainOrOfAll) {
  Save("example.com", MakeAccount(TAccountType::User, "a", "a", ""));
  Save("example.com", MakeAccount(TAccountType::Group, "g"));
  Save("example.com", MakeAccount(TAccountType::User, "b", "b", ""));
  Save("other.org", MakeAccount(TAccountType::User, "c", "c", ""));
  // The group is not counted and the domain name ignores case. An empty domain counts the users of
  // every domain: a, b and c.
  EXPECT_EQ(CountUserAccounts("Example.COM"), 2);
  EXPECT_EQ(CountUserAccounts("third.net"), 0);
  EXPECT_EQ(CountUserAccounts(""), 3);
}

TEST_P(AccountStoreTest, FindsAnAccountByPartOfItsFullName) {
  TAccountRecord first = MakeAccount(TAccountType::User, "jd", "jd", "");
  first.SetFullName("John Doe;sales");
  TAccountRecord second = MakeAccount(TAccountType::User, "jane", "jane", "");
  second.SetFullName("Jane Doe");
  Save("other.org", second);
  Save("third.net", first);
  TAccountRecord found;
  std::string domain;
  // "DOE" matches both accounts. Jane's, in other.org, is the one returned, along with its domain.
  ASSERT_TRUE(FindAccountByName("DOE", found, domain));
  EXPECT_EQ(found.Aliases(), "jane");
  EXPECT_EQ(domain, "other.org");
  // "sales" matches text after the ';' in John's full name.
  ASSERT_TRUE(FindAccountByName("sales", found, domain));
  EXPECT_EQ(domain, "third.net");
  EXPECT_FALSE(FindAccountByName("nobody", found, domain));
}

TEST_P(AccountStoreTest, ALoginIsTakenByAnotherAccountWithTheSameMailboxAndPassword) {
  Save("example.com", MakeAccount(TAccountType::User, "john", "JDoe", "pw"));
  Save("other.org", MakeAccount(TAccountType::User, "jd", "jdoe", "pw2"));
  struct Case {
    std::string mailbox, password, aliases, domain;
    bool duplicate;
  };
  // A login clashes when another account, in any domain, has the same mailbox and the exact same
  // password. The account named by the aliases and domain does not clash with itself.
  const Case cases[] = {
      {"jdoe", "pw", "johnny", "other.org", true},    // john@example.com answers it
      {"jdoe", "pw", "john", "example.com", false},   // the account itself
      {"jdoe", "pw", "john", "other.org", true},      // the same alias in another domain is another account
      {"jdoe", "pw", "other", "example.com", true},   // another account of the same domain
      {"jdoe", "PW", "johnny", "other.org", false},   // passwords compare exactly
      {"nobody", "pw", "x", "third.net", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsDuplicateLogin(c.mailbox, c.password, c.aliases, c.domain), c.duplicate)
        << c.mailbox << " " << c.aliases << "@" << c.domain;
  // With the full address as the login, only the same mailbox and password in the same domain
  // could clash.
  ServerSettings().SetEmailLogin(true);  // full addresses never collide
  EXPECT_FALSE(IsDuplicateLogin("jdoe", "pw", "johnny", "other.org"));
}

// An account whose aliases name a group of "groups.dat" answers for the
// group's members: finding its number, the free-alias question and the
// lookup by address all see them, in either storage.
TEST_P(AccountStoreTest, AGroupInTheAliasesStandsForItsMembers) {
  // Each bracketed section of groups.dat names a group, and the lines under it are its members.
  installation_.Write("config/groups.dat", "[Staff]\njohn\nann\n\n[Other]\ncarl\n");
  Save("example.com", MakeAccount(TAccountType::User, "bob", "bob", "pw"));
  const std::int32_t team = Save("example.com", MakeAccount(TAccountType::MailingList, "team;[staff]"));
  Save("other.org", MakeAccount(TAccountType::MailingList, "crew;[other]"));

  // "John" is a member of "[staff]", so the list aliased "team;[staff]" answers for him, ignoring
  // case.
  EXPECT_EQ(FindAccountIndex("example.com", "John"), team);
  EXPECT_EQ(FindAccountIndex("example.com", "x;ann"), team);
  EXPECT_EQ(FindAccountIndex("example.com", "carl"), -1) << "a member of another group";
  EXPECT_FALSE(IsAliasFree("example.com", "ann"));
  EXPECT_TRUE(IsAliasFree("example.com", "carl"));

  TAccountRecord record;
  ASSERT_TRUE(FindAccount("ann@example.com", record, false));
  EXPECT_EQ(record.Aliases(), "team;[staff]");
  // Carl belongs to the group in other.org's list only, so he is found at that domain alone.
  EXPECT_FALSE(FindAccount("carl@example.com", record, false));
  ASSERT_TRUE(FindAccount("carl@other.org", record, false));
  EXPECT_EQ(record.Aliases(), "crew;[other]");
}

INSTANTIATE_TEST_SUITE_P(Storage, AccountStoreTest, accounttest::AllStorages(), accounttest::StorageName);

TEST(AccountFileTest, WithBoundAddressesOnlyDomainsSharingOneCountForALogin) {
  TAccountInstallation installation;
  std::int32_t number = -1;
  ASSERT_TRUE(SaveAccount("example.com", MakeAccount(TAccountType::User, "john", "jdoe", "pw"), number, ""));
  number = -1;
  ASSERT_TRUE(SaveAccount("third.net", MakeAccount(TAccountType::User, "ann", "jdoe", "pw"), number, ""));
  // Index 1 is other.org here. With addresses bound to it and no other domain sharing one, no
  // account in another domain can clash.
  ASSERT_TRUE(SetDomainBinding(1, "10.0.0.1;10.0.0.2"));  // other.org
  EXPECT_FALSE(IsDuplicateLogin("jdoe", "pw", "x", "other.org")) << "no other domain is bound to its addresses";
  ASSERT_TRUE(SetDomainBinding(2, "10.0.0.2"));  // third.net
  EXPECT_TRUE(IsDuplicateLogin("jdoe", "pw", "x", "other.org"));
}

}  // namespace
