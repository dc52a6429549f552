#pragma once
// Accounts and domains in the database of account storage.
//
// Tables (our own schema):
//   mail_domains   name (lower case, key), list_order, ip_list, image (the
//                  1,169-byte domain record, NULL until first stored)
//   mail_accounts  id (the account's row number), domain_name, account_type,
//                  mailbox and full_name (lower case, for lookups),
//                  password (the stored form "~#1"..., never plain), image
//                  (the 2,848-byte account record; a user's password field
//                  is kept empty there)
//   mail_aliases   account_id, domain_name, alias_name: one row per alias
//                  of an account, lower case, for lookups
//   mail_counters  the last row number given out
// Domain names and aliases are compared in lower case (ASCII).
//
// Every function works on StorageSession() and raises TOdbcError (or
// std::runtime_error for a damaged row) on failure; the entry points turn
// that into their empty result. Records are raw pointers to images of the
// fixed sizes, written only on success.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/AccountRecordFields.h"

inline constexpr std::size_t kDbAccountSize = kAccountRecordSize;
inline constexpr std::size_t kDbDomainSize = 1169;
inline constexpr std::size_t kDbDomainEntrySize = 96;

bool DbCreateAccountTables();
bool DbDropAccountTables();

bool DbGetLocalUser(const std::string& address, std::uint8_t* record);
std::vector<std::int32_t> DbAuthenticationCandidates(const std::string& login, bool fullAddress);
// Reads the account with that row number (any domain); found.
bool DbReadAccount(std::int32_t id, std::uint8_t* record, std::string* domain);
bool DbFindUserString(const std::string& text, std::uint8_t* record, std::string& domain);
std::int32_t DbGetUsers(const std::string& domain, std::uint8_t* record, std::int32_t number, bool byPosition);
std::int32_t DbGetUsersIndex(const std::string& domain, const std::string& aliases);
// Row numbers of the domain's accounts in order, those the filter keeps
// (DbAccountFilter.h); false for a filter it does not accept.
bool DbAccountIds(const std::string& domain, const std::string& filter, std::vector<std::int32_t>& ids);
// Row numbers of the domain's accounts holding an alias that names a group
// ("[" ...), in order.
std::vector<std::int32_t> DbGroupAliasAccounts(const std::string& domain);
bool DbCheckNewAlias(const std::string& domain, const std::string& aliases);
bool DbCheckForMailbox(const std::string& mailbox, const std::string& password, const std::string& aliases,
                       bool boundDomains, const std::string& domain);
bool DbSaveUsers(const std::string& domain, const std::uint8_t* record, std::int32_t& number);
// Deletes the account with that row number when it belongs to the domain;
// deleted.
bool DbDeleteUsers(const std::string& domain, std::int32_t number);

std::int32_t DbGetDomainCount();
std::int32_t DbGetDomains(std::uint8_t* block, std::int32_t count);
bool DbGetDomain(const std::string& name, std::uint8_t* record);
bool DbSetDomain(const std::string& name, const std::uint8_t* record);
bool DbAddDomain(const std::string& name);
bool DbDeleteDomain(const std::string& name);
bool DbMakeDomainPrimary(const std::string& name);
bool DbRenameDomain(const std::string& oldName, const std::string& newName);
void DbSetDomainIP(const std::string& name, const std::string& ipList);
