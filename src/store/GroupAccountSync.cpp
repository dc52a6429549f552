/*
 * Mirrors a group account into the GroupWare service and into shared IMAP folders, and registers
 * both mirrors at startup. The GroupWare path runs through an injected call function: it logs in
 * and then deletes the owner, or recreates the user and rebuilds the first group with its title,
 * share mode and members. It then logs out. The code checks results only for the login, the group
 * list and the group open.
 */
#include "store/GroupAccountSync.h"

#include "foundation/mime/MimeWeb.h"
#include "store/GroupWareResults.h"
#include "store/ServerSettingsStore.h"
#include "store/ServicePipe.h"
#include "store/SharedFolders.h"

void SyncGroupWareGroup(const TGroupAccountState& state, const TGroupWareCall& call) {
  // Without a call function or an address nothing is sent, not even the login.
  if (!call || state.Address.empty()) return;
  const TServerSettings& s = ServerSettings();
  std::string session;
  if (!call(session, "LoginUser", s.GroupwareSuperUser(), s.GroupwareSuperPassword(), "", "") || session.empty())
    return;
  std::string ignored;
  if (state.Remove) {
    call(ignored, "DeleteOwner", session, state.Address, "", "");
  } else {
    call(ignored, "CreateUser", session, state.Address, "", "");
    std::string table;
    THeaderIndexList header;
    std::string groupId;
    // Only the first row's GRP_ID is used. A failed call or header parse leaves groupId empty, and
    // that skips every group edit.
    if (call(table, "GetGroupList", session, state.Address, "", "") && ParseGroupWareHeader(table, header)) {
      const std::vector<std::string> rows = GroupWareRows(table);
      if (!rows.empty()) GetGroupWareField(rows.front(), "GRP_ID", header, groupId);
    }
    std::string handle;
    if (!groupId.empty() && call(handle, "OpenGroup", session, groupId, "", "") && !handle.empty()) {
      // PublicFolder sets both the share mode and the global flag. For the title "Sales" with a
      // public folder this gives "GrpTitle=Sales&GrpShareMode=F&GrpGlobal=1&".
      const std::string settings = "GrpTitle=" + UrlEncode(state.Title) + "&GrpShareMode=" +
                                   (state.PublicFolder ? "F" : "P") + "&GrpGlobal=" +
                                   (state.PublicFolder ? "1" : "0") + "&";
      call(ignored, "AddGroup", session, settings, groupId, "");
      // The members are deleted first and then added again from the state, so the membership is
      // rebuilt rather than merged.
      call(ignored, "DeleteGroupUsers", handle, "", "", "");
      for (const TMemberLine& member : state.Members) {
        const std::string data =
            "UsrEmail=" + UrlEncode(member.Member) + "&UsrFriend=" + UrlEncode(member.Rights) + "&";
        call(ignored, "AddGroupUser", handle, data, "", "");
      }
    }
  }
  // Both branches reach this logout once a session was opened.
  call(ignored, "LogoutUser", session, "", "", "");
}

void SyncGroupSharedFolder(const TGroupAccountState& state) {
  SetGroupSharedFolder(state.Address, state.Title, state.Members, state.Remove);
}

void ConnectGroupAccountSync() {
  TGroupAccountSync sync;
  // The lambda binds CallGroupWare, so the registered function takes only the state.
  sync.GroupWare = [](const TGroupAccountState& state) { SyncGroupWareGroup(state, CallGroupWare); };
  sync.SharedFolder = [](const TGroupAccountState& state) { SyncGroupSharedFolder(state); };
  SetGroupAccountSync(std::move(sync));
}
