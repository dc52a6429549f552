#pragma once
// A group's options file: the account options (the "Users" lines of
// "default.ini", AccountOptions.h) that the group page's "Account
// Options..." edits and can apply to every user in the group.
//
// GroupOptionsPath: the group's member file name with ".conf.dat" appended,
// resolved against the config folder; empty for an empty member file name.
//
// GroupMemberLines: the group's member lines. Remotely the virtual file "3"
// of the group address (as the server lists them); locally the store's
// listing (IsGroupMember), with nested group references expanded. Lines
// split at line feeds, trimmed, empty ones dropped; nothing when the fetch
// failed.
//
// ApplyGroupOptions: for every member line whose first ";"-field names an
// account that can be read and is a user, the options are applied to its
// record (ConvertAccountOptions with the options file) and the record is
// written back (PutAccountByAddress). Lists, groups, domains and addresses
// of other servers are skipped. The first data-access failure ends the walk
// (the data-access layer has shown it), so an account whose conversion
// failed is never written. `optionsFile` is what the conversion reads: a
// local file locally; remotely a name the server reads (relative to its
// config folder, see ServerOptionsName). Returns how many accounts were
// written.
//
// User-interface thread only; nothing throws.
#include <string>
#include <vector>

class TDataAccess;

std::string GroupOptionsPath(const std::string& memberFile);
// The options path as the server's account-options command names it: the
// part below the config folder when it lies there, else the path itself.
std::string ServerOptionsName(const std::string& optionsPath);
std::vector<std::string> GroupMemberLines(TDataAccess& data, const std::string& groupAddress);
int ApplyGroupOptions(TDataAccess& data, const std::string& groupAddress, const std::string& optionsFile);
