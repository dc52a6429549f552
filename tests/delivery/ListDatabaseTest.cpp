// A mailing list whose members a database query gives, on SQLite and on
// PostgreSQL: the dead addresses leave the table before the next message,
// and the members get their personal copies from the exported columns.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dblib/OdbcSession.h"
#include "delivery/ListFiles.h"
#include "delivery/ListFixture.h"
#include "delivery/LocalDelivery.h"
#include "foundation/FileUnit.h"
#include "foundation/StringUnit.h"
#include "store/data/DatabaseLibrary.h"
#include "support/PostgresServer.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TBackend;

// The connection text as a list stores it: at most five "key=value" items.
// PostgreSQL gets its port and database through the driver's libpq options.
std::string ListConnectionFor(TBackend backend, const std::string& sqliteFile, std::string& full, std::string& whyNot) {
  // Looks up the full connection text for the backend and fills full; whyNot receives the reason
  // when the backend is unavailable.
  full = testsupport::BackendConnection(backend, sqliteFile, whyNot);
  // An unavailable backend (empty text) and SQLite both return the full text unchanged.
  if (full.empty() || backend == TBackend::SQLite) return full;
  std::string driver, server, port, database, uid, pwd;
  // Walks the ';'-separated items until the first empty token.
  for (int i = 0;; ++i) {
    const std::string item = GetToken(full, i, ';', false, true);
    if (item.empty()) break;
    // The key is lowercased so "Server=" and "SERVER=" match alike; driver, server, uid and pwd
    // are kept as whole items, while port and database keep only their values.
    const std::string key = LowerCase(item.substr(0, item.find('=')));
    const std::string value = item.substr(item.find('=') + 1);
    if (key == "driver") driver = item;
    if (key == "server") server = item;
    if (key == "port") port = value;
    if (key == "database") database = value;
    if (key == "uid") uid = item;
    if (key == "pwd") pwd = item;
  }
  // Builds exactly five items, for example "Driver=D;Server=h;Port=5433;Database=d;Uid=u;Pwd=p"
  // becomes "Driver=D;Uid=u;Pwd=p;Server=h;pqopt={port=5433 dbname=d}".
  return driver + ";" + uid + ";" + pwd + ";" + server + ";pqopt={port=" + port + " dbname=" + database + "}";
}

// raw_ is a direct session that builds and checks the member table behind the list; the table name
// carries the process id so runs in parallel do not share rows.
class ListDatabase : public listtest::ListFixture, public ::testing::WithParamInterface<TBackend> {
 protected:
  void TearDown() override {
    listtest::ListFixture::TearDown();
    // raw_ stays null when the test skips or returns before connecting, so the table is dropped
    // only when it was made.
    if (raw_) raw_->Execute("DROP TABLE IF EXISTS " + table_);
  }
  std::unique_ptr<TOdbcSession> raw_;
  std::string table_ = "list_members_" + std::to_string(::getpid());
};

TEST_P(ListDatabase, DeadAddressesLeaveTheTableAndMembersGetTheirColumns) {
#ifdef CORVANE_DBLIB_DIR
  ASSERT_TRUE(DatabaseLibraryLoaded() || LoadDatabaseLibraryFrom(CORVANE_DBLIB_DIR));
#else
  GTEST_SKIP() << "the database library is not built here";
#endif
  std::string full, whyNot;
  const std::string connection = ListConnectionFor(GetParam(), installation_.Native("config/list.db"), full, whyNot);
  // Returns early, reporting whyNot, when this backend cannot be reached.
  if (connection.empty()) return storetest::DatabaseMissing(whyNot);
  // The direct session uses the full connection text, while the list uses the five-item form.
  raw_ = std::make_unique<TOdbcSession>(full);
  raw_->Execute("DROP TABLE IF EXISTS " + table_);
  raw_->Execute("CREATE TABLE " + table_ + " (email VARCHAR(255), name VARCHAR(64))");
  for (const auto& [email, name] : {std::pair{"ann@remote.example", "Ann Marie"}, {"john@example.com", "John"},
                                    {"gone@example.com", "Gone"}})
    raw_->Execute("INSERT INTO " + table_ + " VALUES (?, ?)", {TSqlValue::Text(email), TSqlValue::Text(name)});

  // DSN,user,password,SQL;allow file;server,syntax as the list keeps them.
  std::string items[5];
  // Tokens past the last item come back empty, so a SQLite connection still fills all five slots.
  for (int i = 0; i < 5; ++i) items[i] = GetToken(connection, i, ';', false, true);
  // The query sits between the first three items and the last two, and the ";;" leaves the
  // allow-file field empty.
  const std::string source = items[0] + "," + items[1] + "," + items[2] + ",SELECT email, name FROM " + table_ +
                             " ORDER BY email;;" + items[3] + "," + items[4];
  const TAccountRecord list = List([&](TAccountRecord& r) {
    r.SetMembersFrom(5);
    r.SetMembersSource(source);
    r.SetRemoveDead(true);
    r.SetListFlags(1);
  });
  const std::string dead = NativePath(DeadAddressesFile("example.com", "news"));
  fs::create_directories(fs::path(dead).parent_path());
  // The address is upper-cased here while the table holds it lower-cased, so the removal must
  // match without regard to case.
  ASSERT_TRUE(SaveStringToFile("GONE@example.com\r\n", dead + ".rem"));

  TSMTPConnection record = Message(Text("hi", "Dear {{name}},\r\n"));
  EXPECT_TRUE(DeliverLocal(record, list, "news@example.com", 0));
  Settle();

  // The pending-removal file is consumed before the message is sent to the members.
  EXPECT_FALSE(fs::exists(dead + ".rem")) << "the removals were applied";
  const auto rows = raw_->Query("SELECT email FROM " + table_ + " ORDER BY email", {}, {TSqlColumn::Text});
  // Only ann and john remain; ORDER BY email puts ann first.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0].bytes, "ann@remote.example");
  const auto box = Box("john");
  ASSERT_EQ(box.size(), 1u);
  // {{name}} is filled from the exported name column, giving "John" for the local member.
  EXPECT_NE(box[0].find("Dear John,\r\n"), std::string::npos) << box[0];
  const auto queued = AllQueued();
  // The remote member ann is not delivered locally, so her copy is the only queued message.
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_NE(queued[0].find("To: <ann@remote.example>"), std::string::npos);
  EXPECT_NE(queued[0].find("Dear Ann Marie,\r\n"), std::string::npos) << queued[0];
  EXPECT_EQ(TempLeftovers(), std::vector<std::string>{}) << "the export file is deleted";
}

INSTANTIATE_TEST_SUITE_P(Backends, ListDatabase, ::testing::Values(TBackend::SQLite, TBackend::PostgreSQL),
                         testsupport::BackendName);

}  // namespace
