#include "contentfilter/ContentScan.h"

#include <array>
#include <cstdint>

#include "antispam/SpamSettingsUnit.h"
#include "contentfilter/FilterConditions.h"
#include "foundation/LiteralSet.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MimeUnit.h"
#include "foundation/mime/MimeWeb.h"
#include "message/SMTPConnection.h"

namespace {

constexpr std::size_t kKeyValueStart = 8;
constexpr std::size_t kEncodedLineLimit = 255;

int ModeOfField(std::uint8_t field) {
  switch (field) {
    case cfAttachmentName:
    case cfHasAttachment:
    case cfStripAttachment:
    case cfRenameAttachment:
      return smAttachmentName;
    case cfWholeMessage: return smWholeMessage;
    case cfBody: return smBody;
    default: return -1;
  }
}

// One key of the list: where its hit byte is and what it holds.
struct TKeyView {
  std::size_t HitAt;
  std::uint8_t Field;
  std::uint8_t Operator;
  std::uint8_t Flags;
  std::string Value;
  // Fields 6, 8 and 13 without variables in the value are compared here on
  // a text prepared once for all keys (the value prepared once per pass);
  // the others go through MatchFieldCondition.
  bool Direct = false;
  std::string PreparedValue;
};

bool LowersText(std::uint8_t op, std::uint8_t flags) {
  return !(flags & kConditionCaseSensitive) && op != coRegex && op != coNotRegex;
}

// The keys of a list; a malformed tail (a list the rule language built by
// hand, cut short) is ignored.
std::vector<TKeyView> ParseKeys(const std::string& keys) {
  std::vector<TKeyView> views;
  std::size_t at = 0;
  while (at + kKeyValueStart <= keys.size()) {
    const std::size_t end = keys.find(kSearchKeyEnd, at + kKeyValueStart);
    if (end == std::string::npos) break;
    TKeyView& v = views.emplace_back();
    v.HitAt = at;
    v.Field = static_cast<std::uint8_t>(keys[at + 2]);
    v.Operator = static_cast<std::uint8_t>(keys[at + 4]);
    v.Flags = static_cast<std::uint8_t>(keys[at + 6]);
    v.Value = keys.substr(at + kKeyValueStart, end - at - kKeyValueStart);
    v.Direct = (v.Field == cfBody || v.Field == cfAttachmentName || v.Field == cfWholeMessage) &&
               v.Value.find("%%") == std::string::npos;
    if (v.Direct) v.PreparedValue = LowersText(v.Operator, v.Flags) ? LowerCase(v.Value) : v.Value;
    at = end + 1;
  }
  return views;
}

// Operators that can be true only where the value occurs in the text
// (whole-word or not), so a value that does not occur settles them.
bool NeedsOccurrence(std::uint8_t op) {
  switch (op) {
    case coIs:
    case coIsNot:
    case coStartsWith:
    case coNotStartsWith:
    case coEndsWith:
    case coNotEndsWith:
    case coContains:
    case coNotContains:
      return true;
    default:
      return false;
  }
}

// The values of the direct keys found in one pass over a text, instead of
// one search per key: a key whose value does not occur in the text has its
// answer without a comparison, and only keys whose value occurs are
// compared in full. One automaton per text form the keys want (tags
// stripped or not, letters folded or not).
class TKeyPrefilter {
 public:
  explicit TKeyPrefilter(const std::vector<TKeyView>& keys)
      : sets_{TLiteralSet(false), TLiteralSet(true), TLiteralSet(false), TLiteralSet(true)},
        group_(keys.size(), -1),
        seen_(keys.size(), 0),
        lastStart_(keys.size(), -1) {
    // The automaton has a state per pattern byte and a row of transitions
    // per state; past the budget the keys are compared one by one.
    constexpr std::size_t kPatternBudget = 16384;
    std::array<std::size_t, 4> bytes{};
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const TKeyView& key = keys[i];
      if (!key.Direct || key.PreparedValue.empty() || !NeedsOccurrence(key.Operator)) continue;
      const int group = ((key.Flags & kConditionStripHTML) ? 2 : 0) + (LowersText(key.Operator, key.Flags) ? 1 : 0);
      std::size_t& used = bytes[std::size_t(group)];
      if (used + key.PreparedValue.size() > kPatternBudget) continue;
      used += key.PreparedValue.size();
      group_[i] = group;
      sets_[std::size_t(group)].Add(key.PreparedValue, i);
    }
    for (TLiteralSet& set : sets_)
      if (!set.Empty()) set.Build();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const int mode = ModeOfField(keys[i].Field);
      if (mode >= 0 && group_[i] < 0) uncovered_[std::size_t(mode)] = true;
    }
  }

  // Every key of the mode is looked for by the scans.
  bool Covers(int mode) const { return mode >= 0 && !uncovered_[std::size_t(mode)]; }

  // False when no value occurred in the last scan (true may be wrong the
  // other way): then every key it looked for is absent.
  bool AnyPresent() const { return anySeen_ == stamp_ || (anyStreamed_ && maxStart_ >= windowStart_); }

  // Scans the text for the values; `stripped` gives the text without its
  // tags (for keys that strip them from HTML).
  template <class Stripped>
  void Scan(std::string_view text, bool isHtml, Stripped&& stripped) {
    ++stamp_;
    streamed_.fill(false);
    anyStreamed_ = false;
    for (std::size_t g = 0; g < sets_.size(); ++g) {
      if (sets_[g].Empty()) continue;
      const std::string_view form = (g & 2) && isHtml ? std::string_view(stripped()) : text;
      sets_[g].Scan(form, [this](std::size_t id) { seen_[id] = anySeen_ = stamp_; });
    }
  }

  // The same answers as Scan of previous + current, where a body line is
  // matched together with the line before it. With `continues` (the
  // previous line was the last one scanned this way), the automata go on
  // from where that line left them and read only the new line: a value
  // occurs in the pair when its latest occurrence so far starts within
  // `previous`. `stripped` gives the pair without its tags, which cannot be
  // carried over: those keys scan the pair afresh.
  template <class Stripped>
  void ScanCarried(std::string_view previous, std::string_view current, bool continues, bool isHtml,
                   Stripped&& stripped) {
    ++stamp_;
    // Where the pair starts in the bytes read so far; a fresh pair starts
    // after a gap, so that no occurrence spans it.
    if (!continues) position_ += 1 + previous.size();
    windowStart_ = std::int64_t(position_ - previous.size());
    anyStreamed_ = false;
    for (std::size_t g = 0; g < sets_.size(); ++g) {
      streamed_[g] = false;
      if (sets_[g].Empty()) continue;
      if ((g & 2) && isHtml) {
        carried_[g] = false;
        sets_[g].Scan(stripped(), [this](std::size_t id) { seen_[id] = anySeen_ = stamp_; });
        continue;
      }
      std::uint64_t base = 0;
      const auto found = [&](std::size_t id, std::size_t end, std::size_t length) {
        const std::int64_t start = std::int64_t(base + end) - std::int64_t(length);
        if (start > lastStart_[id]) lastStart_[id] = start;
        if (start > maxStart_) maxStart_ = start;
      };
      if (!continues || !carried_[g]) {
        base = std::uint64_t(windowStart_);
        states_[g] = sets_[g].ScanFrom(0, previous, found);
      }
      base = position_;
      states_[g] = sets_[g].ScanFrom(states_[g], current, found);
      carried_[g] = true;
      streamed_[g] = true;
      anyStreamed_ = true;
    }
    position_ += current.size();
  }

  // Key i's value was looked for in the last scan, and did not occur.
  bool Absent(std::size_t i) const {
    if (group_[i] < 0) return false;
    if (streamed_[std::size_t(group_[i])]) return lastStart_[i] < windowStart_;
    return seen_[i] != stamp_;
  }

 private:
  std::array<TLiteralSet, 4> sets_;
  std::vector<int> group_;            // -1: not prefiltered
  std::vector<std::uint64_t> seen_;   // the stamp of the last scan the value occurred in
  std::uint64_t stamp_ = 0;
  // The carried scans: the bytes read so far (a gap counts one), where each
  // automaton stands, and per key the start of its latest occurrence.
  std::uint64_t position_ = 0;
  std::array<std::size_t, 4> states_{};
  std::array<bool, 4> carried_{};     // states_ stands at the end of the last line scanned
  std::array<bool, 4> streamed_{};    // the last scan carried this group's automaton
  std::int64_t windowStart_ = 0;
  std::vector<std::int64_t> lastStart_;
  // For AnyPresent: the stamp of the last scan that found any value, the
  // latest start of any carried occurrence, and whether the last scan
  // carried any automaton.
  std::uint64_t anySeen_ = 0;
  std::int64_t maxStart_ = -1;
  bool anyStreamed_ = false;
  std::array<bool, 3> uncovered_{};   // per mode: a key the scans do not look for
};

