#pragma once
// The FTP service's configuration, "ftpserver.dat" in the server's config
// folder: the FTP sites with their users, groups, path permissions, limits,
// bound addresses, IP access rules and aliases, and the synchronization
// tasks. The console and the FTP service both read this one XML file, so
// what is written here is what the service reads: element and attribute
// names, their order, "0"/"1" flags and the "h:m" time.
//
// The model is two process-wide arrays (FTPServices, FTPSyncTasks), loaded
// by LoadFTPServices and written by SaveFTPServices; the FTP page copies its
// lists into them before a save.
//
// Writing: no XML declaration, CR LF after every element, every element
// written also when empty, empty attributes left out, flags "0"/"1",
// numbers decimal, AT as hour ":" minute without leading zeros ("7:5").
// The file holds the sites' and tasks' passwords in the clear (the service
// reads them so): it is written mode 0600, atomically.
//
// Reading (FTPServicesFromXML): lenient, never fails on odd input. Strings
// are cut to their capacity on a UTF-8 character boundary; numbers read as
// StrToNum (leading digits, else 0), a byte field takes the low byte.
// Element booleans (LOGGING, REQUIREOTP, INTEGRATED) are true only for
// exactly 1; attribute flags (permissions, NOTINHERIT, days, RECURSIVE) take
// the low byte and count as 1 when absent or empty. PASSIVERANGEFROM/TO of 0
// become 4048/5191. USER, group NAME, alias SOURCE and permission PATH are
// lower-cased (A-Z only); SOURCE and PATH become virtual paths ("*" stays).
// An AT hour above 23 or minute above 59 reads 00:00. A SYNC inside a HOST
// adds its tasks like one under FTP (and is written back under FTP).
// Depth and size limits are the XML layer's (XMLUnit.h).
//
// Everything runs on the user-interface thread; the arrays are not locked.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Capacities of the fixed-size strings, in bytes.
inline constexpr std::size_t kFTPText = 255;
inline constexpr std::size_t kFTPShortText = 127;
inline constexpr std::size_t kFTPGroupText = 63;
inline constexpr std::size_t kFTPAddressText = 63;

// The passive port range a site gets when its file says 0.
inline constexpr std::int32_t kFTPPassiveFrom = 4048;
inline constexpr std::int32_t kFTPPassiveTo = 5191;

struct TFTPPermission {
  std::string Path;
  bool Rename = false;
  bool Read = false;
  bool Write = false;
  bool Delete = false;
  bool Append = false;
  bool List = false;
  bool Access = false;
  bool MakeDir = false;
  bool RemoveDir = false;
  bool Inherit = false;  // stored inverted as NOTINHERIT
  std::uint32_t Size = 0;  // kilobytes
  bool operator==(const TFTPPermission&) const = default;
};
using TFTPPermissions = std::vector<TFTPPermission>;

struct TFTPOptions {
  std::uint32_t DownloadSpeedLimit = 0;   // kB per second
  std::uint32_t UploadSpeedLimit = 0;     // kB per second
  std::uint32_t DownloadAmountLimit = 0;  // kB per day
  std::uint32_t UploadAmountLimit = 0;    // kB per day
  std::int32_t UploadDownloadRatio = 0;
  bool operator==(const TFTPOptions&) const = default;
};

// Types of a user.
inline constexpr std::uint8_t kFTPUserLocal = 0;
inline constexpr std::uint8_t kFTPUserSystem = 1;
inline constexpr std::uint8_t kFTPUserAnonymous = 2;

struct TFTPAccess {
  std::string User;  // lower-case after loading
  std::string Pass;
  std::uint8_t Type = kFTPUserLocal;
  std::string Name;
  std::string Account;
  std::string Group;  // at most 63 bytes
  TFTPPermissions Permissions;
  TFTPOptions Options;
  std::string Path;
  bool operator==(const TFTPAccess&) const = default;
};

struct TFTPGroup {
  std::string Name;  // lower-case after loading
  std::string Description;
  bool Integrated = false;
  std::string Restriction;  // ";"-separated domains, accounts and groups
  TFTPPermissions Permissions;
  TFTPOptions Options;
  std::string Path;
  bool operator==(const TFTPGroup&) const = default;
};

