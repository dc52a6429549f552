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
// The main window owns one TDataAccess and delegates to it. The remote flag
// is read through the pointer given at construction (the console's shared
// RemoteMode), so a connect or disconnect needs no call here. Everything runs
// on the user-interface thread; nothing throws.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

class TDataAccess {
 public:
  // `remoteMode` must outlive this object.
  explicit TDataAccess(const bool* remoteMode) : remoteMode_(remoteMode) {}

  bool Remote() const { return remoteMode_ && *remoteMode_; }

  void ReportRemoteError(uint32_t status);
  void ReportFileError();

  // The failure flag of the last data operation.
  bool OperationFailed = false;
  TDataAccessHooks Hooks;

 private:
  const bool* remoteMode_;
};
