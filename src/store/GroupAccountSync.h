#pragma once
// What a group account with a public folder is mirrored into when it is
// saved, renamed or deleted (UpdateGroupAccount, UserGroups.h): the GroupWare
// service's group of that owner and the shared IMAP folders.
//
// SyncGroupWareGroup logs in as the GroupWare super user of the settings
// record ("LoginUser"); without a session nothing more happens. With one:
//   remove:    "DeleteOwner"(session, address);
//   otherwise: "CreateUser"(session, address); "GetGroupList"(session,
//              address), whose first row's "GRP_ID" (GroupWareResults.h) is
//              opened with "OpenGroup"(session, id); with a group handle:
//              "AddGroup"(session, "GrpTitle=<title>&GrpShareMode=F&
//              GrpGlobal=1&", id), "DeleteGroupUsers"(handle) and, per member
//              line, "AddGroupUser"(handle, "UsrEmail=<member>&UsrFriend=
//              <rights>&") (values URL-encoded);
// then "LogoutUser"(session). Failed calls are not reported; a reply cut
// short reads as no rows, so no group is touched.
//
// The call goes through `call` (CallGroupWare of ServicePipe.h when
// connected), a local socket to the running service that answers at once
// when it is not running. Nothing here throws.
#include <functional>
#include <string>

#include "store/UserGroups.h"

using TGroupWareCall = std::function<bool(std::string& result, const std::string& functionName,
                                          const std::string& a, const std::string& b, const std::string& c,
                                          const std::string& d)>;

void SyncGroupWareGroup(const TGroupAccountState& state, const TGroupWareCall& call);

// The group's shared IMAP folder: SetGroupSharedFolder (SharedFolders.h)
// with the address, the title as the public name, the members and the
// remove flag.
void SyncGroupSharedFolder(const TGroupAccountState& state);

// Registers both with SetGroupAccountSync, the GroupWare one over
// CallGroupWare.
void ConnectGroupAccountSync();
