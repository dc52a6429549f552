/*
 * Reads and writes the FTP server's XML configuration: under an FTP root, one HOST element per
 * site and SYNC lists of transfer tasks. These are kept in two process-wide lists, FTPServices and
 * FTPSyncTasks. LoadFTPServices picks the file, first moving a legacy-named one into place, and
 * skips the reload while the file's size and modification time match the stamp of the last load.
 * Otherwise it parses with FTPServicesFromXML into those lists. SaveFTPServices writes them with
 * FTPServicesToXML. Reading cuts texts to their capacities, lowercases user and group names, and
 * normalizes virtual paths. Writing emits each field. Times of day are day fractions, converted by
 * FTPTimeOf and FTPTimeParts.
 */
#include "pages/ftp/FTPConstUnit.h"

#include <sys/stat.h>

#include <cmath>
#include <string_view>

#include "foundation/FileUnit.h"
#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "foundation/XMLUnit.h"
#include "foundation/mime/MimeWeb.h"
#include "pages/common/DataFileText.h"
#include "store/settings/ServerPaths.h"

namespace {

constexpr char kFTPFileName[] = "ftpserver.dat";
constexpr char kFTPLegacyFileName[] = "ftpserver.cfg";
// Index 0 is "SU". Reading and writing both use this table, so Days[0] always maps to the "SU"
// attribute.
constexpr const char* kFTPDayNames[7] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

std::string FTPCut(std::string_view text, std::size_t capacity) { return CutField(text, capacity); }

std::int64_t FTPNumber(const std::string& text) { return StrToNum(text); }

// Element booleans count only for exactly 1.
bool FTPElementFlag(const std::string& text) { return FTPNumber(text) == 1; }

// Attribute flags: the low byte, and 1 when the attribute is absent or empty.
bool FTPAttributeFlag(const TXMLObject& element, std::string_view name) {
  // An absent or empty attribute reads as true. "0" reads as false, "256" as false (its low byte
  // is 0), and "257" as true.
  const std::string value = element.GetAttribute(name, true);
  if (value.empty()) return true;
  return static_cast<std::uint8_t>(FTPNumber(value)) != 0;
}

std::string FTPAttribute(const TXMLObject& element, std::string_view name, std::size_t capacity) {
  return FTPCut(element.GetAttribute(name, true), capacity);
}

std::string FTPChild(const TXMLObject& element, std::string_view name, std::size_t capacity) {
  return FTPCut(element.GetChildText(name), capacity);
}

std::int64_t FTPChildNumber(const TXMLObject& element, std::string_view name) {
  return FTPNumber(element.GetChildText(name));
}

// A relative path or alias as the service compares it.
std::string FTPVirtualPath(const std::string& text, std::size_t capacity) {
  // Lowercasing comes first, then normalization, then the cut to capacity.
  return FTPCut(NormalizeVirtualPath(LowerCase(text)), capacity);
}

std::string FTPWithSlash(const std::string& path) {
  // An empty path stays empty, "C:\ftp" becomes "C:\ftp\", and a path already ending in "/" or "\"
  // is unchanged.
  if (path.empty() || path.back() == '\\' || path.back() == '/') return path;
  return path + "\\";
}

// A null element gives an empty list. Each child is read as a permission whatever its name. Flags
// absent from the file read as granted, while an absent NOTINHERIT makes Inherit false.
TFTPPermissions FTPReadPermissions(const TXMLObject* element) {
  TFTPPermissions list;
  if (!element) return list;
  for (const auto& child : element->Children()) {
    const TXMLObject& item = *child;
    TFTPPermission p;
    p.Path = FTPVirtualPath(item.GetAttribute("PATH", true), kFTPText);
    p.Inherit = !FTPAttributeFlag(item, "NOTINHERIT");
    p.Read = FTPAttributeFlag(item, "READ");
    p.Rename = FTPAttributeFlag(item, "RENAME");
    p.Write = FTPAttributeFlag(item, "WRITE");
    p.Delete = FTPAttributeFlag(item, "DELETE");
    p.Append = FTPAttributeFlag(item, "APPEND");
    p.List = FTPAttributeFlag(item, "LIST");
    p.Access = FTPAttributeFlag(item, "ACCESS");
    p.MakeDir = FTPAttributeFlag(item, "MAKEDIR");
    p.RemoveDir = FTPAttributeFlag(item, "REMOVEDIR");
    // SIZE is narrowed to 32 bits.
    p.Size = static_cast<std::uint32_t>(FTPNumber(item.GetAttribute("SIZE", true)));
    list.push_back(std::move(p));
  }
  return list;
}

// A null element leaves each limit at its default.
TFTPOptions FTPReadOptions(const TXMLObject* element) {
  TFTPOptions o;
  if (!element) return o;
  o.DownloadSpeedLimit = static_cast<std::uint32_t>(FTPChildNumber(*element, "DOWNLOADSPEEDLIMIT"));
  o.UploadSpeedLimit = static_cast<std::uint32_t>(FTPChildNumber(*element, "UPLOADSPEEDLIMIT"));
  o.DownloadAmountLimit = static_cast<std::uint32_t>(FTPChildNumber(*element, "DOWNLOADAMOUNTLIMIT"));
  o.UploadAmountLimit = static_cast<std::uint32_t>(FTPChildNumber(*element, "UPLOADAMOUNTLIMIT"));
  o.UploadDownloadRatio = static_cast<std::int32_t>(FTPChildNumber(*element, "UPLOADDOWNLOADRATIO"));
  return o;
}

// "h:m"; an impossible time reads as midnight.
double FTPReadTime(const std::string& text) {
  // "9:30" gives 9 and 30, so (540 + 30) / 1440 ≈ 0.3958. Text after a second colon is ignored, so
  // "9:30:15" reads as 9:30. "24:00" and "9:60" read as 0.
  if (text.empty()) return 0;
  const std::size_t colon = text.find(':');
  const std::string hourText = Trim(text.substr(0, colon));
  std::string minuteText;
  if (colon != std::string::npos) {
    const std::size_t next = text.find(':', colon + 1);
    minuteText = Trim(text.substr(colon + 1, next == std::string::npos ? std::string::npos : next - colon - 1));
  }
  const std::int64_t hours = FTPNumber(hourText);
  const std::int64_t minutes = FTPNumber(minuteText);
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return 0;
  return FTPTimeOf(static_cast<int>(hours), static_cast<int>(minutes));
}

// Each child is a task. A missing SOURCE, DESTINATION or SCHEDULE leaves those fields at their
// defaults.
void FTPReadTasks(const TXMLObject& sync, std::vector<TFTPSyncTask>& tasks) {
  for (const auto& child : sync.Children()) {
    const TXMLObject& item = *child;
    TFTPSyncTask t;
    t.Description = FTPChild(item, "DESCRIPTION", kFTPShortText);
    if (const TXMLObject* source = item.FindChild("SOURCE")) {
      t.SourceType = static_cast<std::uint8_t>(FTPNumber(source->GetAttribute("TYPE", true)));
      t.Server = FTPAttribute(*source, "SERVER", kFTPShortText);
      t.User = FTPAttribute(*source, "USER", kFTPShortText);
      t.Pass = FTPAttribute(*source, "PASS", kFTPShortText);
      t.SourceDirectory = FTPAttribute(*source, "DIRECTORY", kFTPShortText);
      t.Recursive = FTPAttributeFlag(*source, "RECURSIVE");
    }
    if (const TXMLObject* destination = item.FindChild("DESTINATION"))
      t.DestDirectory = FTPAttribute(*destination, "DIRECTORY", kFTPShortText);
    if (const TXMLObject* schedule = item.FindChild("SCHEDULE")) {
      // Day attributes that are absent read as scheduled, through FTPAttributeFlag.
      for (std::size_t day = 0; day < 7; ++day) t.Days[day] = FTPAttributeFlag(*schedule, kFTPDayNames[day]);
      t.Every = static_cast<std::int32_t>(FTPNumber(schedule->GetAttribute("EVERY", true)));
      t.ScheduleType = static_cast<std::uint8_t>(FTPNumber(schedule->GetAttribute("TYPE", true)));
      t.At = FTPReadTime(schedule->GetAttribute("AT", true));
    }
    tasks.push_back(std::move(t));
  }
}

TFTPService FTPReadHost(const TXMLObject& host, std::vector<TFTPSyncTask>& tasks) {
  TFTPService s;
  s.Name = FTPChild(host, "NAME", kFTPText);
  s.Description = FTPChild(host, "DESCRIPTION", kFTPText);
  // The backslash is added before the second cut, so a path already at capacity loses the added
  // backslash again.
  s.Path = FTPCut(FTPWithSlash(FTPChild(host, "PATH", kFTPText)), kFTPText);
  // The welcome text is trimmed but not cut to a capacity.
  s.Welcome = Trim(host.GetChildText("WELCOME"));
  s.MaxUsers = static_cast<std::int32_t>(FTPChildNumber(host, "MAXUSERS"));
  s.MaxConnsFromSingleIP = static_cast<std::int32_t>(FTPChildNumber(host, "MAXCONNSFROMSINGLEIP"));
  s.Logging = FTPElementFlag(host.GetChildText("LOGGING"));
  s.LoggingPath = FTPChild(host, "LOGGINGPATH", kFTPText);
  s.DeleteLogs = static_cast<std::int32_t>(FTPChildNumber(host, "DELETELOGS"));
  s.PassiveRangeFrom = static_cast<std::int32_t>(FTPChildNumber(host, "PASSIVERANGEFROM"));
  s.PassiveRangeTo = static_cast<std::int32_t>(FTPChildNumber(host, "PASSIVERANGETO"));
  // A stored 0 is replaced by the program's default passive range bounds.
  if (s.PassiveRangeFrom == 0) s.PassiveRangeFrom = kFTPPassiveFrom;
  if (s.PassiveRangeTo == 0) s.PassiveRangeTo = kFTPPassiveTo;
  s.PassiveIP = FTPChild(host, "PASSIVEIP", kFTPText);
  s.RequireOTP = FTPElementFlag(host.GetChildText("REQUIREOTP"));
  if (const TXMLObject* ip = host.FindChild("IP"))
    for (const auto& item : ip->Children()) s.IP.push_back(FTPCut(item->GetText(true), kFTPAddressText));
  if (const TXMLObject* alias = host.FindChild("ALIAS"))
    for (const auto& item : alias->Children())
      s.Alias.push_back({FTPVirtualPath(item->GetAttribute("SOURCE", true), kFTPText),
                         FTPAttribute(*item, "DEST", kFTPText)});
  if (const TXMLObject* access = host.FindChild("IPACCESS"))
    for (const auto& item : access->Children())
      s.IPAccess.push_back({FTPAttribute(*item, "IP", kFTPText),
                            static_cast<std::uint8_t>(FTPNumber(item->GetAttribute("IPMODE", true)))});
  if (const TXMLObject* users = host.FindChild("ACCESS")) {
    for (const auto& child : users->Children()) {
      const TXMLObject& item = *child;
      TFTPAccess a;
      // The user name is lowercased, but the user's GROUP reference below is kept as written.
      a.User = LowerCase(FTPChild(item, "USER", kFTPShortText));
      a.Name = FTPChild(item, "NAME", kFTPShortText);
      a.Pass = FTPChild(item, "PASS", kFTPShortText);
      a.Type = static_cast<std::uint8_t>(FTPChildNumber(item, "TYPE"));
      a.Account = FTPChild(item, "ACCOUNT", kFTPShortText);
      a.Group = FTPChild(item, "GROUP", kFTPGroupText);
      a.Path = FTPChild(item, "PATH", kFTPShortText);
      a.Permissions = FTPReadPermissions(item.FindChild("PERMISSIONS"));
      a.Options = FTPReadOptions(item.FindChild("OPTIONS"));
      s.Access.push_back(std::move(a));
    }
  }
  if (const TXMLObject* groups = host.FindChild("GROUPS")) {
    for (const auto& child : groups->Children()) {
      const TXMLObject& item = *child;
      TFTPGroup g;
      // Group names are lowercased, like user names.
      g.Name = LowerCase(FTPChild(item, "NAME", kFTPShortText));
      g.Description = FTPChild(item, "DESCRIPTION", kFTPShortText);
      g.Integrated = FTPElementFlag(item.GetChildText("INTEGRATED"));
      g.Restriction = FTPChild(item, "RESTRICTION", kFTPText);
      g.Path = FTPChild(item, "PATH", kFTPShortText);
      g.Permissions = FTPReadPermissions(item.FindChild("PERMISSIONS"));
      g.Options = FTPReadOptions(item.FindChild("OPTIONS"));
      s.Groups.push_back(std::move(g));
    }
  }
  // Tasks kept inside a site belong to the task list.
  for (const auto& child : host.Children())
    if (child->Name() == "SYNC") FTPReadTasks(*child, tasks);
  // SYNC elements nested in a host go to the shared task list, not to the site. On save they move
  // into the single top-level SYNC element.
  return s;
}

// -- Writing ------------------------------------------------------------------

std::string FTPFlag(bool value) { return value ? "1" : "0"; }

// Every permission writes all its flags as 0 or 1. A saved file therefore no longer depends on
// absent attributes reading as granted.
void FTPWritePermissions(TXMLObject& parent, const TFTPPermissions& list) {
  TXMLObject* element = parent.AddChild("PERMISSIONS");
  for (const TFTPPermission& p : list) {
    TXMLObject* item = element->AddChild("ITEM");
    item->AddAttribute("PATH", p.Path, true);
    // Inherit is inverted back into NOTINHERIT, the reverse of FTPReadPermissions.
    item->AddAttribute("NOTINHERIT", FTPFlag(!p.Inherit), false);
    item->AddAttribute("READ", FTPFlag(p.Read), false);
    item->AddAttribute("RENAME", FTPFlag(p.Rename), false);
    item->AddAttribute("WRITE", FTPFlag(p.Write), false);
    item->AddAttribute("DELETE", FTPFlag(p.Delete), false);
    item->AddAttribute("APPEND", FTPFlag(p.Append), false);
    item->AddAttribute("LIST", FTPFlag(p.List), false);
    item->AddAttribute("ACCESS", FTPFlag(p.Access), false);
    item->AddAttribute("MAKEDIR", FTPFlag(p.MakeDir), false);
    item->AddAttribute("REMOVEDIR", FTPFlag(p.RemoveDir), false);
    item->AddAttribute("SIZE", std::to_string(p.Size), false);
  }
}

void FTPWriteOptions(TXMLObject& parent, const TFTPOptions& o) {
  TXMLObject* element = parent.AddChild("OPTIONS");
  element->AddChild("DOWNLOADSPEEDLIMIT", std::to_string(o.DownloadSpeedLimit));
  element->AddChild("UPLOADSPEEDLIMIT", std::to_string(o.UploadSpeedLimit));
  element->AddChild("DOWNLOADAMOUNTLIMIT", std::to_string(o.DownloadAmountLimit));
  element->AddChild("UPLOADAMOUNTLIMIT", std::to_string(o.UploadAmountLimit));
  element->AddChild("UPLOADDOWNLOADRATIO", std::to_string(o.UploadDownloadRatio));
}

void FTPWriteHost(TXMLObject& ftp, const TFTPService& s) {
  TXMLObject* host = ftp.AddChild("HOST");
  host->AddChild("NAME", s.Name, true);
  host->AddChild("DESCRIPTION", s.Description, true);
  host->AddChild("PATH", s.Path, true);
  host->AddChild("WELCOME", s.Welcome, true);
  host->AddChild("MAXUSERS", std::to_string(s.MaxUsers));
  host->AddChild("MAXCONNSFROMSINGLEIP", std::to_string(s.MaxConnsFromSingleIP));
  host->AddChild("PASSIVERANGEFROM", std::to_string(s.PassiveRangeFrom));
  host->AddChild("PASSIVERANGETO", std::to_string(s.PassiveRangeTo));
  host->AddChild("PASSIVEIP", s.PassiveIP, true);
  host->AddChild("LOGGING", FTPFlag(s.Logging));
  host->AddChild("LOGGINGPATH", s.LoggingPath, true);
  host->AddChild("DELETELOGS", std::to_string(s.DeleteLogs));
  host->AddChild("REQUIREOTP", FTPFlag(s.RequireOTP));
  TXMLObject* ip = host->AddChild("IP");
  for (const std::string& address : s.IP) ip->AddChild("ITEM", address, true);
  TXMLObject* alias = host->AddChild("ALIAS");
  for (const TFTPAlias& a : s.Alias) {
    TXMLObject* item = alias->AddChild("ITEM");
    item->AddAttribute("SOURCE", a.Source, true);
    item->AddAttribute("DEST", a.Dest, true);
  }
  TXMLObject* ipAccess = host->AddChild("IPACCESS");
  for (const TFTPIPAccess& rule : s.IPAccess) {
    TXMLObject* item = ipAccess->AddChild("ITEM");
    item->AddAttribute("IP", rule.IP, true);
    item->AddAttribute("IPMODE", std::to_string(rule.IPMode), false);
  }
  TXMLObject* users = host->AddChild("ACCESS");
  for (const TFTPAccess& a : s.Access) {
    TXMLObject* item = users->AddChild("ITEM");
    item->AddChild("USER", a.User, true);
    item->AddChild("NAME", a.Name, true);
    item->AddChild("PASS", a.Pass, true);
    item->AddChild("TYPE", std::to_string(a.Type));
    item->AddChild("ACCOUNT", a.Account, true);
    item->AddChild("GROUP", a.Group, true);
    item->AddChild("PATH", a.Path, true);
    FTPWritePermissions(*item, a.Permissions);
    FTPWriteOptions(*item, a.Options);
  }
  TXMLObject* groups = host->AddChild("GROUPS");
  for (const TFTPGroup& g : s.Groups) {
    TXMLObject* item = groups->AddChild("ITEM");
    item->AddChild("NAME", g.Name, true);
    item->AddChild("DESCRIPTION", g.Description, true);
    item->AddChild("INTEGRATED", FTPFlag(g.Integrated));
    item->AddChild("RESTRICTION", g.Restriction, true);
    item->AddChild("PATH", g.Path, true);
    FTPWritePermissions(*item, g.Permissions);
    FTPWriteOptions(*item, g.Options);
  }
}

void FTPWriteTasks(TXMLObject& ftp, const std::vector<TFTPSyncTask>& tasks) {
  TXMLObject* sync = ftp.AddChild("SYNC");
  for (const TFTPSyncTask& t : tasks) {
    TXMLObject* item = sync->AddChild("ITEM");
    item->AddChild("DESCRIPTION", t.Description, true);
    TXMLObject* source = item->AddChild("SOURCE");
    source->AddAttribute("TYPE", std::to_string(t.SourceType), false);
    source->AddAttribute("SERVER", t.Server, true);
    source->AddAttribute("USER", t.User, true);
    source->AddAttribute("PASS", t.Pass, true);
    source->AddAttribute("DIRECTORY", t.SourceDirectory, true);
    source->AddAttribute("RECURSIVE", FTPFlag(t.Recursive), false);
    item->AddChild("DESTINATION")->AddAttribute("DIRECTORY", t.DestDirectory, true);
    TXMLObject* schedule = item->AddChild("SCHEDULE");
    for (std::size_t day = 0; day < 7; ++day) schedule->AddAttribute(kFTPDayNames[day], FTPFlag(t.Days[day]), false);
    schedule->AddAttribute("EVERY", std::to_string(t.Every), false);
    schedule->AddAttribute("TYPE", std::to_string(t.ScheduleType), false);
    int hours = 0;
    int minutes = 0;
    FTPTimeParts(t.At, hours, minutes);
    // Parts are not zero-padded: 0.3958 gives 570 minutes and "9:30", and 0.25 gives "6:0".
    // FTPReadTime reads both back.
    schedule->AddAttribute("AT", std::to_string(hours) + ":" + std::to_string(minutes), false);
  }
}

std::string FTPDefaultFile(const std::string& fileName) {
  // An empty name means "ftpserver.dat" in the configuration folder.
  return fileName.empty() ? ConfigFolder() + kFTPFileName : fileName;
}

TFTPFileStamp FTPStampOf(const std::string& fileName) {
  TFTPFileStamp stamp;
  struct stat info {};
  // When stat fails, the stamp keeps Exists false and its default size and time. A missing file
  // therefore compares equal on each later check.
  if (::stat(NativePath(fileName).c_str(), &info) != 0) return stamp;
  stamp.Exists = true;
  stamp.Size = static_cast<std::int64_t>(info.st_size);
  // The modification time is stored in whole nanoseconds: seconds times 10^9 plus the nanosecond
  // part.
  stamp.ModifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  return stamp;
}

}  // namespace

