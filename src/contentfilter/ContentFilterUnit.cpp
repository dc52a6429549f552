/*
 * Converts content filters between XML text and TContentFilters, and holds the process-wide
 * snapshot the filter engine reads. The XML has a CONTENTFILTER root with one child per filter;
 * each filter has CONDITION children, flat action elements and optional groups (RESPOND,
 * SENDMESSAGE, HEADER, HEADERFOOTER, COPYMESSAGE, APPEND, EXTRACT) whose presence turns the action
 * on. ReadFilter and WriteFilter mirror each other; zero numbers are left out when writing and
 * read back as 0. LoadedContentFilters returns a shared_ptr to an immutable list and, while
 * following, reloads content.xml of the config folder whenever its name or stamp changes.
 * SetLoadedContentFilters pins a list and stops following until FollowContentFiltersFile;
 * gLoadedMutex guards the slot and the following state.
 */
#include "contentfilter/ContentFilterUnit.h"

#include <mutex>
#include <string_view>

#include "foundation/FileUnit.h"
#include "foundation/RecordImage.h"
#include "foundation/XMLUnit.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsState.h"

namespace {

// The root element's name, used both for reading and for writing.
constexpr std::string_view kRoot = "CONTENTFILTER";

std::string ContentFilterCut(std::string_view text, std::size_t capacity) {
  return std::string(text.substr(0, Utf8CutLength(text, capacity)));
}

// ---- reading ---------------------------------------------------------------

std::uint8_t Flag(const TXMLObject* e, std::string_view name) {
  // The value is TextToBool of the child's text, stored as 1 or 0.
  return TextToBool(TXMLObject::GetChildText(e, name)) ? 1 : 0;
}

// A decimal number; 0 when missing or not a number (a number out of the
// 32-bit range is not a number either). Callers cut it to their field.
std::int32_t Number(const TXMLObject* e, std::string_view name) {
  const std::string text = TXMLObject::GetChildText(e, name);
  std::int64_t value = 0;
  std::size_t i = 0;
  bool negative = false;
  // Only a leading '-' makes the number negative; "+" or "-" alone, an empty text or any other
  // character such as a blank gives 0.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) return 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
    // Checking after each digit keeps the value small and lets 2147483648 pass only so that
    // "-2147483648" can be read.
    if (value > 0x80000000LL) return 0;
  }
  if (negative) value = -value;
  // "2147483648" without a sign ends here as 0, while "-2147483648" gives INT32_MIN.
  if (value > 0x7FFFFFFF) return 0;
  return static_cast<std::int32_t>(value);
}

std::string Text(const TXMLObject* e, std::string_view name) { return TXMLObject::GetChildText(e, name); }

void ReadCondition(const TXMLObject& e, TContentFilterCondition& c) {
  c.LinkAnd = Flag(&e, "AND");
  c.LogicalNot = Flag(&e, "LOGICALNOT");
  // These casts keep the low bits, so 300 read into an 8-bit field becomes 44.
  c.BracketsLeft = static_cast<std::uint16_t>(Number(&e, "BRACKETSLEFT"));
  c.BracketsRight = static_cast<std::uint16_t>(Number(&e, "BRACKETSRIGHT"));
  c.Kind = static_cast<std::uint8_t>(Number(&e, "EXPRESSION"));
  c.Field = static_cast<std::uint8_t>(Number(&e, "HEADERTYPE"));
  c.Operator = static_cast<std::uint8_t>(Number(&e, "CONTAINTYPE"));
  c.Value = ContentFilterCut(Text(&e, "CONTAIN"), kConditionValueLength);
  c.Flags = static_cast<std::uint8_t>(Number(&e, "CASE"));
  c.SecondValue = ContentFilterCut(Text(&e, "DUMMYSTRING"), kConditionValueLength);
  c.SizeSmaller = Flag(&e, "MESSAGESIZESMALLER");
  c.Number = Number(&e, "MESSAGESIZE");
}

