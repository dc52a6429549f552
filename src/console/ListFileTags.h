#pragma once
// The list-file buttons: one handler (TConfigForm::ListFileViewClick) opens
// the server file, or the dialog, that the clicked control's Tag selects.
// This unit holds the table of tags and turns a tag, with what the accounts
// frame shows, into what to open; it touches neither the disk nor a form.
//
// Paths are server paths ("\" separators). A row's file lies under the config
// folder, the install folder, the spam folder, the folder of the domain or
// mailbox shown, or is the text of an accounts-frame field (a relative name
// is put under the config folder; a name with a ".." component opens
// nothing). Names that come from the account shown (the domain name, the
// first alias) become path components only when they are plain names: no
// separator, ":", NUL, "." or "..", so an alias such as "..\..\x" cannot
// point the editor outside its folder. A row whose name cannot be made
// resolves to an empty path and opens nothing.
//
// Tags 0, 47 and 64 and every tag outside the table open nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/ShellServices.h"

// What a tag opens.
enum class TListFileAction : std::uint8_t {
  None,             // nothing
  Editor,           // the text editor on Path
  AccountDefaults,  // the account defaults dialog on Path (Tabs)
  BlackWhite,       // the black and white list editor on Path (Kind: 24 global, 27 domain, 69 account)
  HeaderFooter,     // the header and footer dialog on Path
  DomainRights,     // the default domain administrator rights dialog on Path
};

// Where a row's file lies.
enum class TListFileRoot : std::uint8_t {
  Config,      // the config folder + Name
  Install,     // the install folder + Name
  Spam,        // the spam folder + Name
  Field,       // the text of the accounts-frame field Field
  ListFile,    // tag 1: the mailing list's list file
  Responder,   // tag 3: the responder file under the domain's "autoresp\" folder
  Mailbox,     // Name in the user's mailbox folder
  AccountBW,   // tag 19: "filter.dat" of the account shown
  DomainBW,    // tag 28: "filter.dat" in the domain's folder
  DomainFile,  // Name in the folder of the domain named on the domain page
  RemoteData,  // the remote account's data file name + Name
};

struct TListFileRow {
  int Tag;
  TListFileAction Action;
  TListFileRoot Root;
  std::string_view Name;     // file name, suffix (RemoteData) or ""
  std::string_view Example;  // example page of the editor; "" none
  TFrameField Field;       // the accounts-frame field the row reads or fills; None none
  bool ReadOnly = false;     // the editor's memo is read-only
};

// The row of a tag; nullptr for a tag that opens nothing.
const TListFileRow* FindListFileRow(int tag);

// The field a tag's row reads (or fills), None when none.
TFrameField ListFileField(int tag);

// What the accounts frame shows, as far as the rows need it. Folders end in
// "\". Empty texts mean "none".
struct TListFileContext {
  std::string ConfigFolder;
  std::string InstallFolder;
  std::string SpamFolder;
  std::string DomainName;     // the domain shown in the accounts frame
  std::string FirstAlias;     // the first alias of the account shown
  std::string MailboxFolder;  // the user's mailbox folder (MailboxPath), with "\"
  std::string Field;          // the text of the row's field
  std::string RemoteDataFile; // the remote account's data file name
};

struct TListFileTarget {
  TListFileAction Action = TListFileAction::None;
  std::string Path;     // empty: nothing to open
  std::string Example;
  bool ReadOnly = false;
  int Kind = 0;         // BlackWhite: the list kind; AccountDefaults: the tabs (bit 0 Domains, bit 1 Users)
  // Rows 1 and 3 fill their empty field with a default name that stays in
  // the account: the new text of the field, when it changed.
  std::optional<std::string> NewField;
  // Rows 32, 37 and 38 on a remote account without a data file name: the
  // name made for it, which the frame keeps.
  std::optional<std::string> NewRemoteDataFile;
};

// A plain file name component: not empty, no "\", "/", ":" or NUL, not "."
// or "..".
bool IsPlainPathName(std::string_view name);

// What `tag` opens with the frame state `context`. `makeRemoteDataFile`
// makes the name of a new remote account data file from the domain name and
// the alias (MakeRemoteAccountFileName); it is asked only when a row needs one
// and none exists.
TListFileTarget ResolveListFile(int tag, const TListFileContext& context,
                                std::string (*makeRemoteDataFile)(const std::string& folder,
                                                                  const std::string& aliases) = nullptr);
