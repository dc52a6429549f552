#include "contentfilter/FilterPlugins.h"

#include <cerrno>
#include <string_view>
#include <utility>

#include "contentfilter/FilterPluginCalls.h"
#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/LogUnit.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/mime/MimeUnit.h"
#include "platform/DynamicLibrary.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsState.h"

using FiltersUnit::TFilterObject;
using FiltersUnit::TFilterPluginList;

namespace {

// Only ever replaced under global lock 0.
TFilterPluginList* gFilterPlugins = nullptr;
// Whether the process-wide list follows the configuration folder's file,
// and the file it was last read from (both under global lock 0).
bool gFollowFilterFile = true;
std::string gFollowedFilterName;
TFileStamp gFollowedFilterStamp;
bool gFollowedFilterRead = false;

constexpr char kDefaultFilterRejection[] = "Message cannot be accepted, filter rejection";

std::string FilterPluginText(std::string_view text) {
  return std::string(text.substr(0, Utf8CutLength(text, FiltersUnit::kFilterTextMax)));
}

// The text behind `key` when the line starts with it in any letter case.
bool FilterPluginKey(const std::string& line, std::string_view key, std::string& rest) {
  if (line.size() < key.size() || LowerCase(std::string_view(line).substr(0, key.size())) != LowerCase(key))
    return false;
  rest = line.substr(key.size());
  return true;
}

// The native file to load for a "Filter=" name, every link resolved; empty
// when it may not be loaded. A relative name lies under the install folder,
// and so must the file it resolves to: a link inside the folder that points
// out of it is refused with a log line. An absolute name is used as given
// (naming the library is what the file is for). Either way the file itself
// must pass FilterLibraryTrusted.
std::string FilterLibraryFile(const std::string& name) {
  if (name.find('\0') != std::string::npos) return {};
  std::string path;
  if (IsAbsolutePath(name)) {
    path = name;
  } else {
    ResolveConfigPath(name, IncludeSlash(InstallFolder()), path);
    if (path.empty()) return {};
  }
  const std::string file = FilterLibraryRealPath(NativePath(path));
  if (!IsAbsolutePath(name)) {
    std::string root = FilterLibraryRealPath(NativePath(IncludeSlash(InstallFolder())));
    if (root.empty() || root.back() != '/') root += '/';
    if (file.compare(0, root.size(), root) != 0) {
      WriteLog(0, LogError, "SYSTEM", kLogSummary,
               "Filter plug-in " + name + " refused: it resolves to " + file + ", outside the installation folder");
      return {};
    }
  }
  return FilterLibraryTrusted(file) ? file : std::string();
}

void LoadFilterLibrary(TFilterObject& entry) {
  const std::string file = FilterLibraryFile(entry.Path);
  std::string error;
  auto library = std::make_shared<TDynamicLibrary>();
  if (!file.empty()) *library = TDynamicLibrary::Open(file, error);
  if (!library->Loaded()) {
    LogApiFailure("LoadLibrary", file.empty() ? entry.Path : file, false, ENOENT);
    return;
  }
  auto proc = library->Entry<FiltersUnit::TFilterProc>(FiltersUnit::kFilterProcName);
  auto proc2 = library->Entry<FiltersUnit::TFilterProc2>(FiltersUnit::kFilterProc2Name);
  if (!proc && !proc2) return;  // not a filter plug-in: the library goes again
  entry.Library = std::move(library);
  entry.FilterProc = proc;
  entry.FilterProc2 = proc2;
}

// Appends a finished entry; a missing list becomes the process-wide one.
void AppendFilterPlugin(TFilterPluginList*& list, std::unique_ptr<TFilterObject> entry) {
  if (!list) {
    list = new TFilterPluginList;
    gFilterPlugins = list;
  }
  list->Add(std::move(entry));
}

}  // namespace

bool FilterPluginsLoaded() {
  GlobalLockGuard lock(0);
  return gFilterPlugins != nullptr;
}

FiltersUnit::TFilterPluginList* FilterPlugins() { return gFilterPlugins; }

static bool FreeFilterPluginList(TFilterPluginList* list) {
  GlobalLockGuard lock(0);
  if (list && list != gFilterPlugins) {
    list->Clear();
    return false;
  }
  if (!gFilterPlugins) return false;
  delete gFilterPlugins;
  gFilterPlugins = nullptr;
  return true;
}

