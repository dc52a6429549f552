#pragma once
// Storing a message file in a folder that others read as a set of messages
// (a mailbox, an IMAP folder, the outgoing queue, a challenge folder): the
// file appears under its final name complete or not at all, so a process
// killed mid-write never leaves what a reader, a size count or a listing
// takes for a message.
//
// The bytes go first into a hidden temporary in the same folder: a name
// that begins with "." and ends with ".tm$" (IsStoreTemporaryName), created
// exclusively with mode 0600. No reader of a message folder takes it for a
// message (they look for ".tmp" and ".imap"), backups leave "*.tm$" out, and
// the atomic whole-file replace of FileUnit uses the same form. Once the
// writer is done the temporary is flushed and renamed, without replacing
// anything, to a free name of the UniqueFileName scheme with the caller's
// extension. On any failure the temporary is removed and nothing else
// changes.
//
// Leftovers of killed processes are removed by RemoveStaleStoreTemporaries
// once older than kStaleTemporarySeconds; every store sweeps its folder
// that way, at most once every kStoreSweepSeconds per folder and process.
//
// Paths are server paths (FileUnit.h); folders end with a separator. Any
// thread; nothing throws.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// How old a leftover temporary must be before a sweep removes it: older than
// any store still running can be.
inline constexpr std::int64_t kStaleTemporarySeconds = 24 * 60 * 60;
inline constexpr std::int64_t kStoreSweepSeconds = 60 * 60;

// True for a name (no folder) of the hidden temporary form: it begins with
// "." and ends with ".tm$", in any case.
bool IsStoreTemporaryName(std::string_view name);

// Stores a message in folder (created when missing) under a new unique name
// ending in extension. write gets the temporary's server path (an empty
// 0600 file) and fills it by any means; false from it stores nothing. The
// final name, or an empty text when nothing was stored.
std::string StoreMessageFile(const std::string& folder, const std::string& extension,
                             const std::function<bool(const std::string& temporary)>& write);
// The same with the bytes given.
std::string StoreMessageText(const std::string& folder, const std::string& extension, std::string_view bytes);
// The same with a copy of the source file's bytes (a missing or unreadable
// source stores nothing).
std::string StoreMessageCopy(const std::string& folder, const std::string& extension, const std::string& source);
// Moves a complete file into folder under a new unique name: renamed when
// both lie on one file system, else copied as StoreMessageCopy does and the
// source deleted. The final name, or empty (the source then stays).
std::string MoveMessageInto(const std::string& source, const std::string& folder, const std::string& extension);

// Deletes the hidden temporaries directly in folder whose last write is
// maxAgeSeconds or more ago and that no writer holds locked (as the whole-file
// replace does); the number deleted. Links and folders are left.
int RemoveStaleStoreTemporaries(const std::string& folder, std::int64_t maxAgeSeconds = kStaleTemporarySeconds);