void ReadFilter(const TXMLObject& e, TContentFilterItem& f) {
  f.Active = Flag(&e, "ACTIVE");
  f.Title = ContentFilterCut(Text(&e, "TITLE"), kFilterTitleLength);
  f.ID = Number(&e, "ID");
  f.ReadOnly = Flag(&e, "READONLY");
  for (const auto& child : e.Children()) {
    if (child->Name() != "CONDITION") continue;
    // Only CONDITION children become conditions, kept in document order; the action elements are
    // read by name below.
    ReadCondition(*child, f.Conditions.emplace_back());
  }
  TContentFilterActions& a = f.Actions;
  a.Accept = Flag(&e, "ACCEPT");
  a.Reject = Flag(&e, "REJECT");
  a.Delete = Flag(&e, "DELETE");
  a.MarkGenuine = Flag(&e, "MARKGENUINE");
  a.MarkSpam = Flag(&e, "MARKSPAM");
  // A missing STOP reads as 0, so ProcessNext defaults to 1 and the run goes on to the next
  // filter.
  a.ProcessNext = 1 - Flag(&e, "STOP");
  a.Execute = Flag(&e, "EXECUTE");
  a.ExecuteFilter = Text(&e, "EXECUTEFILTER");
  a.ExternalFilterType = static_cast<std::uint8_t>(Number(&e, "EXTERNALFILTERTYPE"));
  a.Forward = Text(&e, "FORWARD");
  a.TarpitSender = Flag(&e, "TARPITSENDER");
  a.FixRFC822 = Flag(&e, "FIXRFC822");
  a.SMTPResponse = Flag(&e, "SMTPRESPONSE");
  a.SMTPMessage = Text(&e, "SMTPMESSAGE");
  a.StripAll = Flag(&e, "STRIPALL");
  // The group's presence alone turns the action on, even when it holds no children.
  if (const TXMLObject* g = e.FindChild("RESPOND")) {
    a.Respond = 1;
    a.RespondFrom = Text(g, "FROM");
    a.RespondSubject = Text(g, "SUBJECT");
    a.RespondIsFile = Flag(g, "TYPE");
    a.RespondText = Text(g, "MSG");
    a.RespondSendType = static_cast<std::uint8_t>(Number(g, "RESPONDSENDTYPE"));
  }
  if (const TXMLObject* g = e.FindChild("SENDMESSAGE")) {
    a.SendMessage = 1;
    a.SendFrom = Text(g, "FROM");
    a.SendTo = Text(g, "TO");
    a.SendSubject = Text(g, "SUBJECT");
    a.SendIsFile = Flag(g, "TYPE");
    a.SendText = Text(g, "MSG");
    a.SendSendType = static_cast<std::uint8_t>(Number(g, "SENDTYPE"));
  }
  if (const TXMLObject* g = e.FindChild("HEADER")) {
    a.EditHeaders = 1;
    a.HeaderActions = Text(g, "VAL");
    // VAL is preferred, and VALUE is read only when VAL is empty; writing uses VAL only.
    if (a.HeaderActions.empty()) a.HeaderActions = Text(g, "VALUE");
  }
  if (const TXMLObject* g = e.FindChild("HEADERFOOTER")) {
    a.HeaderFooter = 1;
    a.HeaderFile = Text(g, "HEADERFILE");
    a.FooterFile = Text(g, "FOOTERFILE");
  }
  if (const TXMLObject* g = e.FindChild("COPYMESSAGE")) {
    a.CopyMessage = 1;
    a.CopyMessageTo = Text(g, "COPYMESSAGETO");
  }
  if (const TXMLObject* g = e.FindChild("APPEND")) {
    a.Append = 1;
    a.AppendText = Text(g, "APPENDTEXT");
    a.AppendFile = Text(g, "APPENDFILE");
    a.AppendRewrite = Flag(g, "APPENDREWRITE");
  }
  if (const TXMLObject* g = e.FindChild("EXTRACT")) {
    a.Extract = 1;
    a.ExtractTo = Text(g, "EXTRACTTO");
    a.ExtractPackage = static_cast<std::uint8_t>(Number(g, "EXTRACTPACKAGE"));
  }
}

// ---- writing ---------------------------------------------------------------

void PutFlag(TXMLObject& e, std::string_view name, std::uint8_t value) {
  // Flags are always written, as 0 or 1.
  e.AddChild(name, value ? "1" : "0");
}
void PutNumber(TXMLObject& e, std::string_view name, std::int64_t value) {
  // Zero is left out; Number reads a missing element back as 0, so the round trip holds.
  if (value != 0) e.AddChild(name, std::to_string(value));
}
void PutText(TXMLObject& e, std::string_view name, std::string_view text) { e.AddChildIfText(name, text); }

