#pragma once
// The GroupWare calendar service's settings and their file "calendar.dat" in
// the calendar folder: lines of a key, "=" and a value, which the service
// reads too.
//
// Reading (LoadCalendarSettings, ParseCalendarSettings): lines without "="
// are skipped; the key is the text before the first "=", trimmed and found
// without regard to case; the value is everything after that first "=",
// trimmed, so a connection text whose password holds "=" arrives whole. A
// line with an empty value, and an unknown key, change nothing, so a key the
// file lacks keeps the value held before (the built-in value on the first
// load). Numbers read leniently (StrToNum: bad text is 0); the four flags are
// set only by the number 1 exactly ("true" clears them); "Cache" above 1024
// is held as 1024; texts are cut to 255 bytes on a character boundary.
// After every load, also of a missing file, the derived values are set:
//   database type   the fifth ";"-field of the part of ConnectionString
//                   before the first "|" when that is a non-zero number,
//                   otherwise the settings record's CalendarInDatabase (0/1);
//   database options MagicQuotes and ODBCCursors as read, but for any type
//                   other than 0 back to their defaults (InitDBOptionsForType;
//                   type 3 then turns MagicQuotes on);
//   attachments     CalendarAttachments with a trailing "\" when absolute
//                   (IsAbsolutePath), else the calendar folder followed by it.
//
// Writing (SaveCalendarSettings, CalendarSettingsText): one line per key in
// the order of TCalendarSettings below, each ending in CR LF; flags and the
// cache as decimal numbers, texts as held. A text cannot hold a line break
// in this format: CR and LF in a text are written as blanks. The file holds
// the database connection text, which may carry a password: it is written
// mode 0600, atomically, and nothing here logs a value.
//
// Loads report Ok, Missing or Failed (a file that exists but cannot be
// read); after a failed load SaveCalendarSettings refuses to write over that
// file, so values the console never saw are not replaced.
//
// The values are process-wide and belong to the user-interface thread (no
// lock). Nothing here throws.
#include <cstdint>
#include <string>

#include "foundation/DBTypes.h"
#include "store/remote/RemoteFiles.h"

inline constexpr std::size_t kCalendarText = 255;
inline constexpr std::int32_t kCalendarMaxCache = 1024;

struct TCalendarSettings {
  TDBOptions DBOptions{false, true};        // "MagicQuotes", "ODBCCursors"
  bool AutoCreate = true;                   // "AutoCreate"
  std::string ConnectionString = "TarnwickCalendar";
  std::string CalendarSender;               // sender of calendar notifications
  std::string CalendarFrom;                 // From text of calendar notifications
  bool CalendarAnonymous = true;
  std::string CalendarAttachments = "attachments\\";
  std::int32_t Cache = 64;
  std::string CalendarSourceDSN;            // data migration source
  std::string CalendarDestDSN;              // data migration destination

  // Derived at the end of each load.
  std::uint8_t DatabaseType = 0;
  std::string AttachmentsFolder;

  bool operator==(const TCalendarSettings&) const = default;
};

// The values of the process.
TCalendarSettings& CalendarSettings();
// Back to the built-in values; forgets the load outcome and the folder.
void ResetCalendarSettings();

// The calendar folder: the server folders' calendar folder (the override of
// "path.dat") with a trailing "\" when set, otherwise the install folder
// followed by "calendar\". Remembered as the process's calendar folder and
// returned.
std::string ResolveCalendarFolder();
// The folder the last ResolveCalendarFolder gave (empty before the first).
std::string CalendarSettingsFolder();

// Reads the file into the values (see above). An empty path is
// "calendar.dat" in the calendar folder, resolved anew. The outcome is also
// kept for CalendarSettingsLoadResult.
TFetchResult LoadCalendarSettings(const std::string& path = {});
TFetchResult CalendarSettingsLoadResult();
// The reading above over a text, followed by the derived values (a server
// file fetched over the remote session); changes no load outcome.
void ParseCalendarSettings(const std::string& text);

// The file's text for the values held.
std::string CalendarSettingsText();
// Writes the file; an empty path is "calendar.dat" in the calendar folder
// (resolved anew), whose folder is created when missing. False when the file
// could not be written (it then stays as it was) or when the last load of
// that path failed.
bool SaveCalendarSettings(const std::string& path = {});

// 32 lower-case hexadecimal digits from the kernel's random generator
// (getrandom), different from call to call: the GroupWare super user's
// generated password and other tokens.
std::string RandomHexToken();