static void ReadFilterPluginList(TFilterPluginList* list, const std::string& fileName, bool withoutLibraries) {
  GlobalLockGuard lock(0);
  if (FreeFilterPluginList(list) || !list) list = nullptr;
  const std::string path = fileName.empty() ? IncludeSlash(ConfigFolder()) + FiltersUnit::kStaticFiltersFile : fileName;
  bool ioError = false;
  const std::string text = LoadFileToString(path, false, &ioError);
  if (ioError) return;

  auto entry = std::make_unique<TFilterObject>();
  for (const std::string& raw : SplitLines(text)) {
    const std::string line = Trim(StripComments(FilterPluginText(raw)));
    std::string rest;
    if (line.empty()) {
      if (entry->Path.empty()) continue;  // no plug-in yet: the next block adds to it
      AppendFilterPlugin(list, std::move(entry));
      entry = std::make_unique<TFilterObject>();
    } else if (FilterPluginKey(line, "Message=", rest)) {
      entry->Message = rest;
    } else if (FilterPluginKey(line, "SMTPMessage=", rest)) {
      entry->SMTPMessage = rest;
    } else if (FilterPluginKey(line, "Title=", rest)) {
      entry->Title = rest;
    } else if (FilterPluginKey(line, "Filter=", rest)) {
      entry->Path = Trim(rest);
      entry->Library.reset();
      entry->FilterProc = nullptr;
      entry->FilterProc2 = nullptr;
      if (!entry->Path.empty() && !withoutLibraries) LoadFilterLibrary(*entry);
    } else if (FilterPluginKey(line, "Enabled=", rest)) {
      if (rest == "0") entry->Enabled = 0;
    }
  }
  if (!entry->Path.empty()) AppendFilterPlugin(list, std::move(entry));
}

bool FreeFilterPlugins(TFilterPluginList* list) {
  GlobalLockGuard lock(0);
  if (!list || list == gFilterPlugins) gFollowFilterFile = false;
  return FreeFilterPluginList(list);
}

void LoadFilterPlugins(TFilterPluginList* list, const std::string& fileName, bool withoutLibraries) {
  GlobalLockGuard lock(0);
  if (!list || list == gFilterPlugins) gFollowFilterFile = false;
  ReadFilterPluginList(list, fileName, withoutLibraries);
}

void FollowFilterPluginsFile() {
  GlobalLockGuard lock(0);
  gFollowFilterFile = true;
  gFollowedFilterRead = false;
  gFollowedFilterName.clear();
}

bool RefreshFilterPlugins() {
  GlobalLockGuard lock(0);
  if (gFollowFilterFile) {
    const std::string folder = ConfigFolder();
    const std::string name = folder.empty() ? std::string() : IncludeSlash(folder) + FiltersUnit::kStaticFiltersFile;
    const TFileStamp stamp = name.empty() ? TFileStamp{} : FileStampOf(name);
    if (!gFollowedFilterRead || name != gFollowedFilterName || !(stamp == gFollowedFilterStamp)) {
      // Entries a running call copied keep their library until it is done.
      FreeFilterPluginList(nullptr);
      if (stamp.Exists) ReadFilterPluginList(nullptr, name, false);
      gFollowedFilterName = name;
      gFollowedFilterStamp = stamp;
      gFollowedFilterRead = true;
    }
  }
  return gFilterPlugins != nullptr;
}

std::int32_t CheckStaticFilters(const std::string& messageFile, std::string& reply, std::string* title) {
  reply.clear();
  if (title) title->clear();
  {
    GlobalLockGuard lock(0);
    if (!RefreshFilterPlugins() || gFilterPlugins->Count() == 0) return 0;
  }
  const TFilterBlock block = FilterBlock(DecodeEncodedWords(GetHeaderValue(messageFile, "From: ")),
                                         DecodeEncodedWords(GetHeaderValue(messageFile, "To: ")), messageFile);
  std::int32_t result = 0;
  for (int i = 0;; ++i) {
    // What one call needs, copied under the lock; the library handle keeps
    // the plug-in loaded even when the list is reloaded meanwhile.
    std::shared_ptr<TDynamicLibrary> library;
    FiltersUnit::TFilterProc proc = nullptr;
    FiltersUnit::TFilterProc2 proc2 = nullptr;
    std::string message, smtpMessage, name;
    {
      GlobalLockGuard lock(0);
      if (!gFilterPlugins || i >= gFilterPlugins->Count()) return result;
      const TFilterObject& entry = *(*gFilterPlugins)[i];
      if (entry.Enabled != 0 && entry.Library) {
        library = entry.Library;
        proc = entry.FilterProc;
        proc2 = entry.FilterProc2;
      }
      message = entry.Message.empty() ? std::string(kDefaultFilterRejection) : entry.Message;
      smtpMessage = entry.SMTPMessage;
      name = entry.Title;
    }
    // A plug-in switched off (or without a library) ends the run: the
    // entries after it are not consulted.
    if (!proc && !proc2) return result;
    try {
      if (proc2) {
        std::string pluginReply;
        TFilterBlock copy = block;
        result = RunFilterPlugins(proc2, copy, nullptr, pluginReply);
        if (result != 0) reply = pluginReply.empty() ? smtpMessage : pluginReply;
      } else {
        TFilterBlock copy = block;
        result = proc(copy.data());
        if (result != 0) reply = smtpMessage.empty() ? "554 5.7.1 " + message : smtpMessage;
      }
    } catch (...) {
      LogCaughtException("Running a filter plug-in");
      return result;
    }
    if (result != 0) {
      reply = reply.substr(0, Utf8CutLength(reply, FiltersUnit::kFilterTextMax));
      if (title) *title = name;
      return result;
    }
  }
}
