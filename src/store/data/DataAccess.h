#pragma once
// TDataAccess: the one layer every page of the console reads and writes
// server data through. Each operation tests the remote flag: remotely it
// sends the command record and takes its answer from the reply; locally it
// calls the configuration store routine that does the same work on the
// machine's own files.
//
// Failures are not returned as values: an operation records them in
// OperationFailed and shows a message through the ShowError hook; the caller
// tests the flag right after the call to decide whether to go on.
// - ReportRemoteError(status) clears the flag, then sets it and shows
//   "Remote operation error. Please, make sure you have the latest version."
//   when the status is not 0 (a failed exchange leaves the command number in
//   the status field, so it reports too).
// - ReportFileError() sets the flag and shows the database library's error
//   text in database storage mode (when it has one), "File I/O operation error. Please, check
//   all the settings and ensure you have the rights to read and write."
//   otherwise.
//
// The operations (table below: R = a remote status goes to
// ReportRemoteError; F = a false local result goes to ReportFileError;
// otherwise nothing is reported and the flag is left as it was):
//   domains   NotifyDomainCreated R/F, RenameDomain R/F, FetchDomainList R,
//             DeleteDomain R/F, GetDomainRecord R, PutDomainRecord R/F,
//             GetDomainBinding R, SetDomainBinding R/F
//   accounts  GetAccountByAddress R, PutAccountByAddress R, SaveAccount R/F,
//             DeleteAccount R/F, IsAliasFree, FindMailboxDuplicate,
//             Open/Next/CloseAccountList, GetRemoteAccount,
//             PutRemoteAccount R/F, DeleteRemoteAccount R/F,
//             ConvertAccountOptions R
//   server    GetStorageStatistics, GetSpamDatabaseInfo R, NextFreeFileName,
//             SendServiceMessage, SendServiceMessageResult, CallGroupWare,
//             LoadFileText
// A remote failure of the exchange itself counts as a non-zero status.
//
// The domain-record cache lives in Frame (AccountsFrameState.h): two reads
// of one index cost one read; a new domain reads as the default record; a
// write replaces the cache. Only a read or write that succeeded is cached;
// a failed one forgets the cached record. Local routines that other units of the store
// provide later are reached through LocalHooks; an unset hook gives the
// failure result (false, 0, an empty or unchanged record).
//
// The main window owns one TDataAccess and delegates to it. The remote flag
// is read through the pointer given at construction (the console's shared
// RemoteMode), so a connect or disconnect needs no call here. Everything runs
// on the user-interface thread; nothing throws.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "store/accounts/AccountStore.h"
#include "store/data/AccountsFrameState.h"
#include "store/remote/RemoteAccountCommands.h"
#include "store/remote/RemoteFiles.h"
#include "store/remote/RemoteServerCommands.h"
#include "store/accounts/TAccountRecord.h"
#include "store/accounts/TDomainRecord.h"

inline constexpr std::string_view kRemoteOperationErrorText =
    "Remote operation error. Please, make sure you have the latest version.";
inline constexpr std::string_view kFileOperationErrorText =
    "File I/O operation error. Please, check all the settings and ensure you have the rights to read and write.";

// Which report an error box carries; the console shows its own (possibly
// translated) text for the first two and `text` for the database one.
enum class TDataAccessError { RemoteOperation, FileOperation, Database };

struct TDataAccessHooks {
  // Shows an error box (caption "Error", error icon, task-modal, owned by the
  // main window). `text` is the English text, or the database library's.
  // Empty: nothing is shown; the flag is still set.
  std::function<void(TDataAccessError kind, const std::string& text)> ShowError;
};

// The local routines of the operations below. Unset: the failure result.
struct TDataAccessLocalHooks {
  // Remote download accounts ("remote.cfg"): read gives the number of
  // records; write and delete give success. A new TDataAccess has the
  // store's own (RemoteAccountStore.h).
  std::function<std::int32_t(TRemoteAccountImage& record, std::int32_t index)> ReadRemoteAccount;
  std::function<bool(const TRemoteAccountImage& record, std::int32_t index)> WriteRemoteAccount;
  std::function<bool(std::int32_t index)> DeleteRemoteAccount;
  // The spam (Bayes) database's version and date texts; true when read.
  std::function<bool(std::string& version, std::string& date)> GetBayesDatabaseInfo;
  // The anti-virus engines' information (all zero when none gives it);
  // true when the engines could be loaded, else `problem` says why. It may
  // load a whole signature database: callers run it off the user-interface
  // thread.
  std::function<bool(TAntiVirusEngineInfo& info, std::string& problem)> GetAntiVirusInfo;
};

// The word database's routine lives above the store: the program installs
// the anti-spam library's once at start (app/main.cpp), and every
// TDataAccess made afterwards takes it into its LocalHooks.
void SetDefaultBayesDatabaseInfo(std::function<bool(std::string& version, std::string& date)> routine);
// The same for the anti-virus engines' information.
void SetDefaultAntiVirusInfo(std::function<bool(TAntiVirusEngineInfo& info, std::string& problem)> routine);