void CollectCondition(const TContentFilterCondition& c, TContentFilterRecord& state) {
  if (c.Kind != ckField || !IsContentField(c.Field)) return;
  state.SearchKeys += MakeSearchKey(c.Field, c.Operator, c.Value, c.Flags);
  switch (ModeOfField(c.Field)) {
    case smAttachmentName: state.ScanAttachmentNames = 1; break;
    case smBody: state.ScanBody = 1; break;
    case smWholeMessage: state.ScanWholeMessage = 1; break;
    default: state.CollectWords = 1; break;
  }
}

// The attachment's file name as a mail reader shows it (PartFileName:
// every form of the name decoded), so that an encoded name cannot slip past
// a condition on the name.
std::string AttachmentFileName(const TPartHeader& part) {
  const std::string name = PartFileName(part);
  return std::string(std::string_view(name).substr(0, Utf8CutLength(name, kConditionValueLength)));
}

// MatchSearchKeys over keys parsed once (the walk keeps them for the whole
// pass; the hit bytes stay in the record's list). With a prefilter, the
// direct keys are answered from one scan of the text, and a direct key
// whose hit byte cannot move any more is not compared again.
void MatchKeys(TSMTPConnection& connection, const std::vector<TKeyView>& keys, std::string_view text, int mode,
               bool deferredPass, bool isHtml, TContentFilterRecord& state, std::vector<std::string>* deferredNames,
               TKeyPrefilter* prefilter = nullptr, bool prescanned = false) {
  // Where the prefilter looks for every key of the mode and found none of
  // their values, no hit byte can move: positive keys stay, negative ones
  // keep their 1. Most lines of a body end here.
  const bool skippable = prefilter && mode != smAttachmentName && prefilter->Covers(mode);
  if (skippable && prescanned && !prefilter->AnyPresent()) return;
  // The text in the four forms the keys may want, each made on first use.
  std::string forms[4];
  bool made[4] = {};
  std::string scanned;
  bool scannedMade = false;
  auto form = [&](bool strip, bool lower) -> const std::string& {
    const int i = (strip ? 2 : 0) + (lower ? 1 : 0);
    if (!made[i]) {
      std::string t = strip && text.find('<') != std::string_view::npos ? StripHTMLTags(text) : std::string(text);
      forms[i] = lower ? LowerCase(t) : std::move(t);
      made[i] = true;
    }
    return forms[i];
  };
  bool prefiltered = prescanned;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const TKeyView& key = keys[i];
    std::uint8_t flags = key.Flags;
    if (!isHtml) flags &= static_cast<std::uint8_t>(~kConditionStripHTML);
    if (!deferredPass && mode == smAttachmentName &&
        (key.Field == cfStripAttachment || key.Field == cfRenameAttachment)) {
      if (deferredNames) deferredNames->push_back(Trim(text));
      continue;
    }
    if (ModeOfField(key.Field) != mode) continue;
    char& hit = state.SearchKeys[key.HitAt];
    const bool negative = IsNegativeOperator(key.Operator);
    std::uint8_t r;
    if (key.Direct) {
      if (prefilter && hit == (negative ? 0 : 1)) continue;  // settled
      if (prefilter && !prefiltered) {
        prefilter->Scan(text, isHtml, [&]() -> const std::string& { return form(true, false); });
        prefiltered = true;
        if (skippable && !prefilter->AnyPresent()) return;
      }
      if (prefilter && prefilter->Absent(i)) {
        r = negative ? 1 : 0;
      } else {
        r = CompareConditionText(key.Operator,
                                 form(flags & kConditionStripHTML, LowersText(key.Operator, flags)),
                                 key.PreparedValue, flags);
      }
    } else {
      if (!scannedMade) scanned.assign(text), scannedMade = true;
      r = MatchFieldCondition(connection, key.Field, key.Operator, flags, scanned, key.Value, state.NoIncludes != 0);
    }
    if (negative) {
      if (r == 0) hit = 0;
    } else if (r == 1) {
      hit = 1;
    }
  }
}

