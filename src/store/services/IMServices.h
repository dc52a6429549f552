#pragma once
// The instant-messaging services of "imservices.dat" (conference rooms,
// user directories, gateways to other networks), the rooms and connected
// sessions the IM service keeps, and the routing of stanzas to sessions.
//
// File "imservices.dat" (config folder): services separated by blank lines.
// A service begins with "[" JID "]"; then lines of a key, "=" and a value.
// As IMServicesFileText writes it: per service the header, then "category",
// "type", "name", "ns", "module", "history", "browse", "access",
// "formdata" (every key, also with an empty value), each line with CR LF,
// and one empty line: eleven lines. A service read with several "history"
// lines gets them all back, in their order, where its one "history" line
// stands (the earlier ones first, History last), so none is lost. An empty
// list is an empty text (the file is deleted).
//
// Reading (ParseIMServices): lines end in LF or CR LF and are trimmed; an
// empty line ends the current service; then comments go (StripComments). A
// line beginning with "[" names the service: the text up to "]" (the rest of
// the line without one). Otherwise the key is the trimmed text before the
// first "=" (any letter case) and the value everything after it, trimmed,
// so that a value holding "=" is read back as it was written; lines without
// "=" or with an empty value are skipped, and so are unknown keys.
//   type      lower-cased; "private" also sets browse to "private"
//   browse    lower-cased          category  lower-cased (default "conference")
//   name, formdata, access, module  as written (a module is a library path,
//             and file names here tell letter case apart)
//   ns        appended to the namespace text with ";"
//   history   the text of the last line (History; the texts of the lines
//             before it go to EarlierHistory, at most kIMServicesMaxHistory);
//             a line whose first ";"-field is not empty also appends
//             {field 0, field 1, flag field 2 == "1"}
// A service is added when it ends (blank line, a second header, or the end of
// the text) and has a JID; keys of a block without a JID carry over into
// the next service. A header that follows another header's keys without a
// blank line ends the service before it, so hand-edited files lose nothing.
// Each line is cut to kIMServicesMaxLine bytes and each field to 255 bytes
// (on a UTF-8 boundary), the list to kIMServicesMaxCount services.
//
// The JID: with "@" it is split into local part and lower-case domain;
// without, the local part is empty and the domain is the JID as written.
//
// The access file: a relative name lies in the config folder and may not
// leave it (".." gives no file); an absolute one is read as configured. Its
// content fills AccessList.
//
// Threads: the service list, the module list (IMModules.h) and the rooms
// are process-wide and changed under global lock 0; readers get copies, or
// hold lock 0 (re-entrant) while they use a room they were handed. Nothing
// here throws.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ObjectCollection.h"
#include "store/services/IMSessions.h"
#include "store/remote/RemoteFiles.h"

inline constexpr std::size_t kIMServicesMaxLine = 4096;
inline constexpr std::size_t kIMServicesMaxCount = 4096;
inline constexpr std::size_t kIMServicesMaxHistory = 1024;

struct THistoryEntry {
  std::string Name;  // a room's local part, or "*" for every room
  std::string Value;
  std::uint8_t Flag = 0;
  bool operator==(const THistoryEntry&) const = default;
};
using THistoryList = std::vector<THistoryEntry>;

struct TServiceNode {
  std::string LocalPart;  // before "@"; empty when the JID has none
  std::string Domain;     // lower case, or the whole JID without "@"
  std::string Name;       // display name
  std::string Category = "conference";
  std::string Type;
  std::string Browse;
  THistoryList HistoryList;
  std::string History;  // the last "history" line
  // The "history" lines before the last, in file order: written back before
  // History so that a service keeps every history rule it had.
  std::vector<std::string> EarlierHistory;
  std::string Module;   // the module library
  std::string FormData;
  std::vector<std::string> Namespaces;
  std::string NamespaceText;  // the "ns" values joined with ";"
  std::string AccessList;     // content of the access file
  std::string Access;         // the access file name

  // The service JID as its header names it: local part "@" domain, or the
  // domain alone.
  std::string JID() const;
  bool operator==(const TServiceNode&) const = default;
};

// Sets LocalPart and Domain from a JID as a header names it (the reading
// rule above), so that JID() gives it back with its domain in lower case.
void SetServiceJID(TServiceNode& node, const std::string& jid);

// The services of a file's text (access lists not read).
std::vector<TServiceNode> ParseIMServices(std::string_view text);
// The text of the file as the IM service page writes it.
std::string IMServicesFileText(const std::vector<TServiceNode>& services);

// Refills the process-wide service list from the file (empty path: the
// config folder's "imservices.dat") and reads each service's access file.
// Unless noModules is set (the console always sets it), every public
// service with a JID holding "@" gets a room (CreateRoom) and every service
// with a module gets it loaded (LoadIMModule). Missing: an empty list;
// Failed: the file exists but could not be read (the list is empty, and a
// page must not write over the file).
TFetchResult LoadIMServices(const std::string& path, bool noModules);
// Writes the text of the services to the file (empty path as above); an
// empty list deletes it. True when written (or deleted).
bool SaveIMServices(const std::string& path, const std::vector<TServiceNode>& services);
// A copy of the service list.
std::vector<TServiceNode> IMServiceList();

// Position of the first service whose domain equals `domain` (any case),
// whose category equals `category` exactly unless that is empty, and whose
// local part is empty, equals `localPart` (any case), or `localPart` is
// empty; -1 when none.
int FindServiceNode(std::string_view domain, std::string_view category, std::string_view localPart);

// ---- the rooms the IM service keeps ------------------------------------------

struct TRoomParticipant {
  std::string JID;
};

struct TRoomData {
  std::string JID;  // without resource
  std::string Name;
  TObjectCollection<TRoomParticipant> Participants;
  TServiceNode Service;  // a copy of the room's service
  bool Public = false;   // the service's type is "public"
  std::string HistoryValue;
  std::uint8_t HistoryFlag = 0;
  std::string Subject;
  std::string Password;
};

class TRoomObject {
 public:
  virtual ~TRoomObject() = default;
  TRoomData Data;
};

// The IM service makes its session list (IMSessions.h) and room list;
// until then (and always in the console) the steps that use them are
// skipped. Free drops both.
void CreateIMServiceLists();
void FreeIMServiceLists();
// The room list, nullptr when not made. Hold global lock 0 while using it.
TObjectCollection<TRoomObject>* IMRoomList();

// A room for the JID (resource dropped) under the first conference service
// of its domain whose local part is empty or the room's; nullptr when there
// is none, when that service's local part is another, or when there is no
// room list. The room takes the name (the JID when empty), a copy of the
// service, the public flag (type "public") and the value and flag of the
// service's last history entry named like the room's local part or "*".
TRoomObject* CreateRoom(const std::string& roomJID, const std::string& name);
