#pragma once
// Shared by the domain store tests: hand-written byte fixtures, and an
// installation that runs in file storage or in database storage.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/FileUnit.h"
#include "foundation/StructureUnit.h"
#include "store/data/DatabaseLibrary.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/accounts/TDomainListEntry.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/data/StorageParam.h"
#include "support/PostgresServer.h"
#include "support/TempDir.h"
#include "support/TestInstallation.h"

namespace domaintest {

// Reads a byte fixture under tests/data written by hand from a layout:
// "size N" gives the length, "OFFSET: hex bytes" the bytes that start at a
// decimal offset, "#" starts a comment; every other byte is 0.
inline std::string HexFixture(const std::string& relative) {
  std::istringstream in(testsupport::TempDir::read(testsupport::DataPath(relative)));
  std::string bytes;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    std::string first;
    if (!(fields >> first)) continue;
    if (first == "size") {
      std::size_t size = 0;
      fields >> size;
      bytes.assign(size, '\0');
      continue;
    }
    std::size_t at = std::stoul(first.substr(0, first.find(':')));
    std::string hex;
    while (fields >> hex) {
      if (at >= bytes.size()) throw std::runtime_error("fixture byte past its size: " + relative);
      bytes[at++] = static_cast<char>(std::stoul(hex, nullptr, 16));
    }
  }
  return bytes;
}

inline std::string Scrambled(std::string bytes, std::size_t phase = 0) {
  XorScramble(bytes.data(), bytes.size(), phase);
  return bytes;
}

// The names of the list in order.
inline std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (int i = 0; i < GetDomainCount(); ++i) names.push_back(GetDomainName(i));
  return names;
}

using storetest::AllStorages;
using storetest::StorageName;
using storetest::TStorage;

// The database library from the installation or from the build tree.
inline bool LoadTestDatabaseLibrary() {
  if (LoadDatabaseLibrary()) return true;
  // The build puts the library beside the console program, in its "lib/".
  return LoadDatabaseLibraryFrom(CORVANE_DBLIB_DIR);
}

// A fresh installation with its settings loaded, in the storage mode of the
// test's parameter. Database storage needs the database library; without
// it those cases are skipped.
class DomainStorageTest : public ::testing::TestWithParam<TStorage> {
 protected:
  void SetUp() override {
    LoadServerPaths();
    LoadServerSettings(false, false);
    if (Database()) {
      if (!LoadTestDatabaseLibrary()) return storetest::DatabaseMissing("the database library is not available");
      ASSERT_TRUE(ForceDirs(ConfigFolder()));
      // An SQLite database in the config folder or the shared PostgreSQL
      // server; the settings name it, so every later settings load connects
      // to the same one.
      std::string whyNot;
      const std::string connection =
          storetest::DatabaseConnectionFor(GetParam(), NativePath(ConfigFolder()) + "accounts.db", whyNot);
      if (connection.empty()) return storetest::DatabaseMissing(whyNot);
      ServerSettings().SetDatabaseConnection(connection);
      ServerSettings().SetStorageMode(2);
      DBSetConnection(ServerSettings().DatabaseConnection());
      connected_ = true;
      // The server outlives the test: tables an earlier test left go first.
      if (GetParam() == TStorage::Postgres) DBDropTables();
      ASSERT_TRUE(DBCreateTables()) << DBGetErrorString();
    }
    InitDomainCache();
  }

  void TearDown() override {
    SetDomainGroupHooks({});
    if (connected_) {
      DBDropTables();
      // The embedded default database appears when something connected past
      // the server; the test would then not have run on PostgreSQL.
      if (GetParam() == TStorage::Postgres) {
        EXPECT_FALSE(installation.Exists("config/accounts.db")) << "the test did not keep to the PostgreSQL server";
      }
      UnloadDatabaseLibrary();
    }
  }

  bool Database() const { return storetest::InDatabase(GetParam()); }

  // Stores the settings and the list, then loads both as a new process
  // would. In database storage "domains.cfg" is removed first, so the list
  // can only come from the database.
  void SaveAndReload() {
    ASSERT_TRUE(SaveServerSettings());
    if (Database()) std::remove(NativePath(ConfigFolder() + "domains.cfg").c_str());
    FreeDomainList();
    FreeDomainCache();
    ASSERT_TRUE(LoadServerSettings(true, false));
  }

  // Adds a domain the way the domain pages do: the list entry, the creation
  // notice and the record.
  void AddDomain(const std::string& name, const std::string& description = "") {
    ASSERT_TRUE(AddDomainToList(name));
    ASSERT_TRUE(NotifyDomainCreated(name));
    TDomainRecord record;
    record.SetDescription(description);
    ASSERT_TRUE(SaveDomainRecord(record, GetDomainIndex(name, true), true));
  }

  testsupport::TestInstallation installation;

 private:
  bool connected_ = false;
};

}  // namespace domaintest
