#pragma once
// External anti-virus scanners: the table of "scan.dat" (ScanFilters), its
// older record form "scan.cfg", and running one scanner on one file.
//
// A scanner is a program judged by its exit code (or, with DeleteCheck, by
// whether it deleted or changed the file), or a shared library exporting
//   int32_t avScanFile(const char* path, int32_t context, uint32_t* flags,
//                      char name[255]);
// which answers 0 when it scanned the file and sets bit 0 of *flags when the
// file is infected (the name then in the buffer). ExecType 1 and 2 are both
// libraries here; the calling-convention difference has no meaning.
//
// A program scanner runs from an argument vector (MakeScannerCommand): the
// words of Application + " " + Parameters, split by the command-line rules,
// with the file path put whole in place of every "%s" (any case), or
// appended as a last argument when no word holds one. No shell sees the
// path and nothing else of the text is formatted ("%d" stays as it is).
//
// Fail closed: a scanner that cannot be started, is ended at its time-out,
// or a library that is not loaded or answers an error gives NotScanned, not
// Clean; the caller decides what an unscanned file means.
//
// The table is held as an immutable snapshot: ScanFilters() hands out a
// counted reference, so a walk never meets a table being replaced. Load
// and save work under global lock 0. Loading reads "scan.dat" again only
// when its size or modification time changed since the last load (or when
// libraries are wanted and the table in hand was loaded without them).
//
// Limits of the readers: "scan.dat" through the XML layer's limits; texts
// cut at 255 bytes on a character boundary, ExecType read as a number and
// kept in 0..255. "scan.cfg" is read in whole 512-byte records (a short
// last piece is ignored), length bytes clamped to their fields.
// Nothing here throws.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TDynamicLibrary;

using TAvScanFileEntry = std::int32_t (*)(const char* path, std::int32_t context, std::uint32_t* flags, char* name);

struct TScanFilter {
  std::string Application;
  std::string Parameters;
  std::string ReturnValues;
  bool DeleteCheck = false;
  std::uint8_t ExecType = 0;  // 0 program; 1 and 2 library
  std::shared_ptr<TDynamicLibrary> LibraryHandle;
  TAvScanFileEntry Entry = nullptr;
  std::int32_t Context = 0;
};
using TScanFilterTable = std::vector<TScanFilter>;

enum class TScanVerdict { Clean, Infected, NotScanned };

// The default time limit of a program scanner.
inline constexpr std::uint32_t kScannerTimeoutMs = 30000;
// The virus name of a program scanner's find.
inline constexpr char kUnknownVirus[] = "Unknown Virus";

// The table as it stands (never null).
std::shared_ptr<const TScanFilterTable> ScanFilters();
// Replaces the table (the page's save; tests).
void SetScanFilters(TScanFilterTable table);
// Empties the table and forgets the last load (shutdown, tests).
void ClearScanFilters();

// "scan.dat" as XML; the entries of its FILTERS element. hasRoot tells
// whether the text had one.
TScanFilterTable ParseScanFilters(std::string_view text, bool& hasRoot);
std::string ScanFiltersToXML(const TScanFilterTable& table);
// The records of a "scan.cfg" image.
TScanFilterTable ParseScanConfig(std::string_view bytes);

// Reads "scan.dat" (empty path: configuration folder + "scan.dat"; then a
// "scan.cfg" there is converted first). True when at least one scanner was
// read; false, table unchanged, when the file is missing, unchanged, or has
// no scanner.
bool LoadScanFilters(const std::string& path, bool loadLibraries);
// Writes the table as "scan.dat" (an empty table deletes the file); true
// when the file was written (or deleted).
bool SaveScanFilters(const std::string& path);
// Converts "scan.cfg" into the table and "scan.dat"; the old file becomes
// "scan.cfg.old". True when it was converted.
bool ConvertScanConfig(const std::string& cfgPath, const std::string& datPath);

// The return values trimmed, lower case, "," as ";", ended by ";", with a
// "timeout=N;" entry taken out into timeoutMs (0: no limit).
std::string NormaliseReturnValues(const std::string& returnValues, std::uint32_t& timeoutMs);
// True when the exit code means clean against the normalised list: an item
// equal to the code, or a range "low-high" holding it (a side that is not a
// number counts as -1), means infected. A list without items means only 0
// is clean.
bool ExitCodeMeansClean(int exitCode, const std::string& normalisedList);
// The argument vector of a program scanner for the file.
std::vector<std::string> MakeScannerCommand(const std::string& commandLine, const std::string& path);

// One scanner on one file; name is set for Infected.
TScanVerdict RunExternalScanner(std::uint8_t logKind, const TScanFilter& filter, const std::string& path,
                                std::string& virusName);
// The scanners of the table in order: the first that finds the file infected
// ends the walk (flags |= 1). When none did and one of them could not scan,
// NotScanned.
TScanVerdict ScanWithExternalScanners(std::uint8_t logKind, const std::string& path, std::string& virusName,
                                      std::uint32_t& flags);
