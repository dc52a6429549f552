// GroupWare result tables, as the service sends them and cut short, and the
// calls that bring a group with a public folder into the service.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "store/accounts/GroupAccountSync.h"
#include "store/services/GroupWareResults.h"

namespace {

// The first line is split at "&" into trimmed, lowercased names numbered from 0, and the list ends
// at the first empty name after the first. The header line is removed from the text even when
// nothing is found. In " A & b &&c" the empty third name drops "c", leaving "a" and "b".
TEST(GroupWareResults, HeaderNamesAndTheTextLeftBehind) {
  struct Case {
    const char* name;
    std::string text;
    bool found;
    std::vector<std::string> names;
    std::string rest;
  } cases[] = {
      {"two rows", "GRP_ID&GrpTitle\r\n7&Team\r\n8&Crew\r\n", true, {"grp_id", "grptitle"}, "7&Team\r\n8&Crew\r\n"},
      {"an empty third name ends the list", " A & b &&c\nx&y&z&w", true, {"a", "b"}, "x&y&z&w\r\n"},
      {"trailing \"&\"", "UsrEmail&UsrFriend&\n", true, {"usremail", "usrfriend"}, ""},
      {"header only, no line end", "GRP_ID", true, {"grp_id"}, ""},
      {"empty first name", "&a\nrow\n", false, {}, "row\n"},
      {"empty text", "", false, {}, ""},
      {"blank first line", "  \r\n1&2\r\n", false, {}, "1&2\r\n"},
      {"reply cut inside the header", "GRP_I", true, {"grp_i"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    // The list starts with a stale entry to show that the parse clears the list rather than
    // appending to it.
    THeaderIndexList list{{"stale", 9}};
    EXPECT_EQ(ParseGroupWareHeader(text, list), c.found);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < list.size(); ++i) {
      names.push_back(list[i].Name);
      // Each name's Position must equal its column index.
      EXPECT_EQ(list[i].Position, static_cast<std::int32_t>(i));
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(text, c.rest);
  }
}

TEST(GroupWareResults, FieldsOfARowByNameInAnyCase) {
  // The rows mix a padded id, "+" and percent escapes, a blank line between rows, and a last row
  // that lacks its third column.
  std::string text = "GRP_ID&GrpTitle&Own_Email\r\n 7 &Sales+and%20Support&a%2bb@example.com\r\n\r\n8&Cut";
  THeaderIndexList list;
  ASSERT_TRUE(ParseGroupWareHeader(text, list));
  // The rows are the non-empty lines left after the header. The blank line is dropped, and the
  // final row still counts without a line end.
  const std::vector<std::string> rows = GroupWareRows(text);
  ASSERT_EQ(rows, (std::vector<std::string>{"7 &Sales+and%20Support&a%2bb@example.com", "8&Cut"}));
  struct Case {
    std::size_t row;
    const char* field;
    const char* value;
  } cases[] = {
      {0, "GRP_ID", "7"},
      {0, "grp_id", "7"},
      {0, "GrpTitle", "Sales and Support"},  // "+" is a blank
      {0, "OWN_EMAIL", "a+b@example.com"},
      {0, "Missing", ""},
      {1, "GrpTitle", "Cut"},
      {1, "Own_Email", ""},  // a row cut short
  };
  for (const Case& c : cases) {
    // Each lookup starts from "stale", so a name that is not found shows up as the value being
    // cleared.
    std::string value = "stale";
    // Lookup by name ignores case, and the value is trimmed and decoded. " 7 " becomes "7", "+"
    // becomes a blank and "%2b" becomes "+".
    GetGroupWareField(rows[c.row], c.field, list, value);
    EXPECT_EQ(value, c.value) << c.row << " " << c.field;
  }
  std::string value = "stale";
  // With an empty header list no name can match, so the value is cleared.
  GetGroupWareField("1&2", "a", {}, value);
  EXPECT_EQ(value, "");
}

// A GroupWare service stand-in: the calls in order, the answers scripted.
class GroupWareSyncTest : public ::testing::Test {
 protected:
  TGroupWareCall Service() {
    return [this](std::string& result, const std::string& name, const std::string& a, const std::string& b,
                  const std::string& c, const std::string& d) {
      calls.push_back(name + "(" + a + "|" + b + "|" + c + "|" + d + ")");
      result.clear();
      if (name == "LoginUser") result = login;
      if (name == "GetGroupList") result = groupList;
      if (name == "OpenGroup") result = openGroup;
      return !result.empty();
    };
  }
  // The first member's ";3" shows up as UsrFriend=3 in the sync, while the bracketed second member
  // has no friend value.
  static TGroupAccountState Team(bool remove = false) {
    TGroupAccountState state;
    state.Address = "team@example.com";
    state.Title = "Sales & Support";
    state.PublicFolder = true;
    state.Members = {{"a+b@example.com;3", "a+b@example.com", "3", ""},
                     {"[crew@example.com]", "[crew@example.com]", "", ""}};
    state.Remove = remove;
    return state;
  }

  // By default the session is "S1", the group list holds one row with id 42, and the open group's
  // handle is "H9".
  std::string login = "S1";
  std::string groupList = "GRP_ID&GrpTitle\r\n42&Old\r\n";
  std::string openGroup = "H9";
  std::vector<std::string> calls;
};

TEST_F(GroupWareSyncTest, ASavedGroupReplacesItsGroupWareMembers) {
  // The session S1 from LoginUser is the first argument of every session call. Id 42 from
  // GetGroupList is opened to get H9, which the member calls use. Values are percent-encoded, with
  // "&" as "%26", "@" as "%40" and "+" as "%2b".
  SyncGroupWareGroup(Team(), "gwsuperuser", "secret", Service());
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "LoginUser(gwsuperuser|secret||)",
                       "CreateUser(S1|team@example.com||)",
                       "GetGroupList(S1|team@example.com||)",
                       "OpenGroup(S1|42||)",
                       "AddGroup(S1|GrpTitle=Sales%20%26%20Support&GrpShareMode=F&GrpGlobal=1&|42|)",
                       "DeleteGroupUsers(H9|||)",
                       "AddGroupUser(H9|UsrEmail=a%2bb%40example.com&UsrFriend=3&||)",
                       "AddGroupUser(H9|UsrEmail=%5bcrew%40example.com%5d&UsrFriend=&||)",
                       "LogoutUser(S1|||)",
                   }));
}

