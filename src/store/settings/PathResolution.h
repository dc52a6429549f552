#pragma once
// Turning configured file names and account mailbox folders into full server
// paths, and the host name under which the console reaches the local
// services.
//
// Configured names are stored relative to the server's folders unless they
// are absolute: a name is absolute when it begins with "\" or "/" or holds
// ":" (a drive letter). Results are server paths ("\" separators) that the
// file-system call turns native (NativePath); nothing here touches the disk.
//
// Settings read from the record in memory (ServerSettings()): the slash-paths
// switch (which the settings load always leaves at 0, so "/" is always made
// "\" after a load), the mail root and the services' bind list.
//
// Results are the out parameters; an empty name gives an empty path. Nothing
// here throws or locks; the record belongs to the user-interface thread, as
// with every reader of it.
#include <string>

// Every "/" becomes "\" unless the record's slash-paths switch is set.
void NormalizePathSeparators(std::string& path);

// Empty name: empty path. Otherwise the name with normalised separators; an
// absolute name stays as it is, a relative one gets base (or, when base is
// empty, the config folder) in front of it. base is used as given, so it
// ends in "\" when it is a folder. A relative name with a ".." component
// would leave its folder: it gives an empty path.
void ResolveConfigPath(const std::string& name, const std::string& base, std::string& path);

// An absolute name unchanged; otherwise ResolveConfigPath(folder + name).
void ResolveFileInFolder(const std::string& folder, const std::string& name, std::string& path);

// The mailbox folder with normalised separators, below the mail root unless
// it is absolute, with a trailing "\"; an empty path for a relative folder
// with a ".." component. With addFolder the first ";"-item of
// folderName (cut to 63 bytes on a character boundary) and "\" follow, or
// "inbox\" when that item is empty. The item may name nested folders, but an
// item that could leave the mailbox (absolute, holding ":", NUL, or a "." or
// ".." component) is replaced by "inbox": folder names reach this from
// addresses of incoming mail.
void MailboxPath(const std::string& mailboxFolder, bool addFolder, const std::string& folderName,
                 std::string& path);

// The first ";"-item of the bind list, trimmed; "localhost" when empty.
void GetLocalServerHost(std::string& host);