void WriteCondition(TXMLObject& e, const TContentFilterCondition& c) {
  PutFlag(e, "AND", c.LinkAnd);
  PutFlag(e, "LOGICALNOT", c.LogicalNot);
  PutNumber(e, "BRACKETSLEFT", c.BracketsLeft);
  PutNumber(e, "BRACKETSRIGHT", c.BracketsRight);
  PutNumber(e, "EXPRESSION", c.Kind);
  PutNumber(e, "HEADERTYPE", c.Field);
  PutNumber(e, "CONTAINTYPE", c.Operator);
  PutText(e, "CONTAIN", ContentFilterCut(c.Value, kConditionValueLength));
  PutNumber(e, "CASE", c.Flags);
  PutText(e, "DUMMYSTRING", ContentFilterCut(c.SecondValue, kConditionValueLength));
  PutFlag(e, "MESSAGESIZESMALLER", c.SizeSmaller);
  PutNumber(e, "MESSAGESIZE", c.Number);
}

void WriteFilter(TXMLObject& e, const TContentFilterItem& f) {
  PutFlag(e, "ACTIVE", f.Active);
  PutText(e, "TITLE", ContentFilterCut(f.Title, kFilterTitleLength));
  PutNumber(e, "ID", f.ID);
  PutFlag(e, "READONLY", f.ReadOnly);
  // Conditions are written in list order and each gets its own CONDITION element, matching the
  // order ReadFilter rebuilds.
  for (const TContentFilterCondition& c : f.Conditions) WriteCondition(*e.AddChild("CONDITION"), c);
  const TContentFilterActions& a = f.Actions;
  PutFlag(e, "ACCEPT", a.Accept);
  PutFlag(e, "REJECT", a.Reject);
  PutFlag(e, "DELETE", a.Delete);
  PutFlag(e, "MARKGENUINE", a.MarkGenuine);
  PutFlag(e, "MARKSPAM", a.MarkSpam);
  // The stored flag is the inverse of ProcessNext, mirroring ReadFilter.
  PutFlag(e, "STOP", a.ProcessNext ? 0 : 1);
  PutFlag(e, "EXECUTE", a.Execute);
  PutText(e, "EXECUTEFILTER", a.ExecuteFilter);
  PutNumber(e, "EXTERNALFILTERTYPE", a.ExternalFilterType);
  PutText(e, "FORWARD", a.Forward);
  PutFlag(e, "TARPITSENDER", a.TarpitSender);
  PutFlag(e, "FIXRFC822", a.FixRFC822);
  PutFlag(e, "SMTPRESPONSE", a.SMTPResponse);
  PutText(e, "SMTPMESSAGE", a.SMTPMessage);
  PutFlag(e, "STRIPALL", a.StripAll);
  if (a.Respond) {
    TXMLObject& g = *e.AddChild("RESPOND");
    PutText(g, "FROM", a.RespondFrom);
    PutText(g, "SUBJECT", a.RespondSubject);
    PutFlag(g, "TYPE", a.RespondIsFile);
    PutText(g, "MSG", a.RespondText);
    PutNumber(g, "RESPONDSENDTYPE", a.RespondSendType);
  }
  if (a.SendMessage) {
    TXMLObject& g = *e.AddChild("SENDMESSAGE");
    PutText(g, "FROM", a.SendFrom);
    PutText(g, "TO", a.SendTo);
    PutText(g, "SUBJECT", a.SendSubject);
    PutFlag(g, "TYPE", a.SendIsFile);
    PutText(g, "MSG", a.SendText);
    PutNumber(g, "SENDTYPE", a.SendSendType);
  }
  // Only VAL is written for header actions, even when they were read from VALUE.
  if (a.EditHeaders) PutText(*e.AddChild("HEADER"), "VAL", a.HeaderActions);
  if (a.HeaderFooter) {
    TXMLObject& g = *e.AddChild("HEADERFOOTER");
    PutText(g, "HEADERFILE", a.HeaderFile);
    PutText(g, "FOOTERFILE", a.FooterFile);
  }
  if (a.CopyMessage) PutText(*e.AddChild("COPYMESSAGE"), "COPYMESSAGETO", a.CopyMessageTo);
  if (a.Append) {
    TXMLObject& g = *e.AddChild("APPEND");
    PutText(g, "APPENDTEXT", a.AppendText);
    PutText(g, "APPENDFILE", a.AppendFile);
    PutFlag(g, "APPENDREWRITE", a.AppendRewrite);
  }
  if (a.Extract) {
    TXMLObject& g = *e.AddChild("EXTRACT");
    PutText(g, "EXTRACTTO", a.ExtractTo);
    PutNumber(g, "EXTRACTPACKAGE", a.ExtractPackage);
  }
}