// The walk over one message file: the state of the part being read and the
// carries between its lines.
class TContentWalk {
 public:
  TContentWalk(TSMTPConnection& connection, TContentFilterRecord& state)
      : connection_(connection), state_(state), keys_(ParseKeys(state.SearchKeys)), prefilter_(keys_) {
    const auto settings = SpamSettings();
    skipCharsets_ = settings ? LowerCase(settings->SkipIndexingForCharsets) : std::string();
  }

  int Words() const { return wordCount_; }
  int& WordCounter() { return wordCount_; }
  std::vector<std::string>& DeferredNames() { return deferred_; }

  void Run(TMessageReader& reader) {
    bool first = true;
    std::string line;
    std::size_t parts = 0;
    for (;;) {
      if (!first) {
        if (!reader.ReadLine(line)) break;
      }
      const bool startsPart = first || (!reader.ContinuesLine() && MatchesBoundary(line));
      if (startsPart) {
        if (++parts > MimeMaxParts) break;
        StartPart(reader, line, first);
        first = false;
        continue;
      }
      if (state_.ScanAttachmentNames || state_.ScanBody || state_.ScanWholeMessage || state_.CollectWords)
        BodyLine(reader, line);
    }
  }

 private:
  // The boundary the line begins with selects the multipart it belongs to;
  // the deeper ones end there.
  bool MatchesBoundary(const std::string& line) {
    for (std::size_t i = boundaries_.size(); i-- > 0;) {
      if (line.compare(0, boundaries_[i].size(), boundaries_[i]) == 0) {
        boundaries_.resize(i + 1);
        return true;
      }
    }
    return false;
  }

