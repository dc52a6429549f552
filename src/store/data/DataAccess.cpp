/*
 * Keeps the process-wide default routines for the Bayes database and anti-virus information, and
 * copies them with the store's remote-account routines into each new TDataAccess's LocalHooks.
 * Failures become the failure flag and an error box. Because the constructor copies the defaults,
 * a SetDefault...Info call reaches only objects made after it.
 */
#include "store/data/DataAccess.h"

#include "store/data/DatabaseLibrary.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/accounts/AccountStore.h"
#include "store/accounts/RemoteAccountStore.h"
#include "store/settings/TServerSettings.h"

namespace {
// A function-local static is built on first use, so a setter called during start-up never meets an
// unconstructed routine.
std::function<bool(std::string&, std::string&)>& DefaultBayesDatabaseInfo() {
  static std::function<bool(std::string&, std::string&)> routine;
  return routine;
}
std::function<bool(TAntiVirusEngineInfo&, std::string&)>& DefaultAntiVirusInfo() {
  static std::function<bool(TAntiVirusEngineInfo&, std::string&)> routine;
  return routine;
}
// An unset ShowError hook shows nothing, but callers have already set or cleared OperationFailed.
void Show(const TDataAccessHooks& hooks, TDataAccessError kind, const std::string& text) {
  if (hooks.ShowError) hooks.ShowError(kind, text);
}
}  // namespace

TDataAccess::TDataAccess(const bool* remoteMode) : remoteMode_(remoteMode) {
  LocalHooks.ReadRemoteAccount = ReadRemoteAccount;
  LocalHooks.WriteRemoteAccount = WriteRemoteAccount;
  LocalHooks.DeleteRemoteAccount = DeleteRemoteAccount;
  LocalHooks.GetBayesDatabaseInfo = DefaultBayesDatabaseInfo();
  LocalHooks.GetAntiVirusInfo = DefaultAntiVirusInfo();
}

void SetDefaultAntiVirusInfo(std::function<bool(TAntiVirusEngineInfo& info, std::string& problem)> routine) {
  DefaultAntiVirusInfo() = std::move(routine);
}

void SetDefaultBayesDatabaseInfo(std::function<bool(std::string& version, std::string& date)> routine) {
  DefaultBayesDatabaseInfo() = std::move(routine);
}

// The flag is cleared first, so a success after a failure leaves it false. Only a non-zero status
// sets it, including the command number a failed exchange leaves behind, such as 4132.
void TDataAccess::ReportRemoteError(uint32_t status) {
  OperationFailed = false;
  if (status == 0) return;
  OperationFailed = true;
  Show(Hooks, TDataAccessError::RemoteOperation, std::string(kRemoteOperationErrorText));
}

void TDataAccess::ReportFileError() {
  OperationFailed = true;
  if (ServerSettings().StorageMode() == kStorageDatabase) {
    // Without a library (or before its first error) there is no text: the
    // administrator still gets the file message rather than an empty box.
    const std::string text = DBGetErrorString();
    if (!text.empty()) {
      Show(Hooks, TDataAccessError::Database, text);
      return;
    }
  }
  Show(Hooks, TDataAccessError::FileOperation, std::string(kFileOperationErrorText));
}