std::mutex gLoadedMutex;
std::shared_ptr<const TContentFilters>& LoadedSlot() {
  // The slot starts as an empty list, so callers never get a null pointer; every access holds
  // gLoadedMutex.
  static std::shared_ptr<const TContentFilters> slot = std::make_shared<const TContentFilters>();
  return slot;
}
// Until the table is set, it follows content.xml of the config folder: the
// file it was last read from and that file's stamp then (under the mutex).
bool gFollowingFile = true;
std::string gFollowedName;
TFileStamp gFollowedStamp;

}  // namespace

// The seven negated operators give true; every other value, including unknown ones, gives false.
bool IsNegativeOperator(std::uint8_t op) {
  switch (op) {
    case coIsNot:
    case coNotContains:
    case coNotStartsWith:
    case coNotEndsWith:
    case coIsNoneOf:
    case coNotRegex:
    case coNotInGroup:
      return true;
    default:
      return false;
  }
}

bool ReadContentFiltersText(const std::string& text, TContentFilters& filters) {
  // Each root child is read as a filter whatever its name, and an empty root counts as a failure
  // like a missing one.
  filters.clear();
  TXMLObject document;
  document.LoadFromString(text);
  const TXMLObject* root = document.FindChild(kRoot);
  if (!root) return false;
  for (const auto& child : root->Children()) ReadFilter(*child, filters.emplace_back());
  return !filters.empty();
}

std::string ContentFiltersText(const TContentFilters& filters) {
  TXMLObject document;
  TXMLObject* root = document.AddChild(kRoot);
  for (const TContentFilterItem& f : filters) WriteFilter(*root->AddChild("FILTER"), f);
  return document.SaveToString(true, false);
}

bool LoadContentFilters(const std::string& fileName, TContentFilters& filters) {
  filters.clear();
  const std::string text = LoadFileToString(fileName);
  // An empty or unreadable file leaves filters empty and returns false.
  if (text.empty()) return false;
  return ReadContentFiltersText(text, filters);
}

bool SaveContentFilters(const std::string& fileName, const TContentFilters& filters) {
  const std::string text = ContentFiltersText(filters);
  // An empty serialization is not written, and the file stays as it was.
  if (text.empty()) return false;
  return SaveStringToFile(text, fileName);
}

// Resets every field to its default by assigning a fresh item.
void ClearContentFilterItem(TContentFilterItem& item) { item = TContentFilterItem{}; }

void ClearContentFilters(TContentFilters& filters) { filters.clear(); }

std::shared_ptr<const TContentFilters> LoadedContentFilters() {
  std::lock_guard lock(gLoadedMutex);
  if (gFollowingFile) {
    // The file is read under the mutex, so threads that meet a change at the
    // same moment read it once; the others wait for that snapshot.
    const std::string folder = ConfigFolder();
    // With no config folder the name and stamp stay empty and match the state after
    // FollowContentFiltersFile, so nothing is loaded and the empty snapshot stays.
    const std::string name = folder.empty() ? std::string() : folder + "content.xml";
    const TFileStamp stamp = name.empty() ? TFileStamp{} : FileStampOf(name);
    if (name != gFollowedName || !(stamp == gFollowedStamp)) {
      TContentFilters filters;
      // A missing file gives an empty snapshot, as does a file that fails to parse, because
      // LoadContentFilters clears the list first.
      if (stamp.Exists) LoadContentFilters(name, filters);
      // Snapshots already handed out stay valid until their holders release them; only later
      // callers see the new one.
      LoadedSlot() = std::make_shared<const TContentFilters>(std::move(filters));
      gFollowedName = name;
      gFollowedStamp = stamp;
    }
  }
  return LoadedSlot();
}

void SetLoadedContentFilters(TContentFilters filters) {
  // The snapshot is built before the lock is taken, so the lock covers only the swap.
  auto snapshot = std::make_shared<const TContentFilters>(std::move(filters));
  std::lock_guard lock(gLoadedMutex);
  LoadedSlot() = std::move(snapshot);
  gFollowingFile = false;
}

void FollowContentFiltersFile() {
  std::lock_guard lock(gLoadedMutex);
  gFollowingFile = true;
  // Clearing the name and stamp makes the next LoadedContentFilters read the file again when a
  // config folder exists.
  gFollowedName.clear();
  gFollowedStamp = TFileStamp{};
  LoadedSlot() = std::make_shared<const TContentFilters>();
}

bool ReloadContentFilters(const std::string& fileName) {
  TContentFilters filters;
  const bool result = LoadContentFilters(fileName, filters);
  // The list is pinned even when loading failed, so a failed reload leaves an empty filter set and
  // following stopped; the return value reports only the load.
  SetLoadedContentFilters(std::move(filters));
  return result;
}
