#pragma once
// The library's smaller stores: log lines, the challenge-response store and
// database mailing lists.
//
// Tables (our own schema):
//   server_log        log_kind, log_level, node, source, log_id, log_time,
//                     log_text: one row per log line
//   sender_challenge  SndEmail, SndOwner (lower case), SndFolder,
//                     SndAuthorized (the status text: "0" spam, "1"
//                     accepted, "2" pending, "3" rejected, "4" deleted),
//                     SndDate (Julian day number of the entry)
// Mailing lists use the administrator's own tables through the query of the
// list.
//
// Functions raise TOdbcError or std::runtime_error on failure; the entry
// points turn that into their empty result.
#include <cstdint>
#include <string>
#include <vector>

#include "dblib/OdbcSession.h"

bool DbCreateLogTables();
bool DbDropLogTables();
void DbWriteLogLine(const std::string& connection, std::int32_t kind, std::int32_t level, const std::string& node,
                    const std::string& source, const std::string& id, const std::string& time,
                    const std::string& text);

bool DbCreateChallengeTables(const std::string& connection);
bool DbDropChallengeTables(const std::string& connection);
bool DbFindChallenge(const std::string& connection, const std::string& sender, const std::string& owner,
                     std::string& folderKey, std::string& status);
bool DbAddChallenge(const std::string& connection, const std::string& sender, const std::string& owner,
                    const std::string& folderKey, const std::string& status);
bool DbSetChallenge(const std::string& connection, const std::string& sender, const std::string& owner,
                    const std::string& status);
// Rows "sender;date;folder key;status;owner", each ended by LF.
std::string DbChallengeList(const std::string& connection, const std::string& condition, std::int32_t maxRows);
bool DbDeleteChallenge(const std::string& connection, const std::string& owner, const std::string& sender);

// The WHERE clause of a challenge-list condition as SQL of our own with
// every value as a parameter. The condition may start with "WHERE"; it
// holds comparisons of SndAuthorized, SndEmail or SndOwner with =, <> or
// LIKE and a single-quoted value ('' inside stands for one quote), joined
// by AND, OR and NOT, with parentheses. Anything else raises
// std::runtime_error. An empty condition gives an empty clause.
std::string ChallengeWhereClause(const std::string& condition, std::vector<TSqlValue>& params);

// Writes one member line per row of the list's query into the file; with
// fields (a ";"-list of column names) each line is "address;;" followed by
// name=value pairs joined by "&", the values URL-encoded.
bool DbExportMembers(const std::string& connection, const std::string& sql, const std::string& fileName,
                     const std::string& fields);
// Deletes the address from the table the list's query reads ("SELECT
// column FROM table [WHERE ...]"); true when a row went.
bool DbRemoveMember(const std::string& connection, const std::string& sql, const std::string& address);