  // False when the line closed its multipart.
  bool StartPart(TMessageReader& reader, const std::string& line, bool first) {
    inAttachment_ = false;
    decoding_ = false;
    previous_.clear();
    lineCarried_ = false;
    partialWord_.clear();
    if (!first && line == boundaries_.back() + "--") {
      boundaries_.pop_back();
      return false;
    }
    TPartHeader part;
    ReadPartHeader(reader, {}, part);
    part.Name = AttachmentFileName(part);
    CheckHeader(part);
    if (part.ContentType == "message/rfc822") {
      TPartHeader inner;
      ReadPartHeader(reader, {}, inner);
      CheckHeader(inner);
      inner.Name = part.Name.empty() ? AttachmentFileName(inner) : part.Name;
      part = std::move(inner);
    }
    charset_ = part.Charset;
    isHtml_ = part.ContentType == "text/html";
    const std::string major = part.ContentType.substr(0, part.ContentType.find('/'));
    isText_ = major == "text" || part.ContentType.empty();
    if (part.Name.empty()) {
      if (isHtml_) ++state_.HtmlPartCount;
      if (part.ContentType == "text/plain" || part.ContentType.empty()) ++state_.TextPartCount;
    }
    if (!part.Boundary.empty()) {
      // Deeper than the limit: the content counts as a part without text.
      if (boundaries_.size() < MimeMaxDepth) boundaries_.push_back("--" + part.Boundary);
      return true;
    }
    const std::string encoding = LowerCase(part.Encoding);
    if (encoding == "base64") code_ = tcBase64;
    else if (encoding == "x-uuencode" || encoding == "uuencode") code_ = tcUUEncode;
    else if (encoding == "quoted-printable") code_ = tcQuotedPrintable;
    else code_ = tcAsIs;
    if (!part.Name.empty()) {
      if (state_.ScanAttachmentNames) Match(part.Name, smAttachmentName, false);
      inAttachment_ = true;
    }
    decoding_ = true;
    return true;
  }

