/*
 * Holds the table behind the list-file buttons and turns a tag, plus the accounts frame's state,
 * into a target. FindListFileRow binary-searches the table by tag. ResolveListFile copies the
 * row's action, example page and read-only flag, then builds the path from the root the row names.
 * Every name taken from the account shown must pass IsPlainPathName before it becomes a path
 * component, and configured names go through UnderConfig. Rows 1 and 3 and the remote-data rows
 * may also return a default name that the frame keeps. Nothing here reads the disk.
 */
#include "console/ListFileTags.h"

#include <algorithm>
#include <iterator>

#include "foundation/StringUnit.h"
#include "store/settings/PathResolution.h"

namespace {

using A = TListFileAction;
using R = TListFileRoot;
using F = TFrameField;

// The example page shared by every bypass-list row, so the editor shows the same sample for all of
// them.
constexpr std::string_view kBypass = "bypass.dat";

// One row per tag that opens something, in tag order.
constexpr TListFileRow kListFileRows[] = {
    {1, A::Editor, R::ListFile, "", "listfile.dat", F::ListFile},
    {2, A::Editor, R::Field, "", "", F::SubListFile},
    {3, A::Editor, R::Responder, "", "variables.dat", F::RespondWith},
    {4, A::Editor, R::Field, "", "", F::ValidityFile},
    {5, A::Editor, R::Config, "externalbypass.dat", kBypass, {}},
    {6, A::Editor, R::Config, "greylist.dat", kBypass, {}},
    {7, A::Editor, R::Field, "", "", F::ListServHelp},
    {8, A::AccountDefaults, R::Config, "default.ini", "", {}},
    {9, A::Editor, R::Config, "interval.dat", "", {}},
    {10, A::BlackWhite, R::Config, "filter.dat", "", {}},
    {11, A::Editor, R::Config, "messages.dat", "messages.dat", {}},
    {12, A::Editor, R::Config, "headerconvert.dat", "headerconvert.dat", {}},
    {13, A::Editor, R::Config, "diskquot.dat", "diskquot.dat", {}},
    {14, A::Editor, R::Config, "rbl.dat", "rbl.dat", {}},
    {15, A::HeaderFooter, R::Config, "tags.dat", "", {}},
    {16, A::Editor, R::Config, "policy.txt", "policy.txt", {}},
    {17, A::Editor, R::Config, "relay.dat", "relay.dat", {}},
    {18, A::Editor, R::Config, "diskspace.dat", "diskspace.dat", {}},
    {19, A::BlackWhite, R::AccountBW, "filter.dat", "", {}},
    {20, A::Editor, R::Config, "redirect.dat", "redirect.dat", {}},
    {21, A::Editor, R::Config, "demand.dat", "demand.dat", {}},
    {22, A::Editor, R::Field, "", "", F::TextFileN},
    {23, A::Editor, R::Mailbox, "norespond.dat", "", {}},
    {24, A::Editor, R::Config, "gabypass.dat", kBypass, {}},
    {25, A::Editor, R::Config, "cfbypass.dat", kBypass, {}},
    {26, A::Editor, R::Config, "rblbypass.dat", kBypass, {}},
    {27, A::Editor, R::Config, "dabypass.dat", kBypass, {}},
    {28, A::BlackWhite, R::DomainBW, "filter.dat", "", {}},
    {29, A::Editor, R::Config, "staticfilters.dat", "staticfilters.dat", {}},
    {30, A::Editor, R::Config, "tarpitbypass.dat", kBypass, {}},
    {31, A::Editor, R::Install, "ldap\\slapd.conf", "", {}},
    {32, A::Editor, R::RemoteData, ".hdr", "", {}},
    {33, A::Editor, R::Config, "servertitle.dat", "servertitle.dat", {}},
    {34, A::Editor, R::Config, "staticbypass.dat", kBypass, {}},
    {35, A::Editor, R::Field, "", "", F::ListServerList},
    {36, A::Editor, R::Config, "heloehlo.dat", "heloehlo.dat", {}},
    {37, A::Editor, R::RemoteData, ".dom", "", {}},
    {38, A::Editor, R::RemoteData, ".rt", "redirect.dat", {}},
    {39, A::Editor, R::Config, "daytimeservers.dat", "daytimeservers.dat", {}},
    {40, A::Editor, R::Field, "", "", F::Allow},
    {41, A::Editor, R::Field, "", "", F::Leave},
    {42, A::Editor, R::Config, "policy.dat", "policy.dat", {}},
    {43, A::Editor, R::Config, "domainshield.dat", "domainshield.dat", {}},
    {44, A::Editor, R::Config, "cert.dat", "cert.dat", {}},
    {45, A::Editor, R::Config, "diskquot.dat", "diskquot.dat", {}},
    {46, A::Editor, R::Config, "strings.dat", "strings.dat", {}},
    {48, A::Editor, R::Config, "ldapbypass.dat", kBypass, {}},
    {49, A::Editor, R::Config, "smtpwaitbypass.dat", kBypass, {}},
    {50, A::Editor, R::Config, "vrfybypass.dat", kBypass, {}},
    {51, A::Editor, R::Config, "groups.dat", "groups.dat", {}},
    {52, A::Editor, R::Spam, "spambypass.dat", kBypass, {}},
    {53, A::DomainRights, R::Config, "domain.dat", "", {}},
    {54, A::Editor, R::Mailbox, "spamadmin.dat", "spamadmin.dat", {}},
    {55, A::Editor, R::Config, "bind.dat", "bind.dat", {}},
    {56, A::Editor, R::Config, "tunnel.dat", "tunnel.dat", {}},
    {57, A::Editor, R::Config, "strings.dat", "strings.dat", {}},
    {58, A::Editor, R::Config, "rdnsbypass.dat", kBypass, {}},
    {59, A::Editor, R::Config, "mxbypass.dat", kBypass, {}},
    {60, A::Editor, R::Spam, "spamqueue.dat", "spamqueue.dat", {}},
    {61, A::Editor, R::Config, "iplogin.dat", "iplogin.dat", {}},
    {62, A::Editor, R::Install, "doc\\readme.txt", "", {}, true},
    {63, A::Editor, R::Install, "doc\\releasenotes.txt", "", {}, true},
    {65, A::Editor, R::Install, "examples\\formalsyntax.dat", "", {}, true},
    {66, A::Editor, R::Config, "srsbypass.dat", kBypass, {}},
    {67, A::AccountDefaults, R::DomainFile, "default.ini", "", F::DomainName},
    {68, A::Editor, R::Config, "rejectlocalbypass.dat", kBypass, {}},
    {69, A::Editor, R::Config, "uabypass.dat", kBypass, {}},
    {70, A::Editor, R::Config, "subdomains.dat", "subdomains.dat", {}},
    {71, A::Editor, R::Config, "heloehlobypass.dat", kBypass, {}},
    {72, A::Editor, R::Config, "virusmsgadmin.txt", "variables.dat", {}},
    {73, A::Editor, R::Config, "virusmsgrecipient.txt", "variables.dat", {}},
    {74, A::Editor, R::Config, "virusmsgsender.txt", "variables.dat", {}},
    {75, A::Editor, R::Config, "virusbypass.dat", kBypass, {}},
    {76, A::Editor, R::Config, "virusmsgadminbypass.txt", kBypass, {}},
    {77, A::Editor, R::Config, "virusmsgrecipientbypass.txt", kBypass, {}},
    {78, A::Editor, R::Config, "virusmsgsenderbypass.txt", kBypass, {}},
    {79, A::Editor, R::Config, "sipsecbypass.dat", kBypass, {}},
};

// Checked at compile time: tags must rise strictly, because FindListFileRow relies on lower_bound,
// which needs sorted rows, and a repeated tag would leave one of its rows unreachable. Gaps are
// allowed; tags 47 and 64 are simply absent.
static_assert([] {
  for (std::size_t i = 1; i < std::size(kListFileRows); ++i)
    if (kListFileRows[i - 1].Tag >= kListFileRows[i].Tag) return false;
  return true;
}(), "the list-file rows are kept in tag order, one per tag");

// A configured name: relative names go under the config folder; a ".."
// component gives nothing.
std::string UnderConfig(const std::string& name, const TListFileContext& c) {
  // With no config folder the path stays empty, so the row opens nothing.
  std::string path;
  if (!c.ConfigFolder.empty()) ResolveConfigPath(name, c.ConfigFolder, path);
  return path;
}

// Decides whether a responder field is a path (it contains "\", "/" or ":") resolved under the
// config folder, or a bare file name for the domain's autoresp folder.
bool HasFolderDelimiter(std::string_view name) {
  return name.find_first_of("\\/:") != std::string_view::npos;
}

}  // namespace

