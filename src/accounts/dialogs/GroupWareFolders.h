#pragma once
// The groupware service's public folders as the console reads and changes
// them: one global group of an owner account is one folder. Everything goes
// through calls of the service's programming interface (`call`, a
// TGroupWareCall: a function name and four arguments, true with a result
// text that is not empty). Each sequence logs in as the groupware super user
// ("LoginUser"), does its work and logs out again ("LogoutUser"), so the
// service never keeps a session of the console.
//
// Results. Each sequence says whether its login went through (Login);
// without a session nothing else is sent, except that a member load logs
// out even then. LoadGlobalFolders also says whether the folder list came
// back (a reply without a header is no list, never an empty one), so a
// caller can keep the rows it shows. The results of "AddGroup",
// "DeleteGroupUsers" and "AddGroupUser" are not examined.
//
// Texts. Group settings are "GrpTitle=<title>&GrpShareMode=<mode>&GrpGlobal=1&"
// (publish) or "GrpGlobal=0&" (unpublish); member settings are
// "UsrEmail=<member>&UsrFriend=<rights>&". The values are percent-encoded
// (UrlEncode, lower-case digits: "+" is "%2b", a blank "%20"), so a value
// never adds a field; the Base64 of each argument is the call's own.
//
// Field widths: owner, title and group id are cut to 255 bytes, the share
// mode to 31, on a UTF-8 character boundary.
//
// Nothing here throws, keeps state between calls or touches the user
// interface; ConsoleGroupWareCall makes the console's call.
#include <cstdint>
#include <string>
#include <vector>

#include "store/accounts/GroupAccountSync.h"

class TDataAccess;

struct TGWAccount {
  std::string Owner;             // "Own_Email"
  std::string Title;             // "GrpTitle"
  std::string ShareMode = "P";   // "GrpShareMode": "P", "F" or "A"
  std::string GroupId;           // "GRP_ID"
  bool operator==(const TGWAccount&) const = default;
};

// One member as the service keeps it: its address and its groupware rights
// code ("UsrEmail", "UsrFriend").
struct TGWMember {
  std::string Email;
  std::string Rights;
  bool operator==(const TGWMember&) const = default;
};

struct TGWCredentials {
  std::string User;
  std::string Password;
};

std::string GroupWareGroupSettings(const std::string& title, const std::string& shareMode);
inline constexpr const char* kGroupWareUnpublishSettings = "GrpGlobal=0&";
std::string GroupWareMemberSettings(const std::string& member, const std::string& rights);

struct TGWResult {
  bool Login = false;  // the super user's login went through
  bool Done = false;   // what the sequence reads came back (see each one)
};

// "GetGlobalGroupList": the folders in the service's order. Done when the
// reply had a header; `folders` is replaced only then.
TGWResult LoadGlobalFolders(const TGroupWareCall& call, const TGWCredentials& who, std::vector<TGWAccount>& folders);

// "AddGroup" with "GrpGlobal=0&" for the group: the group and its members
// stay with their owner, only the publication ends.
TGWResult UnpublishGlobalFolder(const TGroupWareCall& call, const TGWCredentials& who, const std::string& groupId);

// The members of the folder's group: when the folder has no group id yet,
// the owner `ownerText` gets a groupware user ("CreateUser") and the first
// group of its list becomes the folder's ("GetGroupList"); then "OpenGroup"
// and "GetGroupUsers". Done when the group opened and its member table came
// back; `members` is replaced only then, so a caller never takes a failed
// read for a group without members. "LogoutUser" is sent even when the login
// failed.
TGWResult LoadFolderMembers(const TGroupWareCall& call, const TGWCredentials& who, TGWAccount& folder,
                            const std::string& ownerText, std::vector<TGWMember>& members);

// Stores the folder: owner lookup as above, "OpenGroup"; with the group
// open "AddGroup" publishes the title (an empty title becomes `ownerText`,
// in `folder` too) and the share mode; then, when `members` is given, the
// group's members are replaced: "DeleteGroupUsers" and one "AddGroupUser"
// each. Done when the group opened. Without a group id after the lookup
// nothing but the lookup is sent.
TGWResult SaveGlobalFolder(const TGroupWareCall& call, const TGWCredentials& who, TGWAccount& folder,
                           const std::string& ownerText, const std::vector<TGWMember>* members);

// The member lines of the console's temporary member file ("email;rights"
// each) and back.
std::string GroupWareMemberLines(const std::vector<TGWMember>& members);

// The console's call: TDataAccess::ServerCallGroupWare. Remotely it is a
// file-transfer exchange, which keeps the window's messages running itself;
// locally the service's socket is asked on a worker thread while the
// window keeps handling its messages, so a busy or hung service never
// freezes the window. `data` must outlive the call object.
TGroupWareCall ConsoleGroupWareCall(TDataAccess& data);
// The super user of the settings record the console holds.
TGWCredentials GroupWareSuperUser();
