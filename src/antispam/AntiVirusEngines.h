#pragma once
// The integrated anti-virus engines: loading the engines the settings
// select, scanning one file with every ready engine, repairing a file, and
// the engines' database information.
//
// The engines are shared libraries and a daemon outside this program, each
// behind a fixed contract (the entry points below); the settings bytes
// AVEngineAvast, AVEngineSymantec, AVEngineAvg and AVEngineDkav (exactly 1)
// choose them, tried and asked in that order:
//   - "avast/aswengin.so" under the install folder (eleven entries, with the
//     scan's result and size callbacks); the only engine that repairs;
//   - "symcsapi/symcsapi.so" under the install folder, the scan engine
//     client; its server text is the trimmed content of "symcsapi.dat" in
//     the program's "symcsapi" folder, else "server:127.0.0.1:1344";
//   - the AVG daemon on TCP, one connection per exchange, line replies;
//   - "DKAV.so" in the install folder with "DKAV_Init" and "DKAV_ScanFile",
//     and, when it has them, "DKAV_LastError" (why it is not ready) and
//     "DKAV_SetLog" (the engine's own messages go to the anti-virus log,
//     errors and warnings as summary lines, never to standard error). The
//     program ships its own: a ClamAV engine whose signature folder and scan
//     limits are its setting (see src/antispam/dkav/). A file it could not
//     scan whole (past a limit) is NotScanned, and the log names the limit.
//
// Why a selected engine is not ready (its library could not be loaded, has
// not its entry points, or the engine's own line: no signatures in the
// folder it looked in) is logged when the engines load and kept as the
// engine problem text until the next loading.
// The calling-convention flag of the libraries has no meaning here.
//
// Verdicts fail closed: an engine that is selected but cannot be loaded,
// an engine error during a scan (no instance, a daemon that does not
// answer, a scan call that reports failure) gives NotScanned unless another
// engine found the file infected. With no engine selected every file is
// Clean.
//
// Result flags: kEngineFoundVirus (1) and kEnginePasswordProtected (2). A
// password-protected file is infected ("Password Protected") only with
// AVRejectPasswordProtected.
//
// Threads: loading, unloading and the reservation of the shared Avast
// instance run under thread limiter 0's lock; scans and information
// requests pass limiter 0 itself (AVMaxThreads at once), repairs do not.
// Each Avast scan uses an instance of its own (the first one stays open
// until unloading), each AVG exchange a connection of its own. Nothing
// throws.
#include <cstdint>
#include <string>
#include <string_view>

#include "antispam/ScanFilters.h"

class TAntiVirusEngineInfo;

inline constexpr std::uint32_t kEngineFoundVirus = 1;
inline constexpr std::uint32_t kEnginePasswordProtected = 2;
inline constexpr char kPasswordProtectedName[] = "Password Protected";

// True when the engines are loaded (now or before); false when none could
// be (or none is selected).
bool InitAntiVirusEngines();
// Unloads every engine; true.
bool DoneAntiVirusEngines();
// Why the last loading left engines not ready, their texts joined by "; "
// ("No engine is selected" when none was); empty when all loaded.
std::string AntiVirusEngineProblem();
// What the console shows of the engines: loads them, reads the information
// and, when none could be loaded, the problem text, and unloads them. True
// when an engine could be loaded. Loading may read a whole signature
// database: not for the user-interface thread.
bool ReadAntiVirusEngineStatus(TAntiVirusEngineInfo& info, std::string& problem);
// Scans the file with every ready engine (name and flags reset first).
TScanVerdict ScanFileWithEngines(const std::string& path, std::string& virusName, std::uint32_t& flags);
// True when an engine repaired the file and it is clean now.
bool RepairFileWithEngines(const std::string& path);
// The database information (date, version, count); false when no engine
// supplied it (the record is then all zero).
bool GetAntiVirusEngineInfo(TAntiVirusEngineInfo& info);
// The engine's database date for the template variable; empty when none.
std::string VirusDatabaseDateText();

// The set-up file of the first selected engine that has one, with the
// engine's library, as server paths in the install folder, and the file's
// own name: Avast "avast\setup\setup.ini" (library "avast\aswengin.so"),
// then the program's engine "DKAV.cfg" ("DKAV.so"). All empty when no
// selected engine has one.
struct TEngineSetupFile {
  std::string File, Library, Example;
};
TEngineSetupFile SelectedEngineSetupFile();

// The AVG daemon's address; "localhost" and 55555 unless changed (tests).
void SetAvgDaemonAddress(const std::string& host, std::uint16_t port);
// Milliseconds the daemon gets for each piece of a reply (30,000).
void SetAvgReplyTimeout(std::uint32_t milliseconds);

// One daemon reply: the code of its first three characters after the
// continuation lines (fourth character "-") are dropped, 0 when the reply
// is not complete (does not end with a line feed) or has no such code.
int AvgReplyCode(std::string_view reply);
// The virus name of a 403 reply: the trimmed text after its first ":",
// "Unknown Virus" without one.
std::string AvgVirusName(std::string_view reply);
// The greeting's third line, tabs as blanks: its fourth word is the version
// and its fifth the database date "yyyy-mm-dd" (shown as the short date,
// or as it stands when it is not a date).
void AvgGreetingInfo(std::string_view greeting, std::string& version, std::string& date);
// The Avast information block (23 bytes): version, count and date text.
void AvastVpsInfo(const unsigned char (&block)[23], std::string& version, std::int32_t& count, std::string& date);
// A date as the short date "m/d/yyyy"; empty when it is not a valid date.
std::string EngineShortDate(int year, int month, int day);