  void CheckHeader(const TPartHeader& part) {
    if (state_.ScanWholeMessage) Match(part.Header, smWholeMessage, false);
    if (state_.CollectWords && state_.WordList && !skipCharsets_.empty() && !part.Charset.empty()) {
      if ((";" + skipCharsets_ + ";").find(";" + LowerCase(part.Charset) + ";") != std::string::npos)
        state_.WordList->SetLinksOnly();
    }
  }

  void BodyLine(TMessageReader& reader, const std::string& line) {
    if (!decoding_) return;
    const std::string* text = &line;
    const std::string* wordText = &line;
    bool prescanned = false;
    if (code_ != tcAsIs) {
      std::string_view encoded(line);
      encoded = encoded.substr(0, kEncodedLineLimit);
      DecodeTransferLineTo(code_, encoded, decoded_);
      if (state_.CollectWords && state_.WordList) {
        wordText_.assign(partialWord_).append(decoded_);
        state_.WordList->SplitLastWord(wordText_, partialWord_);
      }
      wordText = &wordText_;
      text_.assign(previous_).append(decoded_);
      text = &text_;
      // The pair of lines is scanned once for both modes, and only the new
      // line's bytes are read where the previous line was scanned.
      if (state_.ScanWholeMessage || (state_.ScanBody && !inAttachment_)) {
        prefilter_.ScanCarried(previous_, decoded_, lineCarried_, isHtml_, [this]() -> const std::string& {
          stripped_ = text_.find('<') != std::string::npos ? StripHTMLTags(text_) : text_;
          return stripped_;
        });
        prescanned = true;
      }
      lineCarried_ = prescanned;
      previous_.swap(decoded_);
    }
    MatchText(*text, *wordText, isHtml_, prescanned);
    std::string name;
    if (state_.ScanAttachmentNames && ParseUUBegin(*text, name)) {
      lineCarried_ = false;
      Match(name, smAttachmentName, false);
      std::string encodedLine;
      while (reader.ReadLine(encodedLine) && !encodedLine.empty()) {
        // A block cut short by the next part's boundary ends there.
        if (!reader.ContinuesLine() && MatchesBoundary(encodedLine)) {
          StartPart(reader, encodedLine, false);
          return;
        }
        const std::string decoded = DecodeTransferLine(tcUUEncode, encodedLine);
        MatchText(decoded, decoded, false);
      }
    }
  }

  // With `prescanned`, the prefilter has scanned this text already.
  void MatchText(const std::string& text, const std::string& wordText, bool html, bool prescanned = false) {
    if (state_.ScanWholeMessage) Match(text, smWholeMessage, html, prescanned);
    if (state_.ScanBody && !inAttachment_) Match(text, smBody, html, prescanned);
    if (state_.CollectWords && !inAttachment_ && isText_)
      AddScanWords(wordText, html, !charset_.empty(), state_, wordCount_);
  }

  void Match(std::string_view text, int mode, bool html, bool prescanned = false) {
    MatchKeys(connection_, keys_, text, mode, false, html, state_, &deferred_, &prefilter_, prescanned);
  }

  TSMTPConnection& connection_;
  TContentFilterRecord& state_;
  std::vector<TKeyView> keys_;
  TKeyPrefilter prefilter_;  // after keys_, which it is made from
  std::string skipCharsets_;
  std::vector<std::string> boundaries_;
  std::vector<std::string> deferred_;
  std::string previous_;
  bool lineCarried_ = false;  // the prefilter's carried scan ended with previous_
  std::string decoded_, text_, wordText_, stripped_;  // kept to save an allocation per line
  std::string partialWord_;
  std::string charset_;
  int code_ = tcAsIs;
  bool decoding_ = false;
  bool inAttachment_ = false;
  bool isHtml_ = false;
  bool isText_ = false;
  int wordCount_ = 0;
};

}  // namespace

bool IsContentField(std::uint8_t field) {
  switch (field) {
    case cfBody:
    case cfAttachmentName:
    case cfWholeMessage:
    case cfHasAttachment:
    case cfStripAttachment:
    case cfRenameAttachment:
    case cfCollectWords:
      return true;
    default:
      return false;
  }
}

