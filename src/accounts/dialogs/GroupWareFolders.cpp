/*
 * Implements the public-folder sequences on top of one TGroupWareCall. Each sequence logs in as
 * the super user and uses the returned session text as the handle for later calls. "OpenGroup"
 * gives a second handle that the member calls use. Small helpers turn a raw call into a handle
 * (GWHandle), a discarded result (GWIgnore), or a parsed table with header and rows (GWTable,
 * GWField), and GWCut bounds stored texts. ConsoleGroupWareCall supplies the console's call, and
 * GroupWareSuperUser reads the credentials from the current server settings each time.
 */
#include "accounts/dialogs/GroupWareFolders.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/LogUnit.h"
#include "foundation/RecordImage.h"
#include "foundation/mime/MimeWeb.h"
#include "store/data/DataAccess.h"
#include "store/services/GroupWareResults.h"
#include "store/settings/ServerSettingsState.h"
#include "ui/UI.h"

namespace {

// Byte limits: 255 for owner, title and group id, and 31 for the share mode.
constexpr std::size_t kGWTextCapacity = 255;
constexpr std::size_t kGWShareModeCapacity = 31;

std::string GWCut(const std::string& text, std::size_t capacity) {
  // The cut never splits a UTF-8 character. A 300-byte title ends up at 255 bytes or a little
  // less.
  return text.substr(0, Utf8CutLength(text, capacity));
}

// A call whose result text is used as a handle: empty means it failed.
std::string GWHandle(const TGroupWareCall& call, const std::string& name, const std::string& a,
                     const std::string& b = {}) {
  std::string result;
  // A failed call can leave text in `result`. Clearing it ensures a partial reply never serves as
  // a handle.
  if (!call(result, name, a, b, "", "")) result.clear();
  return result;
}

void GWIgnore(const TGroupWareCall& call, const std::string& name, const std::string& a, const std::string& b = {},
              const std::string& c = {}) {
  std::string ignored;
  // The fifth and sixth arguments used here are `c` and an empty string, and the call's success
  // and text are both dropped.
  call(ignored, name, a, b, c, "");
}

// The rows of a result table; false when the reply had no header.
bool GWTable(const TGroupWareCall& call, const std::string& name, const std::string& a, const std::string& b,
             THeaderIndexList& header, std::vector<std::string>& rows) {
  std::string table;
  // `rows` is left untouched on failure, so callers can tell a failed read from an empty table.
  if (!call(table, name, a, b, "", "") || !ParseGroupWareHeader(table, header)) return false;
  rows = GroupWareRows(table);
  return true;
}

std::string GWField(const std::string& row, const char* name, const THeaderIndexList& header) {
  // Starts empty, so a field the row lacks yields "".
  std::string value;
  GetGroupWareField(row, name, header, value);
  return value;
}

// The folder's group: a folder without one takes the first group of its
// owner, who becomes a groupware user first.
void GWEnsureOwner(const TGroupWareCall& call, const std::string& session, TGWAccount& folder,
                   const std::string& ownerText) {
  if (!folder.GroupId.empty()) return;
  // The "CreateUser" result is not checked, so the group lookup below runs whether or not the
  // owner already existed.
  GWIgnore(call, "CreateUser", session, ownerText);
  THeaderIndexList header;
  std::vector<std::string> rows;
  // Only the first group of the owner's list is taken. With no header or no rows, GroupId stays
  // empty and the callers skip "OpenGroup".
  if (GWTable(call, "GetGroupList", session, ownerText, header, rows) && !rows.empty())
    folder.GroupId = GWCut(GWField(rows.front(), "GRP_ID", header), kGWTextCapacity);
}

}  // namespace

std::string GroupWareGroupSettings(const std::string& title, const std::string& shareMode) {
  // For example, title "A&B" with mode "P" gives "GrpTitle=A%26B&GrpShareMode=P&GrpGlobal=1&". The
  // encoded "&" cannot start a new field.
  return "GrpTitle=" + UrlEncode(title) + "&GrpShareMode=" + UrlEncode(shareMode) + "&GrpGlobal=1&";
}

std::string GroupWareMemberSettings(const std::string& member, const std::string& rights) {
  // Each value is encoded the same way, and the pair ends with "&".
  return "UsrEmail=" + UrlEncode(member) + "&UsrFriend=" + UrlEncode(rights) + "&";
}

TGWResult LoadGlobalFolders(const TGroupWareCall& call, const TGWCredentials& who, std::vector<TGWAccount>& folders) {
  TGWResult result;
  const std::string session = GWHandle(call, "LoginUser", who.User, who.Password);
  if (session.empty()) return result;
  result.Login = true;
  THeaderIndexList header;
  std::vector<std::string> rows;
  result.Done = GWTable(call, "GetGlobalGroupList", session, "", header, rows);
  // The logout is sent as soon as the table is read, before any parsing, and also when the read
  // failed.
  GWIgnore(call, "LogoutUser", session);
  if (!result.Done) return result;
  // The caller's list is replaced only after a successful read.
  folders.clear();
  for (const std::string& row : rows) {
    TGWAccount folder;
    folder.GroupId = GWCut(GWField(row, "GRP_ID", header), kGWTextCapacity);
    folder.Owner = GWCut(GWField(row, "Own_Email", header), kGWTextCapacity);
    folder.ShareMode = GWCut(GWField(row, "GrpShareMode", header), kGWShareModeCapacity);
    folder.Title = GWCut(GWField(row, "GrpTitle", header), kGWTextCapacity);
    folders.push_back(std::move(folder));
  }
  return result;
}

