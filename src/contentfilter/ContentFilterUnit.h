#pragma once
// Content filters: the records of one filter, its conditions and its
// actions, the codes that give the condition fields their meaning, the
// reader and writer of "content.xml", and the process-wide table of loaded
// filters.
//
// content.xml: no XML declaration; root CONTENTFILTER, one child per filter
// (written FILTER; read whatever its name), every value the text of a child
// element, a CR LF after every element and no other white space. Flags are
// written "0" or "1"; numbers in decimal and left out when 0; texts left out
// when empty; an action group (RESPOND, SENDMESSAGE, HEADER, HEADERFOOTER,
// COPYMESSAGE, APPEND, EXTRACT) only when its flag is set, as an empty tag
// when all its values are left out. A file the writer produced reads back to
// the same records and writes back byte for byte.
//
// Reading is lenient: a flag is 1 for "1" or "true" in any case, else 0; a
// number is a decimal text (0 when missing or not a number) cut to its
// field's width; Title is cut to 63 bytes, Value and SecondValue to 255 (on
// a UTF-8 character boundary; the writer cuts them the same way, so a record
// longer than its file form never round-trips differently). Only children
// named CONDITION are conditions. A file without STOP goes on with the next
// filters. The XML reader's own limits apply (XMLUnit.h: nesting depth,
// name lengths); a file that is not UTF-8 reads as missing.
//
// The loaded table is an immutable snapshot: engine threads read it through
// LoadedContentFilters() and keep their copy for as long as they use it;
// SetLoadedContentFilters replaces it whole. No function throws.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr std::size_t kFilterTitleLength = 63;
inline constexpr std::size_t kConditionValueLength = 255;

// Condition kinds (TContentFilterCondition.Kind).
enum TConditionKind : std::uint8_t {
  ckField = 0,          // a text value of the message or its connection
  ckNever = 1,
  ckMessageSize = 2,    // Number bytes, SizeSmaller
  ckAlways = 3,
  ckExternalFilter = 4, // Value = target, low byte of Number = its type
  ckBlockList = 5,      // SecondValue = zone, empty for rbl.dat
  ckLocalRemote = 6,    // Number bits, see kLocalRemote...
  ckRFC822 = 7,         // Flags = the violations looked for
  ckBayes = 8,          // Number percent, SizeSmaller
  ckSpamScore = 9,      // Number hundredths of points, SizeSmaller
  ckTimeCriteria = 10,  // Value = Base64 of the time criteria
};

// Fields of kind 0 (TContentFilterCondition.Field).
enum TConditionField : std::uint8_t {
  cfFrom = 0,
  cfTo = 1,
  cfSubject = 2,
  cfCc = 3,
  cfBcc = 4,                // envelope recipients
  cfDate = 5,
  cfBody = 6,
  cfReplyTo = 7,
  cfAttachmentName = 8,
  cfRecipients = 9,
  cfSender = 10,
  cfCustomHeader = 11,      // Value: "Name: text"
  cfHeaderBlock = 12,
  cfWholeMessage = 13,
  cfHasAttachment = 14,
  cfRemoteIP = 15,
  cfGreeting = 16,
  cfStripAttachment = 17,
  cfRenameAttachment = 18,
  cfRemoteHostName = 19,
  cfIsSpam = 20,
  cfCollectWords = 21,      // only starts the content scan
  cfCharset = 22,
  cfSmtpAuth = 23,
  cfAntiVirus = 24,
  cfAlways = 25,
  cfSizeAtMost = 26,
  cfSizeAtLeast = 27,
  cfTrustedIP = 28,
};

// Operators of kind 0.
enum TConditionOperator : std::uint8_t {
  coIs = 0,
  coIsNot = 1,
  coStartsWith = 2,
  coEndsWith = 3,
  coContains = 4,
  coNotContains = 5,
  coNotStartsWith = 6,
  coNotEndsWith = 7,
  coIsOneOf = 8,
  coIsNoneOf = 9,
  coRegex = 10,
  coNotRegex = 11,
  coInGroup = 12,
  coNotInGroup = 13,
};
// 1, 5, 6, 7, 9, 11 and 13.
bool IsNegativeOperator(std::uint8_t op);

// Flags of kind 0.
inline constexpr std::uint8_t kConditionCaseSensitive = 1;
inline constexpr std::uint8_t kConditionStripHTML = 2;
inline constexpr std::uint8_t kConditionWholeWord = 4;

// Number bits of kind 6.
inline constexpr std::int32_t kLocalRemoteRecipients = 1;
inline constexpr std::int32_t kLocalRemoteRemote = 2;
inline constexpr std::int32_t kLocalRemoteAccountTest = 4;
inline constexpr std::int32_t kLocalRemoteAccountExists = 8;