std::string MakeSearchKey(std::uint8_t field, std::uint8_t op, std::string_view value, std::uint8_t flags) {
  if (!IsContentField(field)) return {};
  std::string key;
  key += IsNegativeOperator(op) ? '\x01' : '\x00';
  key += ';';
  key += static_cast<char>(field);
  key += ';';
  key += static_cast<char>(op);
  key += ';';
  key += static_cast<char>(flags);
  key += ';';
  const std::string_view cut = value.substr(0, Utf8CutLength(value, kConditionValueLength));
  for (char c : cut)
    if (c != kSearchKeyEnd) key += c;
  key += kSearchKeyEnd;
  return key;
}

void CollectSearchKeys(const TContentFilterConditions& conditions, TContentFilterRecord& state) {
  for (const TContentFilterCondition& c : conditions) CollectCondition(c, state);
}

void CollectAllSearchKeys(TContentFilterRecord& state) {
  const auto filters = LoadedContentFilters();
  for (const TContentFilterItem& f : *filters)
    if (f.Active) CollectSearchKeys(f.Conditions, state);
}

int FindSearchKeyHit(const TContentFilterRecord& state, std::uint8_t field, std::uint8_t op, std::string_view value,
                     std::uint8_t flags) {
  const std::string key = MakeSearchKey(field, op, value, flags);
  if (key.empty()) return -1;
  const std::string_view wanted = std::string_view(key).substr(1);
  // Compared in place: a rule file asks once for each of its hundreds of
  // content rules, and the list holds all of them.
  const std::string_view keys = state.SearchKeys;
  std::size_t at = 0;
  while (at + kKeyValueStart <= keys.size()) {
    const std::size_t end = keys.find(kSearchKeyEnd, at + kKeyValueStart);
    if (end == std::string_view::npos) break;
    if (keys.substr(at + 1, end - at) == wanted) return keys[at] == 1 ? 1 : 0;
    at = end + 1;
  }
  return -1;
}

void MatchSearchKeys(TSMTPConnection& connection, std::string_view text, int mode, bool deferredPass, bool isHtml,
                     TContentFilterRecord& state, std::vector<std::string>* deferredNames) {
  MatchKeys(connection, ParseKeys(state.SearchKeys), text, mode, deferredPass, isHtml, state, deferredNames);
}

void AddScanWords(std::string_view text, bool isHtml, bool partHasCharset, TContentFilterRecord& state,
                  int& wordCount) {
  if (!state.WordList || wordCount > kScanWordLimit) return;
  std::string words(text);
  if (isHtml && words.find('<') != std::string::npos) words = StripHTMLTags(words, true);
  wordCount += state.WordList->AddWords(words);
  const auto settings = SpamSettings();
  if (settings && settings->MissingCharset && state.WordList->SeenEightBit() && !partHasCharset)
    state.WordList->SetMissingCharset();
}

void EnsureContentScan(TSMTPConnection& connection, TContentFilterRecord& state) {
  if (state.ScanDone) return;
  state.ScanDone = 1;
  if (!state.KeysReady) {
    state.SearchKeys.clear();
    if (state.AllFilters) CollectAllSearchKeys(state);
    else if (state.ScanConditions) CollectSearchKeys(*state.ScanConditions, state);
  }
  if (state.SearchKeys.empty() && !state.CollectWords) return;

  TContentWalk walk(connection, state);
  if (state.CollectWords) {
    if (!state.WordList) state.WordList = MakeScanWordList();
    if (state.WordList) {
      for (const std::string& name : state.WordList->HeaderNames()) {
        const std::string value = DecodeEncodedWords(GetHeaderValue(connection.MessageFile, name));
        AddScanWords(value, false, true, state, walk.WordCounter());
      }
    }
  }
  const int headerWords = walk.Words();
  {
    TMessageReader reader(connection.MessageFile);
    if (reader.IsOpen()) walk.Run(reader);
  }
  state.BodyHasWords = walk.Words() > headerWords ? 1 : 0;
  // The file is closed: strips and renames may rewrite it now.
  const std::vector<std::string> names = std::move(walk.DeferredNames());
  for (const std::string& name : names) MatchSearchKeys(connection, name, smAttachmentName, true, false, state);
}
