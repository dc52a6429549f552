#pragma once
// What a group account with a public folder is mirrored into when it is
// saved, renamed or deleted (UpdateGroupAccount, UserGroups.h): the GroupWare
// service's group of that owner and the shared IMAP folders.
//
// SyncGroupWareGroup logs in as the given GroupWare super user
// ("LoginUser"); without a session nothing more happens. With one:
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
// connected), a local socket to the running service, where each call may
// wait for the pipe's time-out. So the connected sync runs on a worker
// thread of its own, one group at a time in the order they were saved
// (SyncGroupWareGroupLater), with the super user's name and password taken
// from the settings record on the calling thread. At exit the worker
// finishes the group it is on and drops the rest. Nothing here throws.
#include <functional>
#include <string>

#include "store/accounts/UserGroups.h"

using TGroupWareCall = std::function<bool(std::string& result, const std::string& functionName,
                                          const std::string& a, const std::string& b, const std::string& c,
                                          const std::string& d)>;

void SyncGroupWareGroup(const TGroupAccountState& state, const std::string& superUser,
                        const std::string& superPassword, const TGroupWareCall& call);
// SyncGroupWareGroup on the worker thread, after the groups queued before.
void SyncGroupWareGroupLater(const TGroupAccountState& state, const std::string& superUser,
                             const std::string& superPassword, TGroupWareCall call);
// Waits until the worker has done every group queued so far.
void FlushGroupWareSync();

// The group's shared IMAP folder: SetGroupSharedFolder (SharedFolders.h)
// with the address, the title as the public name, the members and the
// remove flag.
void SyncGroupSharedFolder(const TGroupAccountState& state);

// SyncGroupWareGroupLater over CallGroupWare, as the GroupWare super user
// the settings name when the group is queued.
void SyncGroupWareGroupAsSuperUser(const TGroupAccountState& state);
