/*
 * Reads and writes the IM services file and keeps the process-wide service and room lists.
 * ParseIMServices walks the text line by line, collecting keys into a TBlock through ApplyKey
 * until EndBlock turns it into a TServiceNode, which SetServiceJID and FinishNode complete.
 * IMServicesFileText writes the same keys back. LoadIMServices replaces the shared list under
 * global lock 0 and, unless told not to, makes rooms and loads modules for each service as it is
 * added. CreateRoom works only once CreateIMServiceLists has made the room list, and each room
 * copies its service.
 */
#include "store/services/IMServices.h"

#include <algorithm>
#include <memory>

#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/LogUnit.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "store/services/IMJid.h"
#include "store/services/IMModules.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerPaths.h"

namespace {

constexpr std::size_t kFieldCapacity = 255;

// Cuts at a UTF-8 boundary, so a multi-byte character reaching past byte 255 is dropped whole
// rather than split.
std::string Field(std::string_view text) { return std::string(text.substr(0, Utf8CutLength(text, kFieldCapacity))); }

struct TIMState {
  std::vector<TServiceNode> services;
  // Null until CreateIMServiceLists makes it, and again after FreeIMServiceLists.
  std::unique_ptr<TObjectCollection<TRoomObject>> rooms;
};

// Never destroyed: a module may call back while static objects go at exit.
TIMState& IMServicesState() {
  static auto* state = new TIMState;
  return *state;
}

// The parse state of one service block.
struct TBlock {
  std::string jid;
  // Keys are collected before the JID is known; the JID is applied only in EndBlock.
  TServiceNode node;
};

}  // namespace

void SetServiceJID(TServiceNode& node, const std::string& jid) {
  // Set first, so a JID without "@" becomes the domain as it stands.
  node.Domain = Field(jid);
  node.LocalPart.clear();
  if (jid.find('@') == std::string::npos) return;
  std::string local;
  std::string domain;
  // With "@" present, both parts come from SplitAddress and each is cut to the field limit
  // separately.
  SplitAddress(jid, local, domain);
  node.LocalPart = Field(local);
  node.Domain = Field(domain);
}

namespace {

void FinishNode(TServiceNode& node) {
  std::string text = node.NamespaceText;
  // A trailing ";" from the last "ns" line is dropped before splitting. "a;b;" gives NamespaceText
  // "a;b" and Namespaces "a" and "b".
  if (!text.empty() && text.back() == ';') text.pop_back();
  node.NamespaceText = Field(text);
  node.Namespaces.clear();
  std::size_t start = 0;
  // Each part ends at the next ";" or at the end of the text, and parts left empty by ";;" are
  // skipped. The split uses the whole text, so a namespace beyond NamespaceText's 255 bytes still
  // gets its own entry.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(';', start), text.size());
    if (end > start) node.Namespaces.push_back(Field(std::string_view(text).substr(start, end - start)));
    start = end + 1;
  }
}

void ApplyKey(TServiceNode& node, const std::string& key, const std::string& value) {
  if (key == "type") {
    node.Type = Field(LowerCase(value));
    // A private type also sets browse. A later "browse" line in the same block overrides it again.
    if (node.Type == "private") node.Browse = "private";
  } else if (key == "access") {
    node.Access = Field(value);
  } else if (key == "browse") {
    node.Browse = Field(LowerCase(value));
  } else if (key == "formdata") {
    node.FormData = Field(value);
  } else if (key == "history") {
    // Each new line moves the previous History into EarlierHistory. Past kIMServicesMaxHistory
    // entries, the previous one is dropped instead.
    if (!node.History.empty() && node.EarlierHistory.size() < kIMServicesMaxHistory)
      node.EarlierHistory.push_back(node.History);
    node.History = Field(value);
    const std::string first = GetToken(value, 0, ';');
    // "room1;30;1" adds {room1, 30, 1}. A line starting with ";" updates History but adds no
    // entry.
    if (!first.empty())
      node.HistoryList.push_back({Field(first), Field(GetToken(value, 1, ';')), GetToken(value, 2, ';') == "1"});
  } else if (key == "category") {
    node.Category = Field(LowerCase(value));
  } else if (key == "module") {
    node.Module = Field(value);
  } else if (key == "ns") {
    // Kept whole until the service ends: cut there, not per line.
    if (node.NamespaceText.size() < 64 * 1024) node.NamespaceText += value + ";";
  } else if (key == "name") {
    node.Name = Field(value);
  }
}

