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
//   4132, locally from the anti-virus engines (loaded, read and unloaded);
//   it sets whether the engines are available (locally: they could be
//   loaded; remotely: the server gave information); when its date is not
//   empty the anti-virus
//   page's UpdateLabelA/B/C (when that page exists) show date, size and
//   version; the date, trimmed, is kept as AntiVirusEngine.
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
#include <string>

#include "console/ShellServices.h"
#include "store/remote/RemoteFiles.h"
#include "store/remote/RemoteServerCommands.h"

class TConfigForm;

class TMainCommands : public IMainCommands {
 public:
  explicit TMainCommands(TConfigForm& form) : form_(form) {}

  void ReadProductInfo() override;
  void SetTrayIconImage(int imageIndex) override;
  void ReadAntiVirusInfo() override;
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
  TConfigForm& form_;
  TServerFileEdit calendar_, syncML_, calDAV_;
};
