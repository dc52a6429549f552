#pragma once
// Filter plug-ins: libraries that judge a message and may refuse it with an
// SMTP reply, listed in "staticfilters.dat" in the configuration folder.
//
// The file: text lines (LF or CR LF; a line is read up to 255 bytes, cut on
// a character boundary, the rest of it dropped). Each line has its comments
// removed (StripComments) and is trimmed; an empty line ends a block, one
// block a plug-in. Keys are recognised at the start of a line without
// regard to letter case: "Title=", "Filter=", "Message=", "Enabled=",
// "SMTPMessage="; other lines (the "[title]" line the page writes) are
// ignored. An entry starts enabled; only "Enabled=0" switches it off, any
// other value leaves it as it is. A block without a "Filter=" path is not
// a plug-in of its own: its lines go on into the next block, so its title
// or "Enabled=0" reaches the next entry. NUL and 8-bit bytes are kept as
// they stand.
//
// Libraries (only when wanted; the console's page never loads them): a
// relative path lies under the installation folder and may not leave it
// (a ".." component or a NUL refuses it); an absolute one is used as
// given, since naming the library is what the file is for. A library that
// exports neither entry point is unloaded again; one that cannot be
// loaded is reported as a "LoadLibrary" failure and the entry is kept
// without a library.
//
// One list is process-wide. It and every entry of it are guarded by global
// lock 0: LoadFilterPlugins holds it for the whole reading, a reader holds
// it while it reads an entry. The library handle is shared, so a caller
// that copies it under the lock may call the plug-in after leaving the lock
// while the list is reloaded.
//
// Nothing here throws.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/ObjectCollection.h"

class TDynamicLibrary;

namespace FiltersUnit {

// "SolvendFilterProc": the 768-byte block of sender, recipients and message
// path; not 0 refuses the message.
using TFilterProc = std::int32_t (*)(void* block);
// "SolvendFilterProc2": the item list, the reply buffer and its length.
using TFilterProc2 = std::int32_t (*)(void* items, void* reply, std::int32_t* replyLength);

inline constexpr char kFilterProcName[] = "SolvendFilterProc";
inline constexpr char kFilterProc2Name[] = "SolvendFilterProc2";
inline constexpr char kStaticFiltersFile[] = "staticfilters.dat";
// The length of a line read and of each text field.
inline constexpr std::size_t kFilterTextMax = 255;

class TFilterObject {
 public:
  std::shared_ptr<TDynamicLibrary> Library;  // none unless loaded with libraries
  TFilterProc FilterProc = nullptr;
  TFilterProc2 FilterProc2 = nullptr;
  std::string Title;
  std::string Message;      // the refusal text after "554 5.7.1 "
  std::string SMTPMessage;  // a complete SMTP reply
  std::string Path;         // "Filter=": the library file
  std::uint8_t Enabled = 1;
};

using TFilterPluginList = TObjectCollection<TFilterObject>;

}  // namespace FiltersUnit

// True while the process-wide list exists.
bool FilterPluginsLoaded();
// The process-wide list, or nullptr; read it only while holding global lock 0.
FiltersUnit::TFilterPluginList* FilterPlugins();

// Fills `list`, or the process-wide list when it is nullptr, from fileName
// (empty: configuration folder + "staticfilters.dat"). The list's entries
// are freed first (the process-wide list itself goes, and comes back with
// the first plug-in read). A file that cannot be opened leaves the list
// empty. withoutLibraries reads the entries only.
void LoadFilterPlugins(FiltersUnit::TFilterPluginList* list, const std::string& fileName, bool withoutLibraries);

// The entries of `list` (nullptr or the process-wide list: that list) are
// freed and their libraries released; true when the process-wide list
// itself was freed.
bool FreeFilterPlugins(FiltersUnit::TFilterPluginList* list);