TEST_F(GroupWareSyncTest, FailuresAndShortRepliesTouchNoGroup) {
  struct Case {
    const char* name;
    std::string login, groupList, openGroup;
    std::vector<std::string> tail;  // the calls after GetGroupList
  } cases[] = {
      {"no session", "", "x", "x", {}},
      {"no rows", "S1", "GRP_ID&GrpTitle\r\n", "H9", {"LogoutUser(S1|||)"}},
      {"reply cut in the header", "S1", "GRP_", "H9", {"LogoutUser(S1|||)"}},
      {"row without the id", "S1", "GrpTitle&GRP_ID\r\nOld", "H9", {"LogoutUser(S1|||)"}},
      {"group not opened", "S1", "GRP_ID\r\n42\r\n", "", {"OpenGroup(S1|42||)", "LogoutUser(S1|||)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    login = c.login;
    groupList = c.groupList;
    openGroup = c.openGroup;
    SyncGroupWareGroup(Team(), "gwsuperuser", "secret", Service());
    // When login fails, no other call is made, not even LogoutUser.
    if (c.login.empty()) {
      EXPECT_EQ(calls, (std::vector<std::string>{"LoginUser(gwsuperuser|secret||)"}));
      continue;
    }
    // With a session, LoginUser, CreateUser and GetGroupList always come first, so the tail starts
    // at index 3. A list with no usable id skips OpenGroup, and a failed OpenGroup goes straight
    // to LogoutUser.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 3, calls.end()), c.tail);
  }
}

TEST_F(GroupWareSyncTest, ARemovedGroupLeavesTheService) {
  // A group marked for removal skips the create, list and member calls. Only login, DeleteOwner
  // and logout happen.
  SyncGroupWareGroup(Team(true), "gwsuperuser", "secret", Service());
  EXPECT_EQ(calls, (std::vector<std::string>{"LoginUser(gwsuperuser|secret||)", "DeleteOwner(S1|team@example.com||)",
                                             "LogoutUser(S1|||)"}));
}

TEST_F(GroupWareSyncTest, SavedGroupsReachTheServiceInOrderOffTheCallingThread) {
  std::vector<std::thread::id> threads;
  TGroupWareCall call = [&, service = Service()](std::string& result, const std::string& name, const std::string& a,
                                                 const std::string& b, const std::string& c, const std::string& d) {
    threads.push_back(std::this_thread::get_id());
    return service(result, name, a, b, c, d);
  };
  // Both jobs are only queued here, and the test reads calls only after FlushGroupWareSync has
  // run.
  SyncGroupWareGroupLater(Team(), "gwsuperuser", "secret", call);
  SyncGroupWareGroupLater(Team(true), "other", "pw", call);
  FlushGroupWareSync();
  // The 12 calls are the nine of a full sync, as in the first test, plus three for the removal.
  // Index 8 being the first logout and index 9 the second login shows the jobs ran one after the
  // other.
  ASSERT_EQ(calls.size(), 12u);
  EXPECT_EQ(calls[0], "LoginUser(gwsuperuser|secret||)");
  EXPECT_EQ(calls[8], "LogoutUser(S1|||)");
  EXPECT_EQ(calls[9], "LoginUser(other|pw||)");
  EXPECT_EQ(calls[10], "DeleteOwner(S1|team@example.com||)");
  // Every service call ran on a thread other than the test's own.
  for (const std::thread::id& id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

}  // namespace
