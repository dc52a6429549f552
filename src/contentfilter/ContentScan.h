#pragma once
// The one-pass content scan: the conditions on a message's body text, its
// attachment names and its whole text (fields 6, 8, 13, 14, 17, 18) are not
// evaluated one by one. The first such condition asked about a message runs
// one pass over the message file that tests every content condition that
// may be asked, records each result in the hit byte of its search key, feeds
// the Bayesian word list (field 21) and counts the text parts. Later
// conditions look their hit byte up (MatchContentCondition,
// FilterConditions.h).
//
// Search key: hit byte, ";", field, ";", operator, ";", flags, ";", value
// (at most 255 bytes), byte 255. The hit byte starts at 1 for the negative
// operators and 0 for the others; a match moves it one way only (a negative
// key to 0, a positive one to 1). The key list is the keys joined.
//
// The walk reads the file line by line (TMessageReader) and keeps only the
// current line, the two carries and the part state, so its memory does not
// grow with the message. It follows the MIME structure: each part's header
// block is read with ReadPartHeader and tested as whole text; a
// "message/rfc822" part's own header is read at once and its type and
// boundary apply; nested multiparts open up to MimeMaxDepth levels and a
// boundary line of an enclosing multipart also ends the inner ones; the walk
// ends after MimeMaxParts part headers. Body lines are decoded per line:
// Base64, uuencode and quoted-printable (at most the first 255 bytes of an
// encoded line), everything else as it is; each decoded line is matched
// together with the previous one, so a text split over two encoded lines is
// still found. No character-set conversion is done: bytes are matched as
// they decode. Lines before the first part and after a closing boundary are
// not matched. Only the message itself starts at its header: a line of a
// single-part body that begins with "--" is body text.
//
// Attachment renames and strips (fields 17, 18) change the message file, so
// they are put off until the walk has closed it.
//
// A TContentFilterRecord belongs to one message check on one thread. No
// function throws.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "contentfilter/ContentFilterUnit.h"
#include "message/ScanWordList.h"

struct TSMTPConnection;

// Words added in one pass after which no further text is tokenised.
inline constexpr int kScanWordLimit = 1024;
inline constexpr char kSearchKeyEnd = '\xFF';

// Scan modes of MatchSearchKeys.
enum TScanMode : int {
  smAttachmentName = 0,  // fields 8, 14, 17, 18
  smBody = 1,            // field 6
  smWholeMessage = 2,    // field 13
};

struct TContentFilterRecord {
  std::uint8_t KeysReady = 0;    // SearchKeys is built; the pass collects none
  std::uint8_t ScanDone = 0;     // the pass has run (or runs) for this message
  std::uint8_t AllFilters = 0;   // collect the keys of every active loaded filter
  const TContentFilterConditions* ScanConditions = nullptr;  // else these; not owned
  std::uint8_t ScanAttachmentNames = 0;
  std::uint8_t ScanBody = 0;
  std::uint8_t ScanWholeMessage = 0;
  std::uint8_t CollectWords = 0;
  std::uint8_t BodyHasWords = 0;
  std::unique_ptr<IScanWordList> WordList;  // made by the pass when needed
  std::string SearchKeys;
  std::int32_t HtmlPartCount = 0;
  std::int32_t TextPartCount = 0;
  // Condition values of this message are expanded without files and
  // commands (ExpandSystemVariables' noIncludes): set by the rule files,
  // whose lines are not the server's own configuration.
  std::uint8_t NoIncludes = 0;
};

// The fields whose conditions the one pass answers (body, attachments, the
// whole text, word collecting).
bool IsContentField(std::uint8_t field);

// The key of one condition with its starting hit byte; empty for a field
// that is not a content field (6, 8, 13, 14, 17, 18, 21). Byte 255 cannot
// occur in a value, so it is left out of it.
std::string MakeSearchKey(std::uint8_t field, std::uint8_t op, std::string_view value, std::uint8_t flags);

// Appends the keys of the list's kind-0 conditions and sets the mode flags.
void CollectSearchKeys(const TContentFilterConditions& conditions, TContentFilterRecord& state);
// The same for every active filter of the loaded table.
void CollectAllSearchKeys(TContentFilterRecord& state);

// Runs the pass once per record.
void EnsureContentScan(TSMTPConnection& connection, TContentFilterRecord& state);

// Tests one text against the keys of one mode and moves their hit bytes.
// Outside the deferred pass a mode-0 key of field 17 or 18 is not tested:
// the name is added to deferredNames (when given) for a test after the walk.
void MatchSearchKeys(TSMTPConnection& connection, std::string_view text, int mode, bool deferredPass, bool isHtml,
                     TContentFilterRecord& state, std::vector<std::string>* deferredNames = nullptr);

// Feeds the word list (when the record has one); wordCount counts the words
// added in this pass.
void AddScanWords(std::string_view text, bool isHtml, bool partHasCharset, TContentFilterRecord& state,
                  int& wordCount);

// The hit byte of the condition's key in the record's list: 0 or 1, or -1
// when the list holds no such key.
int FindSearchKeyHit(const TContentFilterRecord& state, std::uint8_t field, std::uint8_t op, std::string_view value,
                     std::uint8_t flags);