std::vector<TFTPService>& FTPServices() {
  // Function-local statics, created on the first call and shared by every caller in the process.
  static std::vector<TFTPService> services;
  return services;
}

std::vector<TFTPSyncTask>& FTPSyncTasks() {
  static std::vector<TFTPSyncTask> tasks;
  return tasks;
}

std::optional<TFTPFileStamp>& FTPFileStamp() {
  // Empty until the first LoadFTPServices. Only LoadFTPServices sets it; saving leaves it
  // unchanged.
  static std::optional<TFTPFileStamp> stamp;
  return stamp;
}

void ClearFTPServices() {
  FTPServices().clear();
  FTPSyncTasks().clear();
}

// FTPTimeOf(9, 30) = 570 / 1440 ≈ 0.3958, the fraction of a day.
double FTPTimeOf(int hours, int minutes) { return (hours * 60.0 + minutes) / 1440.0; }

void FTPTimeParts(double time, int& hours, int& minutes) {
  // A non-finite time becomes 0. Values wrap into one day: 1.5 gives 2160, then 720, which is
  // 12:00. -0.25 gives -360, and adding 1440 makes 1080, which is 18:00.
  long long total = std::isfinite(time) ? std::llround(time * 1440.0) : 0;
  total %= 1440;
  if (total < 0) total += 1440;
  hours = static_cast<int>(total / 60);
  minutes = static_cast<int>(total % 60);
}