// lower_bound lands on the first row whose tag is not smaller, and the equality check turns a gap
// into nullptr: tag 47 lands on row 48 and yields nullptr, and any tag above 79 reaches the end.
const TListFileRow* FindListFileRow(int tag) {
  const auto* end = std::end(kListFileRows);
  const auto* row = std::lower_bound(std::begin(kListFileRows), end, tag,
                                     [](const TListFileRow& r, int t) { return r.Tag < t; });
  return row != end && row->Tag == tag ? row : nullptr;
}

// Gives None both for a tag outside the table and for a row that reads no field.
TFrameField ListFileField(int tag) {
  const TListFileRow* row = FindListFileRow(tag);
  return row ? row->Field : TFrameField::None;
}

// The NUL must be in the delimiter set, which is why the set is built with an explicit length of
// 4; a plain string literal would end at the NUL. Example: "a.com" is plain, while "..\x", "c:"
// and "." are not.
bool IsPlainPathName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("\\/:\0", 4)) == std::string_view::npos;
}

// The target starts as Action None with an empty path, and an unknown tag returns it that way. For
// a known tag the action, example and read-only flag are set even when no path can be built, so
// callers must test Path, not Action.
TListFileTarget ResolveListFile(int tag, const TListFileContext& c,
                                std::string (*makeRemoteDataFile)(const std::string&, const std::string&)) {
  TListFileTarget target;
  const TListFileRow* row = FindListFileRow(tag);
  if (!row) return target;
  target.Action = row->Action;
  target.Example = std::string(row->Example);
  target.ReadOnly = row->ReadOnly;
  const std::string name(row->Name);
  const bool domainOk = IsPlainPathName(c.DomainName);
  const bool aliasOk = IsPlainPathName(c.FirstAlias);

  switch (row->Root) {
    case R::Config:
      // Folders end in "\", so the name is appended directly: "C:\cfg\" + "relay.dat" gives
      // "C:\cfg\relay.dat".
      if (!c.ConfigFolder.empty()) target.Path = c.ConfigFolder + name;
      break;
    case R::Install:
      if (!c.InstallFolder.empty()) target.Path = c.InstallFolder + name;
      break;
    case R::Spam:
      if (!c.SpamFolder.empty()) target.Path = c.SpamFolder + name;
      break;
    case R::Field: {
      std::string field = c.Field;
      // The list server's list file field may hold several files; the first is opened.
      if (tag == 35) field = GetToken(field, 0, ';');
      // Field rows take the trimmed field text; a relative name lands under the config folder.
      target.Path = UnderConfig(Trim(field), c);
      break;
    }
    case R::ListFile: {
      std::string field = c.Field;
      // An empty list-file field gets the default "domain\alias.txt", returned in NewField so the
      // frame keeps it. When the domain or alias is not plain, the field stays empty.
      if (field.empty() && domainOk && aliasOk) {
        field = c.DomainName + "\\" + c.FirstAlias + ".txt";
        target.NewField = field;
      }
      target.Path = UnderConfig(field, c);
      break;
    }
    case R::Responder: {
      std::string field = c.Field;
      // The default responder file is "alias.txt". A field with a delimiter resolves like any
      // configured name. A bare name goes to the domain's autoresp folder: config "C:\cfg\",
      // domain "a.com" and field "r.txt" give "C:\cfg\a.com\autoresp\r.txt". A bare name that is
      // not plain, such as "..", gets no path.
      if (field.empty() && aliasOk && domainOk) {
        field = c.FirstAlias + ".txt";
        target.NewField = field;
      }
      if (field.empty()) break;
      if (HasFolderDelimiter(field)) target.Path = UnderConfig(field, c);
      else if (domainOk && IsPlainPathName(field) && !c.ConfigFolder.empty())
        target.Path = c.ConfigFolder + c.DomainName + "\\autoresp\\" + field;
      break;
    }
    case R::Mailbox:
      if (!c.MailboxFolder.empty()) target.Path = c.MailboxFolder + name;
      break;
    case R::AccountBW:
      // A known mailbox folder wins. Otherwise the folder is built from "domain\alias\" through
      // MailboxPath, and only when both names are plain.
      if (!c.MailboxFolder.empty()) {
        target.Path = c.MailboxFolder + name;
      } else if (domainOk && aliasOk) {
        std::string folder;
        MailboxPath(c.DomainName + "\\" + c.FirstAlias + "\\", false, "", folder);
        if (!folder.empty()) target.Path = folder + name;
      }
      // Kind 69 marks the account list, whichever way the path was found.
      target.Kind = 69;
      break;
    case R::DomainBW:
      if (domainOk && !c.ConfigFolder.empty()) target.Path = c.ConfigFolder + c.DomainName + "\\" + name;
      target.Kind = 27;
      break;
    case R::DomainFile:
      // Here the field itself holds a domain name, so it must be plain: "a.com" gives the config
      // folder + "a.com\default.ini".
      if (IsPlainPathName(c.Field) && !c.ConfigFolder.empty())
        target.Path = c.ConfigFolder + c.Field + "\\" + name;
      break;
    case R::RemoteData: {
      std::string data = c.RemoteDataFile;
      // The maker is called only when there is no data file name, a maker was passed and both
      // names are plain; the made name comes back in NewRemoteDataFile. The row's suffix is then
      // appended, so "x" + ".hdr" gives "x.hdr" under the config folder.
      if (data.empty() && makeRemoteDataFile && domainOk && aliasOk) {
        data = makeRemoteDataFile(c.DomainName, c.FirstAlias);
        target.NewRemoteDataFile = data;
      }
      if (!data.empty()) target.Path = UnderConfig(data + name, c);
      break;
    }
  }
  // Kinds are set after the switch. Tag 10 is the global list (24). For the account defaults rows,
  // tag 8 sets both tab bits (3: Domains and Users) and tag 67 only bit 1 (2: Users).
  if (row->Action == A::BlackWhite && tag == 10) target.Kind = 24;
  if (row->Action == A::AccountDefaults) target.Kind = tag == 8 ? 3 : 2;
  return target;
}
