#pragma once
// Challenge-response: mail from a sender who has not yet proved to be human
// is held for a protected recipient in a folder under the spam folder's
// "challenge" folder, the sender gets a challenge mail with a confirmation
// link, and once confirmed (or released from the server monitor) the held
// messages are delivered and the sender is remembered in the challenge store
// of the database library.
//
// The operations the server monitor calls. A folder key names a held-message
// folder; it is confined to the challenge folder. Every operation does
// nothing and returns an empty or false result while the database library is
// not loaded. Nothing throws.
#include <string>

// The store's rows for a WHERE condition built by the monitor: one row per
// line, fields separated by ";" (sender; Julian day; a third field; status;
// owner). At most `maximum` rows.
std::string ListChallengeQueue(const std::string& first, const std::string& condition, int maximum);

// The store's entry for sender and owner: its status code and folder key.
bool LookupSenderChallenge(const std::string& sender, const std::string& owner, std::string& status,
                           std::string& folder);

// Deletes the store's entry and, when it went and a key is given, the
// held-message folder.
bool DeleteSenderChallenge(const std::string& owner, const std::string& sender, const std::string& folder);

// Authorizes the pending sender of a folder without a code: the sender is
// remembered as authorized and the held messages are delivered.
bool AuthorizeChallengeFolder(const std::string& folder);

// The path of a held message of the folder; empty when the folder has no
// readable "challenge.dat" or holds no message.
std::string GetChallengeMessageFile(const std::string& folder);

// "http://" + the server's host name (+ ":" + the control service's port
// when not 80) + "/challenge/".
std::string DefaultChallengeURL();
