/*
 * Keeps the process-wide list of external virus scanners and runs them on a file. The list is read
 * from the XML file "scan.dat". An older "scan.cfg" made of fixed records is converted into it
 * first. The table is held as an immutable shared pointer that is swapped under a mutex, so a
 * reader keeps its snapshot while a new one is installed. Loading, saving and converting are
 * serialised on global lock 0. A stamp of the last file read lets an unchanged file be skipped. A
 * scan runs every filter in table order until one reports a find: a filter either starts a process
 * or calls "avScanFile" from a loaded library.
 */
#include "antispam/ScanFilters.h"

#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <utility>

#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/LogUnit.h"
#include "foundation/Numbers.h"
#include "foundation/ProcessRunner.h"
#include "foundation/RecordImage.h"
#include "foundation/StringUnit.h"
#include "foundation/TextFormat.h"
#include "foundation/XMLUnit.h"
#include "platform/DynamicLibrary.h"
#include "store/settings/ServerPaths.h"

namespace {

// Every text field is cut to the length Utf8CutLength gives for this limit.
constexpr std::size_t kScanTextMax = 255;
// Each record of the old config holds three length-prefixed text areas: 256 bytes at offset 0, 159
// at 256 and 96 at 415. These add up to 511, so byte 511 is the delete-check flag. A trailing
// partial record is never read.
constexpr std::size_t kScanConfigRecord = 512;

std::string ScanFilterText(std::string_view text) { return std::string(text.substr(0, Utf8CutLength(text, kScanTextMax))); }

// What the last load read, so that an unchanged file is not parsed again.
struct TScanFiltersStamp {
  std::string Path;
  long long Size = -1;
  long long MTimeSec = 0;
  long long MTimeNsec = 0;
  // True when the load that set the stamp also loaded the scanner libraries.
  bool Libraries = false;
  bool operator==(const TScanFiltersStamp&) const = default;
};

// Guards only the pointer swap; a table, once published, is never changed.
std::mutex gTableMutex;
// Starts as an empty table, so ScanFilters never hands out a null pointer.
std::shared_ptr<const TScanFilterTable> gTable = std::make_shared<TScanFilterTable>();
// A default stamp has Size -1, which no regular file's stamp equals, so the first load always
// reads.
TScanFiltersStamp gLastStamp;  // under global lock 0

// False for a missing path or one that is not a regular file. The modification time is compared
// down to nanoseconds.
bool ScanFiltersStampOf(const std::string& path, TScanFiltersStamp& stamp) {
  struct stat st {};
  if (::stat(NativePath(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  stamp.Path = path;
  stamp.Size = st.st_size;
  stamp.MTimeSec = st.st_mtim.tv_sec;
  stamp.MTimeNsec = st.st_mtim.tv_nsec;
  return true;
}

bool ScanFilterFileExists(const std::string& path) {
  struct stat st {};
  return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A library scanner: a relative name lies under the configuration folder.
void LoadScannerLibrary(TScanFilter& filter) {
  std::string path = filter.Application;
  if (path.empty()) return;
  if (!IsAbsolutePath(path)) path = IncludeSlash(ConfigFolder()) + path;
  std::string error;
  // The library is shared, so every copy of the filter keeps its handle open.
  auto library = std::make_shared<TDynamicLibrary>(TDynamicLibrary::Open(NativePath(path), error));
  // A library that fails to load, or lacks the export, leaves the filter without an Entry;
  // RunExternalScanner then reports NotScanned.
  if (!library->Loaded()) {
    WriteLog(0, LogAntiVirus, "SYSTEM", kLogSummary, "Antivirus - scanner library '" + path + "' not loaded: " + error);
    return;
  }
  auto entry = library->Entry<TAvScanFileEntry>("avScanFile");
  if (!entry) return;
  filter.LibraryHandle = std::move(library);
  filter.Entry = entry;
  filter.Context = 0;
}

}  // namespace

std::shared_ptr<const TScanFilterTable> ScanFilters() {
  std::lock_guard<std::mutex> guard(gTableMutex);
  return gTable;
}

// The new pointer is built before the lock is taken, so the critical section is only the
// assignment.
void SetScanFilters(TScanFilterTable table) {
  auto next = std::make_shared<const TScanFilterTable>(std::move(table));
  std::lock_guard<std::mutex> guard(gTableMutex);
  gTable = std::move(next);
}

void ClearScanFilters() {
  GlobalLockGuard lock(0);
  SetScanFilters({});
  // Forgets the stamp, so the next load reads the file even if it is unchanged.
  gLastStamp = {};
}

TScanFilterTable ParseScanFilters(std::string_view text, bool& hasRoot) {
  TScanFilterTable table;
  TXMLObject document;
  document.LoadFromString(text);
  const TXMLObject* root = document.FindChild("FILTERS");
  // hasRoot tells a file without a FILTERS element apart from one that lists no filters.
  hasRoot = root != nullptr;
  if (!root) return table;
  // Every child of FILTERS becomes a filter, whatever its tag.
  for (const auto& child : root->Children()) {
    TScanFilter filter;
    filter.Application = ScanFilterText(child->GetChildText("FILENAME"));
    filter.Parameters = ScanFilterText(child->GetChildText("PARAMETERS"));
    filter.ReturnValues = ScanFilterText(child->GetChildText("RETURNVALUES"));
    const std::string deleteCheck = LowerCase(Trim(child->GetChildText("DELETECHECK")));
    filter.DeleteCheck = deleteCheck == "1" || deleteCheck == "true";
    // Only the low byte is kept: 258 becomes 2.
    filter.ExecType = static_cast<std::uint8_t>(StrToNum(Trim(child->GetChildText("EXECTYPE"))) & 0xFF);
    table.push_back(std::move(filter));
  }
  return table;
}

std::string ScanFiltersToXML(const TScanFilterTable& table) {
  TXMLObject root;
  TXMLObject* filters = root.AddChild("FILTERS");
  for (const TScanFilter& f : table) {
    TXMLObject* item = filters->AddChild("FILTER");
    item->AddChildIfText("FILENAME", f.Application);
    item->AddChildIfText("PARAMETERS", f.Parameters);
    item->AddChildIfText("RETURNVALUES", f.ReturnValues);
    item->AddChildIfText("DELETECHECK", f.DeleteCheck ? "1" : "0");
    item->AddChildIfText("EXECTYPE", std::to_string(f.ExecType));
  }
  return root.SaveToString(true, true);
}

TScanFilterTable ParseScanConfig(std::string_view bytes) {
  TScanFilterTable table;
  auto field = [](std::string_view record, std::size_t offset, std::size_t size) {
    // The first byte of an area is its length, clamped to the area size minus one so a field never
    // reads into the next area. For example, 200 in the 159-byte area gives 158 bytes.
    const std::size_t length = std::min<std::size_t>(static_cast<unsigned char>(record[offset]), size - 1);
    return ScanFilterText(record.substr(offset + 1, length));
  };
  for (std::size_t at = 0; at + kScanConfigRecord <= bytes.size(); at += kScanConfigRecord) {
    const std::string_view record = bytes.substr(at, kScanConfigRecord);
    TScanFilter filter;
    filter.Application = field(record, 0, 256);
    filter.Parameters = field(record, 256, 159);
    filter.ReturnValues = field(record, 415, 96);
    filter.DeleteCheck = record[511] != 0;
    table.push_back(std::move(filter));
  }
  return table;
}

bool SaveScanFilters(const std::string& path) {
  const std::string file = path.empty() ? IncludeSlash(ConfigFolder()) + "scan.dat" : path;
  GlobalLockGuard lock(0);
  const auto table = ScanFilters();
  // With no filters, success means no regular file remains at the path after the empty save.
  if (table->empty()) {
    SaveStringToFile("", file, true);
    return !ScanFilterFileExists(file);
  }
  return SaveStringToFile(ScanFiltersToXML(*table), file);
}

bool ConvertScanConfig(const std::string& cfgPath, const std::string& datPath) {
  // LoadScanFilters calls this while holding lock 0, and SaveScanFilters takes it again, so this
  // nesting needs the lock to admit the same thread again.
  GlobalLockGuard lock(0);
  bool ioError = false;
  const std::string bytes = LoadFileToString(cfgPath, false, &ioError);
  // A read error returns before the installed table changes.
  if (ioError) return false;
  SetScanFilters(ParseScanConfig(bytes));
  // The old file goes only once its scanners are safe in "scan.dat".
  if (!SaveScanFilters(datPath)) return false;
  const std::string old = cfgPath + ".old";
  SaveStringToFile("", old, true);
  return FileMove(cfgPath, old);
}

// Returns false and keeps the current table when the file is missing, unchanged, unreadable, has
// no FILTERS root or lists no filters.
bool LoadScanFilters(const std::string& path, bool loadLibraries) {
  std::string file = path;
  GlobalLockGuard lock(0);
  if (file.empty()) {
    file = IncludeSlash(ConfigFolder()) + "scan.dat";
    const std::string cfg = IncludeSlash(ConfigFolder()) + "scan.cfg";
    if (ScanFilterFileExists(cfg)) ConvertScanConfig(cfg, file);
  }
  TScanFiltersStamp stamp;
  if (!ScanFiltersStampOf(file, stamp)) return false;
  stamp.Libraries = loadLibraries;
  // A table read without its libraries is read again when they are wanted.
  if (stamp == gLastStamp || (!loadLibraries && gLastStamp.Libraries && [&] {
        TScanFiltersStamp same = gLastStamp;
        same.Libraries = false;
        return same == stamp;
      }()))
    return false;
  // The stamp is stored before reading, so a file that failed to read or parse is not tried again
  // until it changes.
  gLastStamp = stamp;
  bool ioError = false;
  const std::string text = LoadFileToString(file, false, &ioError);
  if (ioError) return false;
  bool hasRoot = false;
  TScanFilterTable table = ParseScanFilters(text, hasRoot);
  if (!hasRoot || table.empty()) return false;
  if (loadLibraries)
    for (TScanFilter& filter : table)
      if (filter.ExecType != 0) LoadScannerLibrary(filter);
  SetScanFilters(std::move(table));
  return true;
}

std::string NormaliseReturnValues(const std::string& returnValues, std::uint32_t& timeoutMs) {
  // The appended ";" gives the last item an ending, so the search for ';' after "timeout=" always
  // finds one.
  std::string list = LowerCase(Trim(returnValues)) + ";";
  StrReplace(list, ",", ";", true, true);
  timeoutMs = kScannerTimeoutMs;
  const std::size_t at = list.find("timeout=");
  if (at != std::string::npos) {
    const std::size_t end = list.find(';', at);
    const std::string number = Trim(list.substr(at + 8, end - at - 8));
    const std::int64_t seconds = StrToNum(number);
    // For example, " 1, 2,Timeout=30" becomes "1; 2;" with 30000 ms. Zero or a negative number
    // means no time limit. Large values are capped one below kInfiniteTimeout so they never turn
    // into "infinite". Only the first "timeout=" is taken out.
    timeoutMs = seconds <= 0 ? kInfiniteTimeout
                             : static_cast<std::uint32_t>(std::min<std::int64_t>(seconds * 1000, kInfiniteTimeout - 1));
    list = Trim(list.substr(0, at)) + list.substr(end + 1);
  }
  return list;
}

// Items are exit codes compared as text, or ranges "low-high". Any match means a find. For
// example, with "1;3-5;", exit code 4 is infected and 2 is clean.
bool ExitCodeMeansClean(int exitCode, const std::string& normalisedList) {
  // A list without any item (also one that held only its time-out) judges
  // as an empty one: otherwise such a scanner could never report a find.
  if (normalisedList.find_first_not_of("; \t") == std::string::npos) return exitCode == 0;
  const std::string code = std::to_string(exitCode);
  auto number = [](const std::string& text) {
    std::int64_t value = 0;
    // A bound that is not a whole number in the 32-bit range becomes -1.
    return ParseWholeNumber(Trim(text), value) && value >= INT32_MIN && value <= INT32_MAX ? value : -1;
  };
  std::size_t start = 0;
  while (start < normalisedList.size()) {
    std::size_t end = normalisedList.find(';', start);
    if (end == std::string::npos) end = normalisedList.size();
    const std::string item = Trim(normalisedList.substr(start, end - start));
    start = end + 1;
    if (item.empty()) continue;
    if (item == code) return false;
    const std::size_t dash = item.find('-');
    if (dash != std::string::npos) {
      const std::int64_t low = number(item.substr(0, dash));
      const std::int64_t high = number(item.substr(dash + 1));
      if (exitCode >= low && exitCode <= high) return false;
    }
  }
  return true;
}

std::vector<std::string> MakeScannerCommand(const std::string& commandLine, const std::string& path) {
  std::vector<std::string> args = SplitCommandLine(Trim(commandLine));
  bool placed = false;
  // The program, args[0], is never substituted. The "%s" search ignores letter case.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (LowerCase(args[i]).find("%s") == std::string::npos) continue;
    StrReplace(args[i], "%s", path, false, true);
    placed = true;
  }
  // With no "%s" argument the path is appended: "scan -q" gives "scan", "-q", path.
  if (!placed && !args.empty()) args.push_back(path);
  return args;
}

TScanVerdict RunExternalScanner(std::uint8_t logKind, const TScanFilter& filter, const std::string& path,
                                std::string& virusName) {
  virusName.clear();
  std::uint32_t timeoutMs = kScannerTimeoutMs;
  const std::string list = NormaliseReturnValues(filter.ReturnValues, timeoutMs);
  if (filter.ExecType == 0) {
    const std::vector<std::string> args = MakeScannerCommand(filter.Application + " " + filter.Parameters, path);
    std::string shown;
    // Quoted only for the log; the arguments are passed as given.
    for (const std::string& a : args) shown += (shown.empty() ? "" : " ") + ("\"" + a + "\"");
    WriteLog(0, logKind, "SYSTEM", kLogDetail, "Antivirus - " + FormatText("Checking '%s'", {shown}));
    const std::int64_t sizeBefore = FileSizeOf(path);
    int exitCode = -1;
    bool timedOut = false;
    if (args.empty() || !RunArgvAndWait(args, exitCode, timeoutMs, &timedOut)) {
      WriteLog(0, logKind, "SYSTEM", kLogSummary, "Antivirus - scanner could not be started: " + shown);
      return TScanVerdict::NotScanned;
    }
    if (timedOut) {
      WriteLog(0, logKind, "SYSTEM", kLogSummary, "Antivirus - scanner timed out: " + shown);
      return TScanVerdict::NotScanned;
    }
    // With DeleteCheck the exit code is ignored: the file is clean only if its size is unchanged
    // and could be read before the run.
    const bool clean =
        filter.DeleteCheck ? FileSizeOf(path) == sizeBefore && sizeBefore >= 0 : ExitCodeMeansClean(exitCode, list);
    WriteLog(0, logKind, "SYSTEM", kLogDetail,
             "Antivirus - " + FormatText("Exit code: %s, Status: %s", {std::to_string(exitCode), clean ? "0" : "1"}));
    if (clean) return TScanVerdict::Clean;
    virusName = kUnknownVirus;
    return TScanVerdict::Infected;
  }
  if (filter.ExecType == 1 || filter.ExecType == 2) {
    // ExecType 1 and 2 call the library entry. Any other non-zero type falls through to Clean.
    if (!filter.Entry) return TScanVerdict::NotScanned;
    std::uint32_t flags = 0;
    char name[256] = {};
    const std::int32_t answer = filter.Entry(NativePath(path).c_str(), filter.Context, &flags, name);
    // A non-zero answer means the library could not scan. Bit 0 of flags marks a find.
    if (answer != 0) return TScanVerdict::NotScanned;
    if ((flags & 1) == 0) return TScanVerdict::Clean;
    // Forces an end on the name in case the library filled all 256 bytes.
    name[255] = '\0';
    virusName = Trim(std::string(name, ::strnlen(name, 255)));
    if (virusName.empty()) virusName = kUnknownVirus;
    return TScanVerdict::Infected;
  }
  return TScanVerdict::Clean;
}

TScanVerdict ScanWithExternalScanners(std::uint8_t logKind, const std::string& path, std::string& virusName,
                                      std::uint32_t& flags) {
  virusName.clear();
  const auto table = ScanFilters();
  TScanVerdict verdict = TScanVerdict::Clean;
  // An empty table gives Clean.
  for (const TScanFilter& filter : *table) {
    std::string name;
    const TScanVerdict one = RunExternalScanner(logKind, filter, path, name);
    if (one == TScanVerdict::Infected) {
      virusName = name;
      // flags is only ORed, never cleared, so the caller's earlier bits stay.
      flags |= 1;
      return TScanVerdict::Infected;
    }
    // One NotScanned filter makes the whole result NotScanned unless a later filter finds
    // something.
    if (one == TScanVerdict::NotScanned) verdict = TScanVerdict::NotScanned;
  }
  return verdict;
}