bool FTPServicesFromXML(const std::string& text, std::vector<TFTPService>& services,
                        std::vector<TFTPSyncTask>& tasks) {
  // Both outputs are cleared first, so a text without an FTP element leaves them empty and returns
  // false.
  services.clear();
  tasks.clear();
  TXMLObject document;
  (void)document.LoadFromString(text);
  const TXMLObject* ftp = document.FindChild("FTP");
  if (!ftp) return false;
  // Children other than HOST and SYNC are skipped. Tasks from several SYNC elements are appended
  // in document order.
  for (const auto& child : ftp->Children()) {
    if (child->Name() == "HOST")
      services.push_back(FTPReadHost(*child, tasks));
    else if (child->Name() == "SYNC")
      FTPReadTasks(*child, tasks);
  }
  return true;
}

std::string FTPServicesToXML(const std::vector<TFTPService>& services, const std::vector<TFTPSyncTask>& tasks) {
  TXMLObject ftp;
  TXMLObject* root = ftp.AddChild("FTP");
  for (const TFTPService& s : services) FTPWriteHost(*root, s);
  // All tasks are written into one SYNC element after the hosts.
  FTPWriteTasks(*root, tasks);
  return ftp.SaveToString(true, false);
}

bool LoadFTPServices(const std::string& fileName) {
  std::string name = fileName;
  if (name.empty()) {
    name = ConfigFolder() + kFTPFileName;
    // A legacy configuration takes the new name when that is free; a failed
    // move leaves both files as they are.
    const std::string legacy = ConfigFolder() + kFTPLegacyFileName;
    // A size of 0 or more means the file exists. The move happens only when the legacy file exists
    // and the new name does not, and only for the default file name.
    if (FileSizeOf(legacy) >= 0 && FileSizeOf(name) < 0) (void)FileMove(legacy, name);
  }
  const TFTPFileStamp stamp = FTPStampOf(name);
  // An unchanged file returns false without touching the lists. False is also the result of a
  // failed parse, so callers cannot tell the two apart.
  if (FTPFileStamp() && *FTPFileStamp() == stamp) return false;
  ClearFTPServices();
  // The stamp is stored before parsing, so a file that fails to parse is not parsed again until
  // its size or time changes.
  FTPFileStamp() = stamp;
  // A missing file parses as an empty text, which leaves both lists empty and returns false.
  const std::string text = stamp.Exists ? LoadFileToString(name) : std::string();
  return FTPServicesFromXML(text, FTPServices(), FTPSyncTasks());
}

bool SaveFTPServices(const std::string& fileName) {
  // Saving does not update the stamp. The next LoadFTPServices therefore compares the file against
  // the stamp of the last load.
  return SavePrivateStringToFile(FTPServicesToXML(FTPServices(), FTPSyncTasks()), FTPDefaultFile(fileName));
}