// Ends the block: adds its service when it has a JID; a block without one
// keeps its keys for the next.
void EndBlock(TBlock& block, std::vector<TServiceNode>& out) {
  if (block.jid.empty()) return;
  // Past kIMServicesMaxCount the service is dropped. The block is still reset, so its keys do not
  // carry into the next service.
  if (out.size() < kIMServicesMaxCount) {
    TServiceNode node = std::move(block.node);
    SetServiceJID(node, block.jid);
    FinishNode(node);
    out.push_back(std::move(node));
  }
  block = TBlock{};
}

// The access file of a service: relative names stay in the config folder.
std::string ReadAccessFile(const std::string& name) {
  if (name.empty()) return {};
  std::string path;
  // Absolute names are used as written. Relative ones resolve in the config folder, where an empty
  // result means no file.
  if (IsAbsolutePath(name)) path = name;
  else ResolveConfigPath(name, IncludeSlash(ConfigFolder()), path);
  // An empty or NUL-holding path gives an empty access list without any read.
  if (path.empty() || path.find('\0') != std::string::npos) return {};
  return LoadFileToString(path);
}

std::string DefaultPath(const std::string& path) {
  return path.empty() ? IncludeSlash(ConfigFolder()) + "imservices.dat" : path;
}

}  // namespace

std::string TServiceNode::JID() const { return LocalPart.empty() ? Domain : LocalPart + "@" + Domain; }

