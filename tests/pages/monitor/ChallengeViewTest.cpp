// The challenge queue's filter clause, its rows, its requests, and the work
// it does over a challenge store.
#include "pages/monitor/ChallengeView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeChallengeStore.h"
#include "store/remote/RemoteFiles.h"

namespace {

using monitortest::FakeChallengeStore;

TEST(ChallengeClause, IsBuiltFromTheFiltersInOrder) {
  struct Case {
    int status;
    std::string sender, owner, clause;
  };
  // Traced cases: "*" or an empty sender adds no filter. Status 0 gives '2', 4 gives '0', 1 gives
  // '1', and -1 adds nothing. The parts join with AND in the order status, sender, owner; sender
  // and owner are lowercased and "%" and "_" pass as typed.
  const Case cases[] = {
      {kChallengeStatusAll, "*", "", ""},
      {kChallengeStatusAll, "", "", ""},
      {0, "Bob", "Ann", " WHERE SndAuthorized = '2' AND SndEmail LIKE '%bob%' AND SndOwner = 'ann'"},
      {4, "", "", " WHERE SndAuthorized = '0'"},
      {-1, "", "", ""},
      {kChallengeStatusAll, "*", "Ann@Example.COM", " WHERE SndOwner = 'ann@example.com'"},
      {kChallengeStatusAll, "%_x", "", " WHERE SndEmail LIKE '%%_x%'"},
      // A quote ends no literal: it is doubled.
      {kChallengeStatusAll, "o'brien", "", " WHERE SndEmail LIKE '%o''brien%'"},
      {1, "x", "a' OR '1'='1", " WHERE SndAuthorized = '1' AND SndEmail LIKE '%x%' AND SndOwner = 'a'' or ''1''=''1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sender + " / " + c.owner);
    EXPECT_EQ(ChallengeClause(c.status, c.sender, c.owner), c.clause);
  }
}

TEST(ChallengeClause, IsCutAt255BytesOnACharacterBoundary) {
  const std::string longSender(300, 'a');
  // 300 'a' characters overflow the limit, so the clause is cut to exactly kChallengeClauseLimit
  // bytes and keeps its opening.
  const std::string clause = ChallengeClause(kChallengeStatusAll, longSender, "");
  EXPECT_EQ(clause.size(), kChallengeClauseLimit);
  EXPECT_EQ(clause.rfind(" WHERE SndEmail LIKE '%aaa", 0), 0u);
  // Two-byte characters across the limit: the cut never splits one.
  std::string accents;
  // 150 two-byte sequences make 300 bytes. The cut lands one byte short of the limit or on it, and
  // always after a sequence's second byte.
  for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";
  const std::string cut = ChallengeClause(kChallengeStatusAll, accents, "");
  EXPECT_LE(cut.size(), kChallengeClauseLimit);
  EXPECT_GE(cut.size(), kChallengeClauseLimit - 1);
  EXPECT_EQ(cut.back(), '\xA9') << "ends after a whole character";
}

TEST(ChallengeList, RowsAreReadFieldByField) {
  const std::string text =
      " bob@example.org ; 2451545 ; x ; 2 ; ann@example.com \n"
      "eve@example.org;2451546;;1;ann@example.com\r\n"
      "\n"
      "spam@example.net;0;;0x;john@example.com\n"
      "odd@example.net;yesterday;;9;john@example.com\n"
      "r@example.net;2451545;;3;o\n"
      "d@example.net;99999999999999999999;;4;o\n"
      "short@example.net";
  // Fields are split at ";" and trimmed, and both LF and CRLF end a row. The date 2451545 shows as
  // 2000-01-01, while a non-numeric or overflowing date shows as 1899-12-30.
  const std::vector<TChallengeRow> rows = ParseChallengeList(text, 100);
  ASSERT_EQ(rows.size(), 7u) << "the blank row is skipped";
  struct Want {
    std::string sender, status, date, owner;
    int image;
  };
  // Status 2 shows Pending (image 44), 1 Accept (28), "0x" Spam (30), 3 Reject (27) and 4 Delete
  // (29). Status 9 or a missing field gives an empty status and image 44, and missing fields are
  // empty.
  const Want want[] = {
      {"bob@example.org", "Pending", "2000-01-01", "ann@example.com", 44},
      {"eve@example.org", "Accept", "2000-01-02", "ann@example.com", 28},
      {"spam@example.net", "Spam", "1899-12-30", "john@example.com", 30},
      {"odd@example.net", "", "1899-12-30", "john@example.com", 44},
      {"r@example.net", "Reject", "2000-01-01", "o", 27},
      {"d@example.net", "Delete", "1899-12-30", "o", 29},
      {"short@example.net", "", "1899-12-30", "", 44},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].Sender, want[i].sender);
    EXPECT_EQ(rows[i].Status, want[i].status);
    EXPECT_EQ(rows[i].Date, want[i].date);
    EXPECT_EQ(rows[i].Owner, want[i].owner);
    EXPECT_EQ(rows[i].Image, want[i].image);
  }
}

TEST(ChallengeList, RowsBeyondTheMaximumAreIgnored) {
  std::string text;
  for (int i = 0; i < 25; ++i) text += "s" + std::to_string(i) + "@example.org;2451545;;2;ann\n";
  // With a maximum of 10, the first ten rows are kept, ending at s9. A maximum of zero or less, or
  // an empty text, gives no rows.
  EXPECT_EQ(ParseChallengeList(text, 10).size(), 10u);
  EXPECT_EQ(ParseChallengeList(text, 10).back().Sender, "s9@example.org");
  EXPECT_EQ(ParseChallengeList(text, 100).size(), 25u);
  EXPECT_TRUE(ParseChallengeList(text, 0).empty());
  EXPECT_TRUE(ParseChallengeList(text, -5).empty());
  EXPECT_TRUE(ParseChallengeList("", 10).empty());
}