TGWResult UnpublishGlobalFolder(const TGroupWareCall& call, const TGWCredentials& who, const std::string& groupId) {
  TGWResult result;
  const std::string session = GWHandle(call, "LoginUser", who.User, who.Password);
  if (session.empty()) return result;
  // Done is set together with Login because nothing after the login is checked.
  result.Login = result.Done = true;
  // Argument order is the settings text first, then the group id.
  GWIgnore(call, "AddGroup", session, kGroupWareUnpublishSettings, groupId);
  GWIgnore(call, "LogoutUser", session);
  return result;
}

TGWResult LoadFolderMembers(const TGroupWareCall& call, const TGWCredentials& who, TGWAccount& folder,
                            const std::string& ownerText, std::vector<TGWMember>& members) {
  TGWResult result;
  const std::string session = GWHandle(call, "LoginUser", who.User, who.Password);
  if (!session.empty()) {
    result.Login = true;
    // This can write a group id into the caller's `folder` even when the later reads fail.
    GWEnsureOwner(call, session, folder, ownerText);
    const std::string group = folder.GroupId.empty() ? std::string() : GWHandle(call, "OpenGroup", session, folder.GroupId);
    if (!group.empty()) {
      THeaderIndexList header;
      std::vector<std::string> rows;
      result.Done = GWTable(call, "GetGroupUsers", group, "", header, rows);
      if (result.Done) {
        members.clear();
        for (const std::string& row : rows)
          members.push_back({GWField(row, "UsrEmail", header), GWField(row, "UsrFriend", header)});
      }
    }
  }
  // Whatever the login gave, the service is told the sequence ended.
  GWIgnore(call, "LogoutUser", session);
  return result;
}

TGWResult SaveGlobalFolder(const TGroupWareCall& call, const TGWCredentials& who, TGWAccount& folder,
                           const std::string& ownerText, const std::vector<TGWMember>* members) {
  TGWResult result;
  const std::string session = GWHandle(call, "LoginUser", who.User, who.Password);
  if (session.empty()) return result;
  result.Login = true;
  GWEnsureOwner(call, session, folder, ownerText);
  // Without a group there is nothing to open.
  const std::string group = folder.GroupId.empty() ? std::string() : GWHandle(call, "OpenGroup", session, folder.GroupId);
  if (!group.empty()) {
    result.Done = true;
    // The default title is written into the caller's folder as well.
    if (folder.Title.empty()) folder.Title = GWCut(ownerText, kGWTextCapacity);
    // "AddGroup" runs on the session handle, while the member calls below use the group handle
    // from "OpenGroup".
    GWIgnore(call, "AddGroup", session, GroupWareGroupSettings(folder.Title, folder.ShareMode), folder.GroupId);
    if (members) {
      // Null `members` leaves membership as it is. An empty vector deletes every member and adds
      // none.
      GWIgnore(call, "DeleteGroupUsers", group);
      for (const TGWMember& member : *members)
        GWIgnore(call, "AddGroupUser", group, GroupWareMemberSettings(member.Email, member.Rights));
    }
  }
  GWIgnore(call, "LogoutUser", session);
  return result;
}

std::string GroupWareMemberLines(const std::vector<TGWMember>& members) {
  std::string text;
  // For example, {{"a@x", "1"}} gives "a@x;1\r\n".
  for (const TGWMember& member : members) text += member.Email + ";" + member.Rights + "\r\n";
  return text;
}

TGroupWareCall ConsoleGroupWareCall(TDataAccess& data) {
  // `data` is captured by reference, so it must outlive every copy of the returned function.
  return [&data](std::string& result, const std::string& name, const std::string& a, const std::string& b,
                 const std::string& c, const std::string& d) {
    // A remote call goes straight through on this thread.
    if (data.Remote()) return data.ServerCallGroupWare(result, name, a, b, c, d);
    std::atomic<bool> done{false};
    bool ok = false;
    std::string answer;
    std::thread worker([&] {
      // An exception leaving a std::thread function would call std::terminate. Catching it here
      // turns it into a failed call with an empty answer.
      try {
        ok = data.ServerCallGroupWare(answer, name, a, b, c, d);
      } catch (...) {
        LogCaughtException("Calling the GroupWare service");
        ok = false;
        answer.clear();
      }
      done = true;
    });
    // Pumping messages while waiting keeps the window alive, but it also lets user actions and
    // re-entrant calls run before this call returns.
    while (!done) {
      ui::Application().ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The thread is joined before `ok` and `answer` are read, so the worker's writes are complete
    // by then.
    worker.join();
    result = std::move(answer);
    return ok;
  };
}

TGWCredentials GroupWareSuperUser() {
  const TServerSettings& s = ServerSettings();
  return {s.GroupwareSuperUser(), s.GroupwareSuperPassword()};
}