// Flags of kind 7.
inline constexpr std::uint8_t kViolationBareLF = 1;
inline constexpr std::uint8_t kViolationDotLine = 2;
inline constexpr std::uint8_t kViolationCtrlZ = 4;
inline constexpr std::uint8_t kViolationNul = 8;

// External filter types (ExternalFilterType; low byte of Number for kind 4).
enum TExternalFilterType : std::uint8_t {
  efLibrary = 0,
  efLibraryCdecl = 1,
  efExecutable = 2,
  efURL = 3,
};

struct TContentFilterCondition {
  std::uint8_t LinkAnd = 0;        // 1 AND, 0 OR with the result so far
  std::uint8_t LogicalNot = 0;
  std::uint16_t BracketsLeft = 0;
  std::uint16_t BracketsRight = 0;
  std::uint8_t Kind = 0;
  std::uint8_t Field = 0;
  std::uint8_t Operator = 0;
  std::string Value;               // string[255]
  std::uint8_t Flags = 0;
  std::uint8_t SizeSmaller = 0;
  std::int32_t Number = 0;
  std::string SecondValue;         // string[255]
  bool operator==(const TContentFilterCondition&) const = default;
};
using TContentFilterConditions = std::vector<TContentFilterCondition>;

struct TContentFilterActions {
  std::uint8_t Accept = 0;
  std::uint8_t Delete = 0;
  std::uint8_t Reject = 0;
  std::uint8_t MarkGenuine = 0;
  std::uint8_t MarkSpam = 0;
  std::uint8_t ProcessNext = 0;    // stored as STOP = 1 - ProcessNext
  std::uint8_t Execute = 0;
  std::string ExecuteFilter;
  std::uint8_t ExternalFilterType = 0;
  std::string Forward;
  std::uint8_t TarpitSender = 0;
  std::uint8_t FixRFC822 = 0;
  std::uint8_t SMTPResponse = 0;
  std::string SMTPMessage;
  std::uint8_t StripAll = 0;
  std::uint8_t Respond = 0;
  std::string RespondFrom;
  std::string RespondSubject;
  std::uint8_t RespondIsFile = 0;
  std::string RespondText;
  std::uint8_t RespondSendType = 0;
  std::uint8_t SendMessage = 0;
  std::string SendFrom;
  std::string SendTo;
  std::string SendSubject;
  std::uint8_t SendIsFile = 0;
  std::string SendText;
  std::uint8_t SendSendType = 0;
  std::uint8_t EditHeaders = 0;
  std::string HeaderActions;
  std::uint8_t HeaderFooter = 0;
  std::string HeaderFile;
  std::string FooterFile;
  std::uint8_t CopyMessage = 0;
  std::string CopyMessageTo;
  std::uint8_t Append = 0;
  std::string AppendText;
  std::string AppendFile;
  std::uint8_t AppendRewrite = 0;
  std::uint8_t Extract = 0;
  std::string ExtractTo;
  std::uint8_t ExtractPackage = 0;  // bit 0 unpack packages, bit 1 overwrite
  bool operator==(const TContentFilterActions&) const = default;
};

struct TContentFilterItem {
  std::uint8_t Active = 0;
  std::string Title;  // string[63]
  std::uint8_t ReadOnly = 0;
  std::int32_t ID = 0;
  TContentFilterConditions Conditions;
  TContentFilterActions Actions;
  bool operator==(const TContentFilterItem&) const = default;
};
using TContentFilters = std::vector<TContentFilterItem>;

// Empties filters, then reads the file (a native or server path). True when
// at least one filter was read.
bool LoadContentFilters(const std::string& fileName, TContentFilters& filters);
// Writes the filters as content.xml, replacing the file atomically. False
// when the write fails.
bool SaveContentFilters(const std::string& fileName, const TContentFilters& filters);

// The same on texts, for pages that move the file whole (remote mode).
bool ReadContentFiltersText(const std::string& text, TContentFilters& filters);
std::string ContentFiltersText(const TContentFilters& filters);

void ClearContentFilterItem(TContentFilterItem& item);
void ClearContentFilters(TContentFilters& filters);

// The process-wide table the engine runs. Until it is set, it follows
// "content.xml" of the config folder (ConfigFolder(), ServerPaths.h): the
// first call reads the file, and a later call reads it again when its stamp
// (size, modification time, inode) changed, so filters saved on the
// content-filter page apply to the next message this process handles. A
// missing or unreadable file, or no config folder, gives an empty table.
// Once SetLoadedContentFilters or ReloadContentFilters set the table, it
// stays as set and the file is no longer looked at.
std::shared_ptr<const TContentFilters> LoadedContentFilters();
void SetLoadedContentFilters(TContentFilters filters);
// Back to following content.xml (the state at program start), for a process
// that opens another installation, and for tests.
void FollowContentFiltersFile();
// Loads the file into the table (an empty table when nothing was read).
// The result of LoadContentFilters.
bool ReloadContentFilters(const std::string& fileName);
