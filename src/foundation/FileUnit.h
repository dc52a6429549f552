#pragma once
// Whole-file reading and writing, folders, file facts and the special folders.
//
// Paths. Every routine here takes server paths in their stored form ("\"
// separators, a trailing "\" on folders, possibly a drive letter) and turns
// them into native paths with NativePath at the file-system call; native
// paths pass through unchanged. NativePath is the only place that handles
// separators; ServerPath is its inverse for folders the system hands us.
//
// Results. Nothing here throws or shows a message: failure is an empty text,
// false, 0 or -1 as each function says. Names longer than kMaxFileName (255)
// are refused where the routine takes a short path, instead of being cut to a
// name that would point at another file.
//
// Safety. Whole-file writes replace the file atomically (temporary file in
// the same folder, flushed, renamed over the old one) and keep the old file's
// mode and owner; append mode appends in place. The temporary is hidden and
// ends in ".tm$" ("." + name + "." + 16 hexadecimal digits + ".tm$"), so
// that no reader of a message folder takes it for a message; one that a
// killed save left is removed by a later save of the same file once no save
// holds it and it is a minute old. Tree deletes and copies never
// follow symbolic links below the folder they were given. The temporary
// folder is a private 0700 folder of this user below $TMPDIR.
//
// All functions may run on any thread; the special-folder settings are
// guarded by a lock.
#include <cstdint>
#include <string>

// Longest name a short-path routine accepts.
inline constexpr std::size_t kMaxFileName = 255;

// Special folder kinds of GetSpecialDir.
inline constexpr int kSpecialDirTemp = 0;
inline constexpr int kSpecialDirWindows = 1;
inline constexpr int kSpecialDirSystem = 2;

// Server path -> native path: "\" becomes "/", and a drive letter in front of
// a separator ("C:\srv") is dropped so that the path stays absolute ("/srv").
// Below the system folder, "drivers\etc\" is the system's /etc/ (the hosts
// file and its neighbours live there on this platform).
std::string NativePath(const std::string& serverPath);
// Native path -> server form: "/" becomes "\".
std::string ServerPath(const std::string& nativePath);

// The file's whole content, byte for byte; empty when the name is empty or
// too long, or the file cannot be opened or is not a regular file. Only a
// missing file is a plain empty result: a file that exists but cannot be
// opened (no permission, a link loop), a name that is not a regular file,
// and a read error after the open give an empty text and set *ioError when
// given (errno then tells why).
// With deleteAfter the file is deleted once it has been read completely; a
// file that could not be read is never deleted.
std::string LoadFileToString(const std::string& fileName, bool deleteAfter = false,
                             bool* ioError = nullptr);

// Writes text as the whole file (replacing it atomically), or appends it with
// append. A missing folder path is created. With deleteIfEmpty and an empty
// text the file is deleted instead and the result tells whether it was (false
// when there was none). False for an empty or too long name, and when the
// file could not be created or written; a failed replace leaves the old file
// as it was.
bool SaveStringToFile(const std::string& text, const std::string& fileName,
                      bool deleteIfEmpty = false, bool append = false);

// Flushes a folder's entries to disk (a native path), so that a rename into
// it survives a crash; true when done.
bool SyncNativeFolder(const std::string& nativeFolder);

// Removes the temporaries that saves of fileName killed midway left beside
// it, whatever their age (a save still running holds its own and keeps
// it). For a file whose saves only the caller makes, as the holder of its
// lock; the saves themselves remove leftovers only once they are old.
void RemoveSaveLeftovers(const std::string& fileName);

// SaveStringToFile for a file that holds secrets (passwords, keys,
// connection texts) or personal data: the whole-file replace writes a new
// file of mode 0600 (the owner of an old file is not carried over), so the
// name never stands for an empty or a readable file.
bool SavePrivateStringToFile(const std::string& text, const std::string& fileName);

// The path with every "/" turned into "\" when convertSlashes is set; then
// with exactly one trailing separator when withSlash is set, or without one
// otherwise (a trailing "/" counts as a separator). An empty path stays empty.
std::string IncludeSlash(const std::string& path, bool withSlash = true,
                         bool convertSlashes = false);

// True when the path exists and is a folder (a link to a folder counts).
bool DirExists(const std::string& path);
// True when the path is not empty and starts with "/" or "\" or holds ":".
bool IsAbsolutePath(const std::string& path);
// Creates the folder with every missing parent; true when it exists
// afterwards. False for a path longer than kMaxFileName.
bool ForceDirs(const std::string& path);

// Deletes every entry of folder whose name matches mask (case-insensitive
// "*" and "?"; empty or "*.*" means all), emptying and removing matching
// sub-folders the same way when recurse is set, then removes folder itself.
// True when folder was removed; it stays while anything remains in it.
// Symbolic links are removed as links, never followed; a folder that is
// itself a link is left alone (false).
bool DeleteDirTree(const std::string& folder, const std::string& mask, bool recurse);

// Copies (or with move, moves) every file of source + subPath to target +
// subPath, creating the target folders; with recurse sub-folders follow.
// Copies overwrite; a move fails for a file whose target exists. True when
// every file succeeded (and when there were none). Source folders stay.
// Symbolic links inside the tree are copied or moved as links.
bool CopyDirTree(const std::string& source, const std::string& target,
                 const std::string& subPath, bool recurse, bool move);

// Copies a regular file (content, mode and modification time) atomically;
// with failIfExists an existing target makes it fail.
bool FileCopy(const std::string& source, const std::string& target, bool failIfExists);
// Renames or moves a file or folder; fails when the target exists. Across
// file systems a regular file is copied and the source deleted.
bool FileMove(const std::string& source, const std::string& target);

// Size in bytes of the file; -1 when there is none (or it is a folder).
int64_t FileSizeOf(const std::string& fileName);
// The same, 0 when there is none; 0 for a name longer than kMaxFileName.
int64_t FileSizeOrZero(const std::string& fileName);
// Packed local date and time of the last write (date in the high 16 bits:
// year-1980 << 9 | month << 5 | day; time in the low 16 bits: hour << 11 |
// minute << 5 | second / 2); 0 when there is no such file or the name is too
// long. Times before 1980 give 1980-01-01 00:00:00.
int32_t FileDateOf(const std::string& fileName);

// A special folder in server form with a trailing "\": kind 0 the private
// temporary folder (created when missing), 1 the Windows folder, 2 the system
// folder (both configured roots). When it cannot be had and noFallback is not
// set, the program's own folder. Empty for an unknown kind with noFallback.
std::string GetSpecialDir(int kind, bool noFallback = false);
std::string GetTempDir(bool noFallback = false);
// The folder (server form, trailing "\") the console's temporary copies of
// server files go to: the private temporary folder.
std::string GetConsoleTempDir();
std::string GetWindowsDir(bool noFallback = false);
std::string GetSystemDir(bool noFallback = false);
// Sets the root of kind 1 or 2 (a server or native folder). Defaults: both
// "/etc/", the nearest counterpart of the Windows configuration folders.
void SetSpecialDirRoot(int kind, const std::string& folder);

// Free bytes available to this user on the disk that holds path (the
// program's own folder when path is empty); 0 when the system call fails.
int64_t GetFreeDiskSpace(const std::string& path);

// The folder of the running program, in server form with a trailing "\".
std::string ProgramFolder();
