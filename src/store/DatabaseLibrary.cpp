// Placeholder until the library binding lands: the library counts as absent.
#include "store/DatabaseLibrary.h"

// Both load calls answer false without touching any file; the path is ignored.
bool LoadDatabaseLibrary() { return false; }
bool LoadDatabaseLibraryFrom(const std::string&) { return false; }
void UnloadDatabaseLibrary() {  }
// Stays false whatever the load calls were given.
bool DatabaseLibraryLoaded() { return false; }
// An empty connection text, as DBGetConnection also returns.
std::string DefaultDatabaseConnection() { return {}; }
// Lookups and authentication report no user and leave the image and out-parameters untouched;
// DBAuthenticateUser's handle is 0.
bool DBGetLocalUser(const std::string&, TDBAccountImage&) { return false; }
TDBHandle DBAuthenticateUser(const std::string&, bool) { return 0; }
bool DBAuthenticateNext(TDBHandle, bool, TDBAccountImage&, std::int32_t&, std::string&) { return false; }
void DBAuthenticateDone(TDBHandle, bool, std::int32_t, const std::string&, const TDBAccountImage&) {  }
bool DBFindUserString(const std::string&, TDBAccountImage&, std::string&) { return false; }
// The three user queries answer -1 and write nothing into the image.
std::int32_t DBGetUsers(const std::string&, TDBAccountImage&, std::int32_t) { return -1; }
std::int32_t DBGetUsersReal(const std::string&, TDBAccountImage&, std::int32_t) { return -1; }
std::int32_t DBGetUsersIndex(const std::string&, const std::string&) { return -1; }
// Cursor setup fails; DBNextUser returns true and leaves the image as given.
bool DBInitUsers(const std::string&, TDBCursor&, std::int32_t, std::int32_t) { return false; }
bool DBNextUser(TDBCursor&, TDBAccountImage&) { return true; }
void DBDoneUsers(TDBCursor&) {  }
// Alias and mailbox checks answer false for every input.
bool DBCheckNewAlias(const std::string&, const std::string&) { return false; }
bool DBCheckForMailbox(const std::string&, const std::string&, const std::string&, bool, const std::string&) { return false; }
// Saving and deleting users report failure and change nothing, leaving the index argument as
// passed.
bool DBSaveUsers(const std::string&, const TDBAccountImage&, std::int32_t&) { return false; }
bool DBDeleteUsers(std::int32_t) { return false; }
// No domains: the count is 0 and the span is not written.
std::int32_t DBGetDomainCount() { return 0; }
std::int32_t DBGetDomains(std::span<std::uint8_t>, std::int32_t) { return 0; }
// Every domain read, write, add, delete, rename and primary change returns false.
bool DBGetDomain(const std::string&, TDBDomainImage&) { return false; }
bool DBSetDomain(const std::string&, const TDBDomainImage&) { return false; }
bool DBAddDomain(const std::string&) { return false; }
bool DBDeleteDomain(const std::string&) { return false; }
bool DBMakeDomainPrimary(const std::string&) { return false; }
bool DBRenameDomain(const std::string&, const std::string&) { return false; }
// The IP, connection and reload calls do nothing.
void DBSetDomainIP(const std::string&, const std::string&) {  }
void DBSetConnection(const std::string&) {  }
void DBReloadConfig() {  }
std::string DBGetConnection() { return {}; }
// A connection check fails for any text.
bool DBCheckConnection(const std::string&) { return false; }
// An empty error text, so the library offers no message of its own.
std::string DBGetErrorString() { return {}; }
// Creating and dropping any of the tables reports failure.
bool DBCreateTables() { return false; }
bool DBDropTables() { return false; }
bool DBCreateLogTables() { return false; }
bool DBDropLogTables() { return false; }
bool DBChallengeCreateTables(const std::string&) { return false; }
bool DBChallengeDropTables(const std::string&) { return false; }
// Log calls discard their arguments.
void DBDoLog(const std::string&, int, int, const std::string&, const std::string&, const std::string&, const std::string&, const std::string&) {  }
void ConnectDatabaseLog() {  }
// The mail-file, list and sender-challenge calls all return false and leave their output strings
// as they were.
bool DBEmailFile(const std::string&, const std::string&, const std::string&, const std::string&) { return false; }
bool DBRemoveEmailList(const std::string&, const std::string&, const std::string&) { return false; }
bool DBSenderChallenge(const std::string&, const std::string&, const std::string&, std::string&, std::string&) { return false; }
bool DBAddSenderChallenge(const std::string&, const std::string&, const std::string&, const std::string&, const std::string&) { return false; }
bool DBSetSenderChallenge(const std::string&, const std::string&, const std::string&, const std::string&) { return false; }
bool DBChallengeGetList(const std::string&, const std::string&, const std::string&, std::int32_t, std::string&) { return false; }
bool DBChallengeDeleteEmail(const std::string&, const std::string&, const std::string&) { return false; }
