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
// (a ".." component or a NUL refuses it), nor may the file it resolves to
// once links are followed; an absolute one is used as given, since naming
// the library is what the file is for. Either way the file loaded is the
// resolved one, and it must be owned by root or the process's effective
// user and not be writable by group or others (FilterLibraryTrusted);
// a refused library is named in the error log. A library that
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

#include "contentfilter/FilterPluginContract.h"
#include "foundation/ObjectCollection.h"

class TDynamicLibrary;

namespace FiltersUnit {

// The entry points as FilterPluginContract.h declares them.
using TFilterProc = TFilterProcFunction;
using TFilterProc2 = TFilterProc2Function;

inline constexpr char kFilterProcName[] = CORVANE_FILTER_PROC;
inline constexpr char kFilterProc2Name[] = CORVANE_FILTER_PROC2;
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

// The engines' use of the process-wide list. Until LoadFilterPlugins or
// FreeFilterPlugins is called for it, the list follows "staticfilters.dat"
// of the configuration folder, libraries loaded: the first call reads the
// file and a later call reads it again when its stamp (size, modification
// time, inode) changed, so what the external filters page saves applies to
// the next message. A reload never unloads a library that a running call
// uses: each call holds the library's handle for as long as it needs it.
// RefreshFilterPlugins follows the file and answers FilterPluginsLoaded().
bool RefreshFilterPlugins();
// Back to following the file (the state at program start), for tests and a
// process that opens another installation.
void FollowFilterPluginsFile();

// Runs the process-wide list over a message in list order (after
// RefreshFilterPlugins); not 0 when a plug-in refused it, with the reply in
// reply and the plug-in's Title in title (when given). The plain block holds
// the message's first "From: " and "To: " headers, encoded words decoded,
// and the path; an extended entry gets only the path (and the end item).
// The run stops, and the message passes, at the end of the list, at an
// entry that is switched off or has no library, and after a plug-in call
// that failed. A refusal's reply: an extended entry's reply text, else the
// entry's SMTPMessage; a plain entry's SMTPMessage, else "554 5.7.1 " and
// its Message ("Message cannot be accepted, filter rejection" when empty).
// Each entry is read under global lock 0; the plug-in is called outside it.
std::int32_t CheckStaticFilters(const std::string& messageFile, std::string& reply, std::string* title = nullptr);
