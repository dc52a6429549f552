#pragma once
// The server's folders and installation facts, resolved once at start-up
// before the settings record is read.
//
// Every folder is a server path in its stored form ("\" separators; a path
// from the command line or "path.dat" may also hold "/") ending in "\" or
// "/"; file-system calls turn it into a native path with NativePath. The
// defaults: install folder = the "InstallDir" command-line switch or the
// program's own folder; config folder = install + "config\"; html folder =
// install + "html\"; run folder = install + "run\". "path.dat" in the install
// folder overrides some of them by line number:
//   1 config folder   2 html folder   3 (not read)   4 server ID
//   5 network logon (not stored)      6 spam folder  7 calendar folder
//   8 forward folder  9 retry folder  10 bind addresses "|" outgoing bind
//   11 host name
// Each line has its comments removed and is trimmed; an empty line changes
// nothing but still counts. Folder lines get a trailing "\" (kept "/").
// Texts kept in the server's short strings (lines 10 and 11, server-title
// entries) are cut to 255 bytes on a character boundary.
//
// "servertitle.dat" in the config folder: line 1, when not empty, is the
// server title (default "Corvane 8.5.0-8"); every further line "address =
// name" (comments removed, blanks around both trimmed, lines without "="
// skipped) names the server for that address (SetServerTitles,
// StructureUnit.h).
//
// Network shares (line 5) cannot be connected on this platform: each item is
// handed to ConnectNetShare, which writes a notice without the user name or
// password, and start-up goes on.
//
// Threads: the values are process-wide, set on the start-up thread and read
// from any thread; each getter returns a copy taken under a lock. Nothing
// here throws; missing or unreadable files leave the values as they were.
#include <cstdint>
#include <memory>
#include <string>

class TXMLObject;

// Resolves the folders and reads "path.dat", "info.xml" and
// "servertitle.dat" (see above), in this order: the settings record's path
// delimiter becomes "\"; the install folder, unless already set; the default
// config and html folders; the install folder put in front of the record's
// temp, mail and logs folders; "path.dat"; "info.xml" in install +
// "xml\"; "servertitle.dat"; the time-zone offset text.
void LoadServerPaths();

// Config folder := install + "config\", html folder := install + "html\".
void SetDefaultServerFolders();
// Applies "path.dat" of the folder; a "path.cfg" there without a "path.dat"
// is renamed to "path.dat" first. A missing file changes nothing.
void ReadPathFile(const std::string& installFolder);
// Line 5 of "path.dat": items separated by "|", each "share;user;password".
void ConnectPathShares(const std::string& logonLine);
// Replaces the product information document with the parsed file (none when
// the file is missing) and takes the product prefix from the child "PREFIX"
// of its first element. Always 0.
int LoadProductInfoFile(const std::string& fileName);
// Recomputes the time-zone offset text from the local zone now.
void UpdateTimeZoneOffset();

// The values. Empty until set unless a default is named above.
std::string InstallFolder();
std::string ConfigFolder();
std::string HtmlFolder();
std::string SpamFolderOverride();
std::string CalendarFolder();
// The server ID as "path.dat" line 4 gave it; the settings load trims it.
std::string ServerID();
std::string ForwardFolderOverride();  // "path.dat" line 8
std::string RetryFolderOverride();    // "path.dat" line 9
std::string BindAddressOverride();    // "path.dat" line 10, first field
std::string HostNameOverride();       // "path.dat" line 11
// "path.dat" line 10, second field; "Outgoing_Bind=" of "bind.dat" replaces it.
std::string OutgoingBindAddress();
// The product information document; nullptr when there is none. The tree
// is never changed after it is loaded.
std::shared_ptr<const TXMLObject> ProductInfo();
// The text of the product information's element `key` (e.g. "WEBURL",
// "LOADINTERFACE"); false when there is no document or no such element.
bool ReadProductInfoKey(const std::string& key, std::string& text);
std::string ProductPrefix();
std::string ServerTitle();
// The local zone's offset from UTC as mail dates write it: "+0100", "-0530".
std::string TimeZoneOffsetText();

// The folder that holds the services' control sockets: install + "run\"
// unless SetServerRunFolder gave another one. The creator of the folder
// makes it mode 0700.
std::string ServerRunFolder();

void SetInstallFolder(const std::string& folder);
void SetConfigFolder(const std::string& folder);
// The console fills the calendar folder when the settings left it empty.
void SetCalendarFolder(const std::string& folder);
void SetServerID(const std::string& id);
void SetOutgoingBindAddress(const std::string& address);
// An empty folder goes back to the default.
void SetServerRunFolder(const std::string& folder);

// Every value back to its state at program start (no install folder, title
// "Corvane 8.5.0-8", no document, no server-title entries), for a process
// that opens a second installation.
void ResetServerPaths();