std::vector<TServiceNode> ParseIMServices(std::string_view text) {
  std::vector<TServiceNode> out;
  TBlock block;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    // The line is cut before trimming, at a UTF-8 boundary, so an over-long line still yields its
    // key and the start of its value.
    if (raw.size() > kIMServicesMaxLine) raw = raw.substr(0, Utf8CutLength(raw, kIMServicesMaxLine));
    std::string line = Trim(raw);
    // This is checked before comments are stripped, so only a truly blank line ends a service. A
    // line holding only a comment does not.
    if (line.empty()) {
      EndBlock(block, out);
      continue;
    }
    line = StripComments(line);
    if (line.empty()) continue;
    if (line[0] == '[') {
      // A second header ends the service before it, even without a blank line between them.
      if (!block.jid.empty()) EndBlock(block, out);
      const std::size_t close = line.find(']');
      // "[a@b]" has "]" at index 4 and gives "a@b". With no "]", the rest of the line is the JID.
      block.jid = Field(Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string value = Trim(std::string_view(line).substr(equals + 1));
    // Since an empty value never reaches ApplyKey, an empty line cannot clear a key set earlier in
    // the block.
    if (value.empty()) continue;
    // Keys are compared trimmed and lower-cased; ApplyKey ignores names it does not know.
    ApplyKey(block.node, LowerCase(Trim(std::string_view(line).substr(0, equals))), value);
  }
  // This flushes the last service, so the text needs no trailing blank line.
  EndBlock(block, out);
  return out;
}

std::string IMServicesFileText(const std::vector<TServiceNode>& services) {
  std::string out;
  for (const TServiceNode& s : services) {
    out += "[" + s.JID() + "]\r\n";
    out += "category=" + s.Category + "\r\n";
    out += "type=" + s.Type + "\r\n";
    out += "name=" + s.Name + "\r\n";
    out += "ns=" + s.NamespaceText + "\r\n";
    out += "module=" + s.Module + "\r\n";
    // Earlier history lines are written before History, so reading them back restores the same
    // order and the same last value.
    for (const std::string& earlier : s.EarlierHistory) out += "history=" + earlier + "\r\n";
    out += "history=" + s.History + "\r\n";
    out += "browse=" + s.Browse + "\r\n";
    out += "access=" + s.Access + "\r\n";
    out += "formdata=" + s.FormData + "\r\n";
    out += "\r\n";
  }
  return out;
}

TFetchResult LoadIMServices(const std::string& path, bool noModules) {
  const std::string file = DefaultPath(path);
  GlobalLockGuard lock(0);
  TIMState& state = IMServicesState();
  // Cleared before reading, so any failure below leaves an empty list rather than the old one.
  state.services.clear();
  try {
    bool ioError = false;
    const std::string text = LoadFileToString(file, false, &ioError);
    if (ioError) return TFetchResult::Failed;
    // An existing but empty file also counts as Missing.
    if (text.empty()) return TFetchResult::Missing;
    for (TServiceNode& node : ParseIMServices(text)) {
      node.AccessList = ReadAccessFile(node.Access);
      // The service is added before its room is made, because CreateRoom finds its service in this
      // same list.
      state.services.push_back(node);
      if (noModules) continue;
      const std::string jid = node.JID();
      // Rooms are made only for public services whose JID holds "@". CreateRoom does nothing while
      // the room list is not made.
      if (jid.find('@') != std::string::npos && node.Type == "public") CreateRoom(jid, node.Name);
      if (!node.Module.empty()) LoadIMModule(jid, node.Module);
    }
  } catch (...) {
    LogCaughtException("Loading the IM services");
  }
  return TFetchResult::Ok;
}

bool SaveIMServices(const std::string& path, const std::vector<TServiceNode>& services) {
  return SaveStringToFile(IMServicesFileText(services), DefaultPath(path), true);
}

std::vector<TServiceNode> IMServiceList() {
  GlobalLockGuard lock(0);
  return IMServicesState().services;
}

int FindServiceNode(std::string_view domain, std::string_view category, std::string_view localPart) {
  GlobalLockGuard lock(0);
  const std::vector<TServiceNode>& services = IMServicesState().services;
  for (std::size_t i = 0; i < services.size(); ++i) {
    const TServiceNode& s = services[i];
    if (!SameText(s.Domain, domain)) continue;
    if (!category.empty() && s.Category != category) continue;
    // An empty local part on either side matches anything. Two non-empty ones must be equal,
    // ignoring case.
    if (!s.LocalPart.empty() && !localPart.empty() && !SameText(s.LocalPart, localPart)) continue;
    return static_cast<int>(i);
  }
  return -1;
}

// ---- rooms ----------------------------------------------------------------------

void CreateIMServiceLists() {
  GlobalLockGuard lock(0);
  CreateIMSessionList();
  // The room list is made only once; calling again keeps the existing rooms.
  if (!IMServicesState().rooms) IMServicesState().rooms = std::make_unique<TObjectCollection<TRoomObject>>();
}

void FreeIMServiceLists() {
  GlobalLockGuard lock(0);
  FreeIMSessionList();
  IMServicesState().rooms.reset();
}

TObjectCollection<TRoomObject>* IMRoomList() { return IMServicesState().rooms.get(); }

TRoomObject* CreateRoom(const std::string& roomJID, const std::string& name) {
  GlobalLockGuard lock(0);
  TIMState& state = IMServicesState();
  if (!state.rooms) return nullptr;
  const std::string jid = StripResource(roomJID);
  TServiceNode parts;
  SetServiceJID(parts, jid);
  // Called with lock 0 already held; FindServiceNode takes it again.
  const int index = FindServiceNode(parts.Domain, "conference", parts.LocalPart);
  if (index < 0) return nullptr;
  const TServiceNode& service = state.services[static_cast<std::size_t>(index)];
  if (!service.LocalPart.empty() && !SameText(service.LocalPart, parts.LocalPart)) return nullptr;
  auto room = std::make_unique<TRoomObject>();
  TRoomData& data = room->Data;
  data.JID = Field(jid);
  data.Name = Field(name.empty() ? jid : name);
  data.Service = service;
  // Each matching entry overwrites the one before, so the last entry naming the room or "*" wins.
  for (const THistoryEntry& entry : service.HistoryList)
    if (entry.Name == "*" || SameText(entry.Name, parts.LocalPart)) {
      data.HistoryValue = entry.Value;
      data.HistoryFlag = entry.Flag;
    }
  data.Public = service.Type == "public";
  TRoomObject* made = room.get();
  // The pointer is taken before the room is moved into the collection.
  state.rooms->Add(std::move(room));
  return made;
}
