#pragma once
// An installation with a few domains for the account store tests, in file
// or database storage, a hand-made "users.cfg" writer, and a recorder of
// the maintenance and error log lines.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/mime/MailHelpers.h"
#include "foundation/StructureUnit.h"
#include "store/accounts/AccountLookup.h"
#include "store/accounts/AccountSave.h"
#include "store/accounts/AccountStore.h"
#include "store/data/DatabaseLibrary.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/data/StorageParam.h"
#include "support/PostgresServer.h"
#include "support/TestInstallation.h"

namespace accounttest {

using storetest::AllStorages;
using storetest::StorageName;
using storetest::TStorage;

// One record image written byte by byte at the offsets of the stored layout.
struct TRecordBytes {
  std::array<std::uint8_t, 2848> b{};

  TRecordBytes& Byte(std::size_t at, std::uint8_t v) {
    b.at(at) = v;
    return *this;
  }
  TRecordBytes& U16(std::size_t at, std::uint16_t v) {
    for (int i = 0; i < 2; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
    return *this;
  }
  TRecordBytes& U32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
    return *this;
  }
  TRecordBytes& Double(std::size_t at, double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) b.at(at + i) = static_cast<std::uint8_t>(bits >> (8 * i));
    return *this;
  }
  // string[capacity]: a length byte and the text.
  TRecordBytes& Str(std::size_t at, std::size_t capacity, const std::string& text) {
    EXPECT_LE(text.size(), capacity);
    b.at(at) = static_cast<std::uint8_t>(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) b.at(at + 1 + i) = static_cast<std::uint8_t>(text[i]);
    return *this;
  }
  // The common part of every type.
  TRecordBytes& Common(std::uint8_t type, const std::string& aliases, const std::string& fullName = "") {
    return Byte(0, type).Str(4, 254, fullName).Str(260, 255, aliases);
  }
  // A user with a mailbox (login) and a password as stored.
  static TRecordBytes User(const std::string& aliases, const std::string& mailbox, const std::string& password) {
    TRecordBytes r;
    r.Common(0, aliases).Str(516, 127, mailbox).Str(772, 127, password);
    return r;
  }
};

// The bytes of a "users.cfg": each record scrambled on its own, from the
// first byte of the scramble table.
inline std::string UsersFileBytes(const std::vector<TRecordBytes>& records) {
  std::string out;
  for (const TRecordBytes& r : records)
    for (std::size_t i = 0; i < r.b.size(); ++i)
      out += static_cast<char>(r.b[i] ^ ScrambleTable[i % ScrambleTable.size()]);
  return out;
}

// Record n of a "users.cfg", descrambled.
inline TRecordBytes StoredRecord(const std::string& fileBytes, std::size_t n) {
  TRecordBytes r;
  for (std::size_t i = 0; i < r.b.size(); ++i)
    r.b[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(fileBytes.at(n * 2848 + i)) ^
                                       ScrambleTable[i % ScrambleTable.size()]);
  return r;
}

inline std::string StoredString(const TRecordBytes& r, std::size_t at) {
  return std::string(reinterpret_cast<const char*>(&r.b.at(at + 1)), r.b.at(at));
}

// An installation whose settings were loaded, with the domains "example.com"
// (primary), "other.org" and "third.net" listed and their folders made.
class TAccountInstallation : public testsupport::TestInstallation {
 public:
  explicit TAccountInstallation(TStorage storage = TStorage::Files) : storage_(storage) {
    WithSettingsLoaded();
    if (storetest::InDatabase(storage)) {
      ServerSettings().SetStorageMode(kStorageDatabase);
      whyNoDatabase_ = "the database library is not available";
#ifdef CORVANE_DBLIB_DIR
      databaseReady_ = LoadDatabaseLibraryFrom(CORVANE_DBLIB_DIR);
#endif
      std::string connection;
      if (databaseReady_) {
        std::filesystem::create_directories(Native("config"));
        connection = storetest::DatabaseConnectionFor(storage, Native("config/accounts.db"), whyNoDatabase_);
        databaseReady_ = !connection.empty();
      }
      if (databaseReady_) {
        // The settings name it too: loading the domain list connects again.
        ServerSettings().SetDatabaseConnection(connection);
        DBSetConnection(connection);
        // The server outlives the test: tables an earlier test left go first.
        if (storage == TStorage::Postgres) DBDropTables();
        // Tables that cannot be made are a fault of the library, not a
        // missing database: the test runs and fails.
        EXPECT_TRUE(DBCreateTables()) << DBGetErrorString();
      }
      InitAccountCache();
    }
    WithDomain("example.com").WithDomain("other.org").WithDomain("third.net").WithDomainQuery();
  }
  ~TAccountInstallation() {
    SetAccountSaveHooks(savedHooks_);
    // The library stays loaded for the other tests; its connection to this
    // installation's database goes.
    if (storetest::InDatabase(storage_) && DatabaseLibraryLoaded()) {
      if (storage_ == TStorage::Postgres && databaseReady_) {
        DBDropTables();
        // The embedded default database appears when something connected
        // past the server; the test would then not have run on PostgreSQL.
        EXPECT_FALSE(Exists("config/accounts.db")) << "the test did not keep to the PostgreSQL server";
      }
      DBReloadConfig();
    }
  }

  bool DatabaseReady() const { return databaseReady_; }
  // Why database storage is not there (no library, no server).
  const std::string& WhyNoDatabase() const { return whyNoDatabase_; }
  TStorage Storage() const { return storage_; }

  // The config folder and the mail root as native folders ending in "/".
  std::string Config() const { return Native("config/"); }
  std::string Mail() const { return Native("mail/"); }
  std::string UsersFile(const std::string& domain) const { return Native("config/" + domain + "/users.cfg"); }
  void WriteUsers(const std::string& domain, const std::vector<TRecordBytes>& records) const {
    Write("config/" + domain + "/users.cfg", UsersFileBytes(records));
  }
  std::string ReadUsers(const std::string& domain) const { return Read("config/" + domain + "/users.cfg"); }

 private:
  // The program's own follow-up hooks, put back at the end.
  TAccountSaveHooks savedHooks_ = AccountSaveHooks();
  TStorage storage_;
  bool databaseReady_ = false;
  std::string whyNoDatabase_;
};

// Record with the given aliases, of a type, for saving through the store.
inline TAccountRecord MakeAccount(TAccountType type, const std::string& aliases, const std::string& mailbox = "",
                                  const std::string& password = "") {
  TAccountRecord r;
  r.SetU_Type(static_cast<std::uint8_t>(type));
  r.SetAliases(aliases);
  if (type == TAccountType::User) {
    r.SetMailbox(mailbox);
    r.SetPassword(password);
  }
  return r;
}

}  // namespace accounttest