class TDataAccess {
 public:
  // `remoteMode` must outlive this object.
  explicit TDataAccess(const bool* remoteMode);

  bool Remote() const { return remoteMode_ && *remoteMode_; }

  void ReportRemoteError(uint32_t status);
  void ReportFileError();

  // -- Domains (DataAccessDomains.cpp) --
  void ServerNotifyDomainCreated(const std::string& name);
  // Remotely the in-memory list takes the new name only when the server
  // renamed the domain. True when renamed.
  bool ServerRenameDomain(const std::string& oldName, const std::string& newName);
  // Replaces the domain list and count with the server's (remote only).
  void FetchDomainList();
  void ServerDeleteDomain(std::int32_t index);
  // Through the cache; reload forgets it and the new-domain flag first.
  void ServerGetDomainRecord(TDomainRecord& record, std::int32_t index, bool reload);
  void ServerPutDomainRecord(const TDomainRecord& record, std::int32_t index, bool saveFlag);
  // An index at or past the settings' domain count gives an empty list
  // without asking; a failed exchange gives Frame.BoundIPText.
  void ServerGetDomainBinding(std::int32_t index, std::string& ipList);
  // Remotely the in-memory binding flag follows when the server took the
  // list; no local file is touched.
  void ServerSetDomainBinding(std::int32_t index, const std::string& ipList);

  // -- Accounts (DataAccessAccounts.cpp) --
  bool ServerGetAccountByAddress(const std::string& address, TAccountRecord& record);
  void ServerPutAccountByAddress(const std::string& address, const TAccountRecord& record);
  // Frame.NewAccount makes it a new account; the result is the index it
  // was stored at (the given index when that is unknown or it failed).
  std::int32_t ServerSaveAccount(const std::string& domain, const TAccountRecord& record, std::int32_t index);
  void ServerDeleteAccount(const std::string& domain, std::int32_t index);
  bool ServerIsAliasFree(const std::string& domain, const std::string& aliases);
  bool ServerFindMailboxDuplicate(const std::string& mailbox, const std::string& password,
                                  const std::string& aliases, const std::string& domain);
  // Remotely the server keeps one enumeration per connection; the cursor
  // receives the count, the records and their positions. NextAccount gives
  // true at the end, and when the server cannot be reached.
  bool ServerOpenAccountList(TAccountCursor& cursor, const std::string& domain, const std::string& filter,
                             std::uint8_t flag, std::int32_t skip);
  bool ServerNextAccount(TAccountCursor& cursor);
  void ServerCloseAccountList(TAccountCursor& cursor);
  std::int32_t ServerGetRemoteAccount(TRemoteAccountImage& record, std::int32_t index);
  void ServerPutRemoteAccount(const TRemoteAccountImage& record, std::int32_t index);
  void ServerDeleteRemoteAccount(std::int32_t index);
  // kind 1: an account record (2,848 bytes); 0: a domain record (1,169).
  // The options text names the defaults file; empty: the domain's own
  // "default.ini" when it has one, else the config folder's
  // (AccountDefaults.h).
  void ServerConvertAccountOptions(int kind, const std::string& domain, const std::string& options,
                                   std::span<std::uint8_t> record);

  // -- Server and services (DataAccessServer.cpp) --
  // A failure leaves the record zeroed (and reports nothing).
  void ServerGetStorageStatistics(TStorageStatisticsImage& statistics, const std::string& first,
                                  const std::string& second);
  bool ServerGetSpamDatabaseInfo(TSpamDatabaseInfo& info);
  // Remotely command 4132 (true when it answered); locally the engines'
  // routine (true when the engines could be loaded).
  bool ServerGetAntiVirusInfo(TAntiVirusEngineInfo& info);
  // The name (without folder) "NNNNN" + extension first free in the folder
  // from firstNumber on; number receives the number used. Remotely an empty
  // name when the server cannot be asked.
  void ServerNextFreeFileName(const std::string& folder, const std::string& extension, std::string& fileName,
                              std::int32_t firstNumber, std::int32_t& number);
  bool SendServiceMessage(int service, std::int32_t message, std::int32_t first, std::int32_t second);
  std::int32_t SendServiceMessageResult(int service, std::int32_t message, std::int32_t first, std::int32_t second);
  // A call of a GroupWare function with its four arguments; true when the
  // result is not empty.
  bool ServerCallGroupWare(std::string& result, const std::string& functionName, const std::string& a,
                           const std::string& b, const std::string& c, const std::string& d);
  // A server file as text. The result tells a missing file from one that
  // could not be fetched or read, so a page that failed to load refuses to
  // store its empty view; the text is empty unless Ok.
  TFetchResult ServerLoadFileText(const std::string& path, std::string& text);

  // The failure flag of the last data operation.
  bool OperationFailed = false;
  TDataAccessHooks Hooks;
  TDataAccessLocalHooks LocalHooks;
  // The accounts frame's state the operations read and the cache they keep.
  TAccountsFrameState Frame;

 private:
  const bool* remoteMode_;
};