struct TFTPAlias {
  std::string Source;  // a virtual path after loading
  std::string Dest;
  bool operator==(const TFTPAlias&) const = default;
};

struct TFTPIPAccess {
  std::string IP;
  std::uint8_t IPMode = 0;  // 0 deny, 1 grant
  bool operator==(const TFTPIPAccess&) const = default;
};

struct TFTPService {
  std::string Name;
  std::string Description;
  std::string Path;  // ends with "\" after loading unless empty
  std::string Welcome;
  std::int32_t MaxUsers = 0;
  std::int32_t MaxConnsFromSingleIP = 0;
  std::int32_t PassiveRangeFrom = 0;
  std::int32_t PassiveRangeTo = 0;
  std::string PassiveIP;
  bool Logging = false;
  std::string LoggingPath;
  std::int32_t DeleteLogs = 0;
  bool RequireOTP = false;
  std::vector<std::string> IP;  // empty: all addresses
  std::vector<TFTPAccess> Access;
  std::vector<TFTPGroup> Groups;
  std::vector<TFTPAlias> Alias;
  std::vector<TFTPIPAccess> IPAccess;
  bool operator==(const TFTPService&) const = default;
};

// Schedule types of a task.
inline constexpr std::uint8_t kFTPSyncEvery = 0;
inline constexpr std::uint8_t kFTPSyncOnceAt = 1;
inline constexpr std::uint8_t kFTPSyncDisabled = 2;
// Source types of a task.
inline constexpr std::uint8_t kFTPSourceFTP = 0;
inline constexpr std::uint8_t kFTPSourceHTTP = 1;
inline constexpr std::uint8_t kFTPSourceDirectory = 2;

struct TFTPSyncTask {
  std::string Description;
  std::array<bool, 7> Days{};  // Sunday ... Saturday
  std::uint8_t ScheduleType = kFTPSyncEvery;
  double At = 0;  // time of day as a fraction of a day, whole minutes
  std::int32_t Every = 0;  // minutes
  std::uint8_t SourceType = kFTPSourceFTP;
  std::string Server;
  std::string User;
  std::string Pass;
  std::string SourceDirectory;
  bool Recursive = false;
  std::string DestDirectory;
  bool operator==(const TFTPSyncTask&) const = default;
};

// Where a file stood when it was last read: existence, size and nanosecond
// modification time.
struct TFTPFileStamp {
  bool Exists = false;
  std::int64_t Size = 0;
  std::int64_t ModifiedNs = 0;
  bool operator==(const TFTPFileStamp&) const = default;
};

// The model.
std::vector<TFTPService>& FTPServices();
std::vector<TFTPSyncTask>& FTPSyncTasks();
// The stamp of the file last read by LoadFTPServices; none before the first.
std::optional<TFTPFileStamp>& FTPFileStamp();

// Empties both arrays.
void ClearFTPServices();

// Reads the file (an empty name: "ftpserver.dat" in the config folder, after
// moving a legacy "ftpserver.cfg" there when that name is free) into the
// model. False, and the model untouched, when the file's stamp equals the
// one last read; false with an empty model when the file is missing, empty
// or has no FTP element; true otherwise. The stamp is remembered either way.
bool LoadFTPServices(const std::string& fileName);
// Writes the model to the file (an empty name as above), owner-only and
// atomically. False when the write failed; the model and the stamp stay.
bool SaveFTPServices(const std::string& fileName);

// The text forms behind the two: parse into (replacing) the given arrays,
// false without an FTP element; and the file's text of the arrays.
bool FTPServicesFromXML(const std::string& text, std::vector<TFTPService>& services,
                        std::vector<TFTPSyncTask>& tasks);
std::string FTPServicesToXML(const std::vector<TFTPService>& services, const std::vector<TFTPSyncTask>& tasks);

// A time of day from hours and minutes, and its whole hours and minutes back.
double FTPTimeOf(int hours, int minutes);
void FTPTimeParts(double time, int& hours, int& minutes);
