#pragma once
// TMainCommands: the main window's commands over the product's own files and
// the GroupWare page (the window makes it unless another object was
// registered as Services.Commands() before the window was made).
//
// - ReadProductInfo: the product information values (ProductInfo.h) into
//   the window's ProductInfo; a product list address given there becomes
//   the store's.
// - SetTrayIconImage: the tray icon shows picture `imageIndex` of the
//   window's TrayIcons; an index the list does not hold throws
//   std::out_of_range (the caller carries on without a picture).
// - ReadAntiVirusInfo: the engine information record, remotely by command
//   4132 (the exchange keeps the window's messages running), locally from
//   the anti-virus engines (loaded, read and unloaded) on a worker thread,
//   since loading may read a whole signature database. A request while a
//   local reading runs is served by one more reading after it. Applying a
//   reading sets whether the engines are available (locally: they could be
//   loaded; remotely: the server gave information) and why not (locally the
//   engines' problem text); when its date is not empty the anti-virus
//   page's UpdateLabelA/B/C (when that page exists) show date, size and
//   version; the date, trimmed, is kept as AntiVirusEngine; then the
//   anti-virus and proxy pages hear of it (EngineInfoArrived) and the
//   callers' `done` steps run.
// - SetAntiVirusFeatures: the plug-in flag (plug-in engines and anti-virus
//   both on) and the update flag (an update mode other than 0).
// - LoadGroupWareSettings / SaveGroupWareSettings: the GroupWare page's
//   controls from and to the calendar folder's "calendar.dat" (the keys the
//   page shows; every other line of the file is kept as it was), and the
//   SyncML and CalDAV "config\settings.xml" documents (root "Config" with
//   "Disabled", "LogLevel" and, for SyncML, "DefaultFormat"; written whole).
//   Remotely the files travel as text. A file whose read failed (not
//   missing: failed) is not written back, so a failed fetch never becomes
//   an emptied file on the server. The load keeps Apply as it was.
//
// Everything runs on the user-interface thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/ShellServices.h"
#include "store/remote/RemoteFiles.h"
#include "store/remote/RemoteServerCommands.h"

class TConfigForm;
namespace ui {
class TBackgroundTask;
}

class TMainCommands : public IMainCommands {
 public:
  explicit TMainCommands(TConfigForm& form);
  ~TMainCommands() override;

  void ReadProductInfo() override;
  void SetTrayIconImage(int imageIndex) override;
  void ReadAntiVirusInfo(std::function<void()> done = {}) override;
  // True while a local reading of the engine information runs.
  bool AntiVirusInfoReading() const;
  void SetAntiVirusFeatures() override;
  void LoadGroupWareSettings() override;
  void SaveGroupWareSettings() override;
  void UnloadDatabaseLibrary() override;

  // The calendar's database connection text, as loaded with the page (the
  // file's built-in when it names none); the calendar's "ODBC Settings..."
  // changes it and the save writes it.
  static constexpr const char* kDefaultCalendarConnection = "TarnwickCalendar";
  std::string CalendarConnection = kDefaultCalendarConnection;

  std::string AntiVirusEngine;
  bool AntiVirusPluginFeature = false;
  bool AntiVirusUpdateFeature = false;

  // The GroupWare files, relative to the calendar folder.
  static constexpr const char* kCalendarFile = "calendar.dat";
  static constexpr const char* kSyncMLFile = "syncml\\config\\settings.xml";
  static constexpr const char* kCalDAVFile = "caldav\\config\\settings.xml";

 private:
  void StartAntiVirusReading();
  void ApplyAntiVirusInfo(bool remote, bool available, const TAntiVirusEngineInfo& info, const std::string& problem);

  TConfigForm& form_;
  TServerFileEdit calendar_, syncML_, calDAV_;
  std::unique_ptr<ui::TBackgroundTask> antiVirusTask_;
  bool antiVirusAgain_ = false;                          // one more reading after the running one
  std::vector<std::function<void()>> antiVirusDone_;      // for the running reading
  std::vector<std::function<void()>> antiVirusWaiting_;   // for the next one
};