TEST(ChallengeList, ALookupReplyIsStatusAndFolder) {
  std::string status = "x", folder = "y";
  // The reply is status, then ";", then folder. Without ";" the folder is empty; an empty reply
  // returns false and clears status.
  EXPECT_TRUE(ParseChallengeLookup("2;abc123", status, folder));
  EXPECT_EQ(status, "2");
  EXPECT_EQ(folder, "abc123");
  EXPECT_TRUE(ParseChallengeLookup("1", status, folder));
  EXPECT_EQ(status, "1");
  EXPECT_EQ(folder, "");
  EXPECT_FALSE(ParseChallengeLookup("", status, folder));
  EXPECT_EQ(status, "");
}

TEST(ChallengeRequests, NameTheVirtualFilesAndTheirFields) {
  const std::string mark(1, kVirtualFileMark);
  // Each path is the mark, a number and the fields, all joined by ";". An empty clause leaves an
  // empty field between the separators.
  EXPECT_EQ(ChallengeListPath(" WHERE SndOwner = 'ann'", 1000), mark + "7; WHERE SndOwner = 'ann';1000");
  EXPECT_EQ(ChallengeListPath("", 10), mark + "7;;10");
  EXPECT_EQ(ChallengeLookupPath("bob@x", "ann@y"), mark + "82;bob@x;ann@y");
  EXPECT_EQ(ChallengeDeletePath("ann@y", "bob@x", "f1"), mark + "80;ann@y;bob@x;f1");
  EXPECT_EQ(ChallengeAuthorizePath("f1"), mark + "81;f1");
  EXPECT_EQ(ChallengeMessagePath("f1"), mark + "83;f1");
}

class ChallengeJob : public ::testing::Test {
 protected:
  ChallengeJob() {
    // Bob has status "2" and folder fb, eve status "1" and folder fe; the list text holds one row
    // for bob.
    fake.Add("bob@x", "ann", {"2", "fb"});
    fake.Add("eve@x", "ann", {"1", "fe"});
    fake.SetListText("bob@x;2451545;;2;ann\n");
  }
  static TChallengeJob Job(TChallengeWork work, std::vector<TChallengeJob::TEntry> entries) {
    TChallengeJob job;
    job.Work = work;
    job.Entries = std::move(entries);
    job.Clause = " WHERE SndOwner = 'ann'";
    job.Maximum = 50;
    return job;
  }
  FakeChallengeStore fake;
};

TEST_F(ChallengeJob, DeleteLooksEachRowUpDeletesItWithItsFolderAndListsOnce) {
  const TChallengeOutcome outcome =
      RunChallengeJob(fake.Operations(), Job(TChallengeWork::Delete, {{"bob@x", "ann"}, {"eve@x", "ann"}}));
  // Each entry is looked up and then deleted with owner, sender and folder found. The single List
  // at the end carries the clause and the maximum of 50.
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"Lookup|bob@x|ann", "Delete|ann|bob@x|fb", "Lookup|eve@x|ann",
                                                    "Delete|ann|eve@x|fe", "List|| WHERE SndOwner = 'ann'|50"}));
  EXPECT_TRUE(outcome.Listed);
  ASSERT_EQ(outcome.Rows.size(), 1u);
}

TEST_F(ChallengeJob, AuthorizeReleasesOnlyPendingSenders) {
  RunChallengeJob(fake.Operations(),
                  Job(TChallengeWork::Authorize, {{"eve@x", "ann"}, {"bob@x", "ann"}, {"nobody@x", "ann"}}));
  // Eve (status "1") and the unknown sender are skipped. Calls 0 and 1 are the lookups of eve and
  // bob, so call 2 authorizes bob's folder fb.
  EXPECT_EQ(fake.CountOf("Authorize|"), 1);
  EXPECT_EQ(fake.Calls()[2], "Authorize|fb");
  EXPECT_EQ(fake.CountOf("List|"), 1);
  EXPECT_EQ(fake.CountOf("Delete|"), 0);
}

TEST_F(ChallengeJob, ViewAsksForTheHeldMessageOfTheFolderFound) {
  fake.SetMessageFile("/srv/spam/challenge/fb/1.tmp");
  // View asks for the held message in the folder found and does not list again.
  TChallengeOutcome outcome = RunChallengeJob(fake.Operations(), Job(TChallengeWork::View, {{"bob@x", "ann"}}));
  EXPECT_EQ(outcome.MessageFile, "/srv/spam/challenge/fb/1.tmp");
  EXPECT_FALSE(outcome.Listed);
  EXPECT_EQ(fake.CountOf("List|"), 0);

  fake.ClearCalls();
  // An unknown sender has no folder, so no message file is asked for and the outcome's file stays
  // empty.
  outcome = RunChallengeJob(fake.Operations(), Job(TChallengeWork::View, {{"nobody@x", "ann"}}));
  EXPECT_EQ(outcome.MessageFile, "");
  EXPECT_EQ(fake.CountOf("MessageFile|"), 0) << "no folder, nothing to ask for";
}

}  // namespace
