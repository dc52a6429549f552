#pragma once
// The configuration backup and restore packages (DataPackage.h) and the
// anti-virus active-update trigger.
//
// A backup package names its entries relative to the config folder; the
// installation's other folders go under "..\" and their own name, so that
// unpacking into the config folder puts them back beside it:
//
//   what                         entry prefix          sub-folders  when
//   config folder                (none)                yes          always, new package
//   install + "webmail\config\"  "..\webmail\config\"  yes          folder exists
//   spam folder                  "..\spam\"            no           folder exists
//   spam folder + "rules\"       "..\spam\rules\"      yes          folder exists
//   logs folder                  "..\logs\"            yes          BackupLogs
//   calendar folder              "..\calendar\"        yes          folder exists
//   mail folder                  "..\mail\"            yes          BackupMailData
//   each ";"-item of BackupDirs  "..\" item "\"        yes          folder exists
//
// Every entry is deflated. The mail folder leaves out "*.tm$" and
// "index.dat" always, "*.tmp" and "*.imap" unless BackupAllMail, files over
// BackupMailMaxSize MB and older than BackupMailMaxAge days (0 = no limit).
// Each step after the first runs only while every step before succeeded.
//
// The restore unpacks into the config folder; ".." names may reach the
// config folder's parent and no further (DataPackage.h refuses the rest).
// A damaged package writes nothing. Then the settings are loaded again;
// when the restored "settings.cfg" says the server writes "/" paths, the
// mail, temp and logs folder settings are cleared (the defaults under the
// install folder apply) and saved. Then SMTP, POP3, instant messaging and
// groupware (0, 1, 3, 4; not the control service) are told to reload.
//
// Threads: CreateConfigBackup and RestoreConfigBackup belong to the
// user-interface thread (the settings record is not locked). For long work
// off that thread the console uses the pieces beside them: PackConfigBackup
// reads only the copy of the settings and the folder it is given, and
// UnpackConfigBackup only the process-wide folders; FinishConfigRestore then
// runs on the user-interface thread. TriggerAntivirusUpdate runs on the delivering
// thread and is locked.
#include <string>

#include "foundation/DataPackage.h"

class TServerSettings;

// Packs into the package file (its quoted date patterns expanded,
// ExpandDateMacros) the folder alone when one is given, otherwise the
// backup set above. True when every step succeeded.
bool CreateConfigBackup(const std::string& packageFile, const std::string& folder);

// The backup set above, packed by the settings given and with the calendar
// folder given (ResolveCalendarFolder, taken on the user-interface thread),
// into the package file as named (no date patterns expanded). A stop by the
// progress hook (DataPackage.h) makes no package and gives false.
bool PackConfigBackup(const std::string& packageFile, const TServerSettings& settings,
                      const std::string& calendarFolder, const TPackageProgress& progress = {});

// Unpacks into the folder when one is given (nothing else happens), else
// restores the configuration as above. The unpacking's result.
bool RestoreConfigBackup(const std::string& packageFile, const std::string& folder);

// The unpacking of a configuration restore alone. The whole package is
// checked first (the progress hook may stop it there; nothing is then
// written). When every entry was written and the package carries no
// "domains.cfg", the old domain list is removed so that the restored
// configuration stands alone; a damaged or partly refused package keeps it.
bool UnpackConfigBackup(const std::string& packageFile, const TPackageProgress& progress = {});
// What follows the unpacking: the settings loaded again, the slash-path
// folders cleared, the services told to reload.
void FinishConfigRestore();

// Called for each delivered message: a message file other than the last
// call's whose first "Subject: " begins with "Antivirus Active Update"
// (any case) tells the control service to run the anti-virus update
// (window message 1280, 3, 0) and logs "Active Update activated" or "Active
// Update could not be activated". True when the service was told.
bool TriggerAntivirusUpdate(const std::string& messageFile);
