#pragma once
// What the challenge queue panel shows and sends, apart from its controls:
// the filter clause, the rows of a listing, the requests of the remote
// virtual files "7" and "8", and one piece of work (a listing, deleting or
// authorizing rows, finding a held message) over a challenge store.
//
// Filter clause: at most kChallengeClauseLimit bytes (cut on a UTF-8
// character boundary), built in this order from the status, the sender and
// the owner:
//   " WHERE SndAuthorized = '<code>'"          a status other than "All"
//   " AND SndEmail LIKE '%<sender>%'"          sender neither empty nor "*"
//   " AND SndOwner = '<owner>'"                owner not empty
// with " WHERE " in place of the first " AND ". Sender and owner are put in
// lower case and every "'" is doubled, so no text typed into a filter can
// end its literal. The sender may hold the pattern characters "%" and "_".
// The store parses these forms (and only these) into bound parameters.
//
// List text (the store's answer): rows separated by LF; fields separated by
// ";" and trimmed: 0 sender, 1 Julian day, 2 not shown, 3 status code (its
// first character counts), 4 owner. Blank rows are skipped; missing fields
// read as empty; at most `maximum` rows are taken.
//
// Remote requests (GetRemoteFile in text mode; kVirtualFileMark, then):
//   "7;" clause ";" maximum               the list text
//   "82;" sender ";" owner                "status;folder" (empty: not found)
//   "80;" owner ";" sender ";" folder     deletes (the reply is not read)
//   "81;" folder                          authorizes (the reply is not read)
//   "83;" folder                          the server path of a held message
// The server takes the list's maximum after the last ";", so a clause may
// hold ";". A request that does not fit the transfer header is not sent.
//
// Threads: the pure functions anywhere. RunChallengeJob calls the store it
// is given and nothing else: over LocalChallengeStore it may run on a worker
// thread (the store's own lock guards the database); over
// RemoteChallengeStore only on the user-interface thread, like every
// exchange.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kChallengeClauseLimit = 255;
inline constexpr int kChallengeDefaultMaximum = 1000;

// Items of the status choice, in order; the last one ("All") sets no
// status condition.
inline constexpr const char* kChallengeStatusItems[] = {"Pending", "Accept", "Reject", "Delete", "Spam", "All"};
inline constexpr int kChallengeStatusAll = 5;
inline constexpr const char* kChallengeColumns[] = {"Sender", "Status", "Date", "Owner"};
// The status code of a pending sender: only such entries are authorized.
inline constexpr const char* kChallengePending = "2";

// The store code of a status item; empty for "All" and for no item.
std::string ChallengeStatusCode(int statusIndex);

std::string ChallengeClause(int statusIndex, const std::string& sender, const std::string& owner);

struct TChallengeRow {
  std::string Sender;
  std::string Status;  // the status item's text; empty for an unknown code
  std::string Date;    // "yyyy-mm-dd"
  std::string Owner;
  int Image = 44;
};

// "yyyy-mm-dd" of a Julian day number as its text; a day that is not a
// number or not a valid date gives "1899-12-30".
std::string ChallengeDateText(std::string_view julianDay);

// The rows of a list text (see above); `maximum` 0 or less takes none.
std::vector<TChallengeRow> ParseChallengeList(std::string_view text, int maximum);

// "status;folder" as a lookup reply: false for an empty reply.
bool ParseChallengeLookup(std::string_view reply, std::string& status, std::string& folder);

// -- Remote requests -------------------------------------------------------

std::string ChallengeListPath(const std::string& clause, int maximum);
std::string ChallengeLookupPath(const std::string& sender, const std::string& owner);
std::string ChallengeDeletePath(const std::string& owner, const std::string& sender, const std::string& folder);
std::string ChallengeAuthorizePath(const std::string& folder);
std::string ChallengeMessagePath(const std::string& folder);

// -- The store and the work over it ------------------------------------------

// The challenge store's operations, as ChallengeResponse.h declares them.
struct TChallengeStore {
  std::function<std::string(const std::string& first, const std::string& clause, int maximum)> List;
  std::function<bool(const std::string& sender, const std::string& owner, std::string& status, std::string& folder)>
      Lookup;
  std::function<bool(const std::string& owner, const std::string& sender, const std::string& folder)> Delete;
  std::function<bool(const std::string& folder)> Authorize;
  std::function<std::string(const std::string& folder)> MessageFile;
};

// The operations of this machine's challenge store (ChallengeResponse.h).
TChallengeStore LocalChallengeStore();
// The same operations as exchanges with the connected server; a failed
// exchange answers as a store without the database library does (empty,
// false).
TChallengeStore RemoteChallengeStore();

enum class TChallengeWork { List, Delete, Authorize, View };

// A piece of work of the panel, with copies of everything it needs.
struct TChallengeJob {
  TChallengeWork Work = TChallengeWork::List;
  // Delete and Authorize: the chosen rows in list order; View: one row.
  struct TEntry {
    std::string Sender;
    std::string Owner;
  };
  std::vector<TEntry> Entries;
  std::string Clause;  // List, Delete, Authorize: the listing that follows
  int Maximum = 0;
};

struct TChallengeOutcome {
  bool Listed = false;  // Rows holds a new listing
  std::vector<TChallengeRow> Rows;
  std::string MessageFile;  // View: the held message's path, empty for none
};

// Delete: each entry is looked up and deleted with the folder found.
// Authorize: each entry is looked up and authorized only while pending.
// Both then list once; List only lists. View looks the entry up and asks
// for its held message.
TChallengeOutcome RunChallengeJob(const TChallengeStore& store, const TChallengeJob& job);
