// The pages of the kinds that hand mail to something other than a mailbox:
// the executable, the static route, the notification and the catalog.
#include "accounts/dialogs/CatalogForm.h"
#include "accounts/pages/AccountPageKit.h"
#include "console/ListFileTags.h"
#include "console/MessageTexts.h"
#include "contentfilter/ContentFilterUnit.h"
#include "pages/contentfilter/ContentFilterItemForm.h"
#include "store/accounts/DomainList.h"
#include "store/data/DataAccess.h"
#include "store/remote/RemoteFiles.h"
#include "store/settings/PathResolution.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsState.h"
#include "ui/UI.h"

using namespace ui;

namespace {

// Left x coordinate of the labelled controls on every sheet of these pages; the "..." buttons sit
// in one column at this plus kLabelWidth plus 224.
constexpr int kDeliveryAccountPagesX = 8;
// Both Type combos (ExecType and StaticExecType) list these items in this order, so one item index
// picks the same kind on either page.
const std::vector<std::string> kExecTypes = {"Executable", "StdCall Library", "Cdecl Library", "URL"};

// Edits the conditions of the first filter of the content-filter file at
// `path` (a server path) and writes the file back with that filter alone.
// Remotely the file is fetched and put back like every server file: the
// path names a file on the server's machine. A file that exists but cannot
// be read is not edited, so that its filters are never replaced by an empty
// one. True when the file was written.
bool EditSingleFilterFile(TFrameAccounts& frame, const std::string& path) {
  const bool remote = frame.Data().Remote();
  TServerFileEdit file;
  std::string text;
  // Any result other than Ok or Failed leaves `text` unparsed, and the edit starts from a cleared
  // filter.
  const TFetchResult loaded = remote ? file.Fetch(path, text) : LoadLocalFile(path, text);
  if (loaded == TFetchResult::Failed) {
    // The remote and local cases report failure with different message texts, here and after the
    // save.
    ShowError(&frame, remote ? MessageTexts::cCommandError : MessageTexts::cCommandErr);
    return false;
  }
  TContentFilters filters;
  if (loaded == TFetchResult::Ok) ReadContentFiltersText(text, filters);
  TContentFilterItem filter;
  // An empty file, or text that yields no filters, opens the editor on a cleared item. Otherwise
  // the editor opens on the first filter only.
  if (filters.empty()) ClearContentFilterItem(filter);
  else filter = filters.front();
  // A cancelled editor returns false before anything is written, so the file stays as it was.
  if (!EditContentFilter(filter, true)) return false;
  const TContentFilters one{filter};
  // Remotely the filter is turned into text and put back through the same TServerFileEdit that
  // fetched it; locally SaveContentFilters writes the path directly.
  const bool stored = remote ? file.Put(path, ContentFiltersText(one)) : SaveContentFilters(path, one);
  if (!stored) ShowError(&frame, remote ? MessageTexts::cCommandError : MessageTexts::cCommandErr);
  return stored;
}

}  // namespace

// Opens the single-filter editor on the filter file named in an account field (`held`, a name
// relative to the config folder). When the field is empty, it first asks for a free name in the
// domain's folder. An existing name is never changed here, whatever the edit's outcome. A new name
// stays in the field, and the frame hears of the change, only when the file was actually written.
void EditAccountFilterFile(TFrameAccounts& frame, std::string& held, const char* extension) {
  const bool isNew = held.empty();
  if (isNew) {
    const std::string domain = GetDomainName(frame.DomainIndex());
    // The domain must pass IsPlainPathName before it is used as a folder name; otherwise the call
    // does nothing and the field stays empty.
    if (!IsPlainPathName(domain)) return;
    const auto delimiter = ServerSettings().PathDelimiter();
    std::string name;
    std::int32_t number = 0;
    // The data layer looks in the domain's folder under the config folder for an unused name with
    // `extension`. An empty result means no name could be had, and the field stays empty.
    frame.Data().ServerNextFreeFileName(ConfigFolder() + domain + delimiter, extension, name, 0, number);
    if (name.empty()) return;
    // The field keeps the config-relative form: domain "a.com", delimiter "\" and a returned name
    // "f.sr" give "a.com\f.sr". ResolveConfigPath below turns it into a full path.
    held = domain + delimiter + name;
  }
  std::string path;
  // A name that resolves to an empty path skips the editor and counts as a failed edit.
  ResolveConfigPath(held, "", path);
  const bool ok = !path.empty() && EditSingleFilterFile(frame, path);
  if (!isNew) return;
  // A new name is the account's only once its file was written.
  if (ok) frame.UserChange(nullptr);
  else held.clear();
}

TExecutablePage::TExecutablePage(TFrameAccounts& frame)
    : TTableAccountPage(frame, kPageExecutable, kExecutablePageControls, "AliasExecEdit") {
  // NextRow advances y in place. A button placed with plain y just after an edit therefore lands
  // on that edit's row.
  int y = 8;
  TTabSheet* exec = Sheet("ExecutableSheet", "Executable");
  Edit("AliasExecEdit", exec, "Alias:", kDeliveryAccountPagesX, y)->Tag = kTagExecutableAlias;
  Edit("DescExecEdit", exec, "Description:", kDeliveryAccountPagesX, NextRow(y));
  Combo("ExecType", exec, "Type:", kDeliveryAccountPagesX, NextRow(y), kExecTypes);
  Edit("ApplicationEdit", exec, "Application:", kDeliveryAccountPagesX, NextRow(y));
  // The "..." buttons hand the click, with its sender, to the frame's handlers; the page itself
  // keeps no file state.
  Button("ApplicationButton", exec, "...", kDeliveryAccountPagesX + kLabelWidth + 224, y, 28)->OnClick =
      [this](TComponent* s) { frame_.ApplicationButtonClick(s); };
  Edit("ParameterEdit", exec, "Parameters:", kDeliveryAccountPagesX, NextRow(y));
  Button("ParamButton", exec, "...", kDeliveryAccountPagesX + kLabelWidth + 224, y, 28)->OnClick = [this](TComponent* s) {
    frame_.ParamButtonClick(s);
  };
  Edit("ExecPass", exec, "Password:", kDeliveryAccountPagesX, NextRow(y))->SetPasswordChar(U'*');
  Edit("CopyForwardEdit", exec, "Forward to:", kDeliveryAccountPagesX, NextRow(y));
  Check("ExecutableAVScanning", exec, "Anti-Virus", kDeliveryAccountPagesX, NextRow(y));
  // The black/white sheet is added last, after the main sheet, and the first sheet is then made
  // active.
  BlackWhiteSheet("BWExecSheet", "ExecBW");
  pageControl_->SetActivePageIndex(0);
}

// Lays out the static route page. Its Filter box offers "All", "Filter" and "External" radios.
// "Filters..." edits the account's own filter file; the edit beside "External" holds another file,
// with its own browse button.
TStaticRoutePage::TStaticRoutePage(TFrameAccounts& frame)
    : TTableAccountPage(frame, kPageStaticRoute, kStaticRoutePageControls, "SRAliasEdit") {
  int y = 8;
  TTabSheet* route = Sheet("StaticRouteSheet", "Static Route");
  Edit("SRAliasEdit", route, "Alias:", kDeliveryAccountPagesX, y)->Tag = kTagStaticRouteAlias;
  Edit("SRDescEdit", route, "Description:", kDeliveryAccountPagesX, NextRow(y));
  Combo("SRActiveBox", route, "Action:", kDeliveryAccountPagesX, NextRow(y),
        {"Forward to address", "Forward to domain", "Forward to host", "Deliver to this domain", "Delete"});
  Edit("SRValueEdit", route, "Value:", kDeliveryAccountPagesX, NextRow(y));
  Check("ExternalDomain", route, "Forward", kDeliveryAccountPagesX, NextRow(y));
  Edit("SRSaveTo", route, "Forward to:", kDeliveryAccountPagesX, NextRow(y));
  TGroupBox* filter = Group("RouteFilterBox", route, "Filter", kDeliveryAccountPagesX, NextRow(y), 456, 110);
  Radio("RouteAll", filter, "All", 8, 20);
  Radio("DefaultFilterRadio", filter, "Filter", 8, 48);
  Button("FiltersShowButton", filter, "Filters...", kLabelWidth, 48, 90)->OnClick = [this](TComponent*) {
    // The file name lives in the held record's RouteFilterFile field rather than in a control. A
    // new name gets the ".sr" extension and is kept only once the file was written.
    EditAccountFilterFile(frame_, Held().Fields[TAccountFieldId::RouteFilterFile], ".sr");
  };
  Radio("ExternalFilterRadio", filter, "External", 8, 76);
  Edit("ExternalFilterEdit", filter, nullptr, kLabelWidth, 76);
  Button("ExternalFilterButton", filter, "...", kLabelWidth + 224, 76, 28)->OnClick = [this](TComponent* s) {
    frame_.ExternalFilterButtonClick(s);
  };
  // Group places the 110-high box on the row NextRow gave but does not move y. Adding 112 (the
  // height plus 2) puts the next rows below it.
  y += 112;
  Combo("StaticExecType", route, "Type:", kDeliveryAccountPagesX, NextRow(y), kExecTypes);
  Check("StaticRouteAVScanning", route, "Anti-Virus", kDeliveryAccountPagesX, NextRow(y));
  BlackWhiteSheet("BWStaticSheet", "StaticBW");
  pageControl_->SetActivePageIndex(0);
}

TNotificationPage::TNotificationPage(TFrameAccounts& frame)
    : TTableAccountPage(frame, kPageNotification, kNotificationPageControls, "SMSAliasEdit") {
  int y = 8;
  TTabSheet* notify = Sheet("NotificationSheet", "Notification");
  Edit("SMSAliasEdit", notify, "Alias:", kDeliveryAccountPagesX, y)->Tag = kTagNotificationAlias;
  Edit("SMSDescEdit", notify, "Description:", kDeliveryAccountPagesX, NextRow(y));
  Edit("SMSToEdit", notify, "Notify to:", kDeliveryAccountPagesX, NextRow(y));
  Edit("SMSForward", notify, "Forward to:", kDeliveryAccountPagesX, NextRow(y));
  Combo("SMSFromComboBox", notify, "Originator:", kDeliveryAccountPagesX, NextRow(y), {"Blank", "Sender", "From"});
  Edit("SMSFromEdit", notify, "From:", kDeliveryAccountPagesX, NextRow(y));
  Check("SMSSendBox", notify, "Send", kDeliveryAccountPagesX, NextRow(y));
  Check("NotifyIM", notify, "Instant messaging notification", kDeliveryAccountPagesX, NextRow(y));
  Check("NotifyAVScanning", notify, "Anti-Virus", kDeliveryAccountPagesX, NextRow(y));

  // Each sheet starts its own rows again at y = 8.
  y = 8;
  TTabSheet* options = Sheet("NotifyOptionsSheet", "Options");
  // Widens the labels for this sheet's long captions. The later buttons use LabelWidth() rather
  // than kLabelWidth so they follow the wider labels.
  SetLabelWidth(kWideLabelWidth);
  NumberEdit("SMSSizeEdit", options, "Max message size (Bytes):", kDeliveryAccountPagesX, y);
  NumberEdit("SMSCountEdit", options, "Split to multiple messages (Messages):", kDeliveryAccountPagesX, NextRow(y));
  Check("SMSIntoSubject", options, "Insert into subject", kDeliveryAccountPagesX, NextRow(y));
  TGroupBox* include = Group("SMSIncludeBox", options, "Include", kDeliveryAccountPagesX, NextRow(y), 560, 80);
  Check("SMSTo", include, "To", 8, 20);
  Check("SMSFrom", include, "From", 120, 20);
  Check("SMSSubject", include, "Subject", 232, 20);
  Check("SMSBody", include, "Body", 8, 48);
  Check("SMSDateTime", include, "Date/Time", 120, 48);
  // Skips the 80-high Include box plus 2, as after the route filter box.
  y += 82;
  TGroupBox* mode = Group("SMSModeBox", options, "Messages", kDeliveryAccountPagesX, NextRow(y), 560, 90);
  Radio("SMSAllRadio", mode, "All", 8, 24);
  Radio("SMSFilterRadio", mode, "Filter", 200, 24);
  Button("SMSFilterButton", mode, "Filters...", 216, 56, 90)->OnClick = [this](TComponent*) {
    // Same pattern as the route filter, but on the NotifyFilterFile field with the ".sms"
    // extension.
    EditAccountFilterFile(frame_, Held().Fields[TAccountFieldId::NotifyFilterFile], ".sms");
  };
  // Skips the 90-high Messages box plus 2.
  y += 92;
  Edit("SubjectNEdit", options, "Subject:", kDeliveryAccountPagesX, NextRow(y));
  Edit("BodyNEdit", options, "Body:", kDeliveryAccountPagesX, NextRow(y));
  Edit("TextFileNEdit", options, "Text file:", kDeliveryAccountPagesX, NextRow(y));
  FileButtons("TextFileN", options, kDeliveryAccountPagesX + LabelWidth() + 224, y, "Text File...", 22);
  // The edit button follows the FileButtons group: at its x plus kFileButtonWidth plus 4. Tag 3
  // travels with the sender to the frame's RespondEditButtonClick.
  TButton* textFile = Button("TextFileEditButton", options, "...", kDeliveryAccountPagesX + LabelWidth() + 224 + kFileButtonWidth + 4, y, 28);
  textFile->Tag = 3;
  textFile->OnClick = [this](TComponent* s) { frame_.RespondEditButtonClick(s); };

  BlackWhiteSheet("BWNotifySheet", "NotifyBW");
  pageControl_->SetActivePageIndex(0);
}

// Before the controls are filled, a record whose notify count is 0 is set to 1, so the controls
// never show 0. Any other stored count is left as it is.
void TNotificationPage::BeforeFill(TAccountRecord& record) {
  if (record.NotifyCount() == 0) record.SetNotifyCount(1);
}

// Lays out the catalog page: a main sheet with a "Catalogs..." button that edits the account's
// catalog file, an Options sheet, and the black/white sheet.
TCatalogPage::TCatalogPage(TFrameAccounts& frame)
    : TTableAccountPage(frame, kPageCatalog, kCatalogPageControls, "CatalogAlias") {
  int y = 8;
  TTabSheet* catalog = Sheet("CatalogSheet", "Catalog");
  Edit("CatalogAlias", catalog, "Alias:", kDeliveryAccountPagesX, y)->Tag = kTagAlias;
  Edit("CatalogDescription", catalog, "Description:", kDeliveryAccountPagesX, NextRow(y));
  Edit("CatalogPass", catalog, "Password:", kDeliveryAccountPagesX, NextRow(y))->SetPasswordChar(U'*');
  Check("CatalogAVScan", catalog, "Anti-Virus", kDeliveryAccountPagesX, NextRow(y));
  TButton* catalogs =
      Button("CatalogsButton", catalog, "Catalogs...", kDeliveryAccountPagesX + kLabelWidth, NextRow(y), 100);
  catalogs->OnClick = [this](TComponent* s) { CatalogsButtonClick(s); };

  y = 8;
  TTabSheet* options = Sheet("CatalogOptionsSheet", "Options");
  Combo("CatalogOriginator", options, "Originator:", kDeliveryAccountPagesX, y, {"Blank", "Sender", "Owner"});
  Check("CatalogCommand", options, "Command in subject", kDeliveryAccountPagesX, NextRow(y));
  Check("CatalogGet", options, "Get", kDeliveryAccountPagesX, NextRow(y));
  Check("CatalogDir", options, "Dir", kDeliveryAccountPagesX, NextRow(y));
  Check("CatalogSendTo", options, "SendTo", kDeliveryAccountPagesX, NextRow(y));

  BlackWhiteSheet("BWCatalogSheet", "CatalogBW");
  pageControl_->SetActivePageIndex(0);
}

// Same pattern as EditAccountFilterFile, applied to the CatalogFile field with the ".clg"
// extension and the catalog form. The free name is asked for first. It returns with the field
// still empty when either the name or the domain is empty.
void TCatalogPage::CatalogsButtonClick(TComponent*) {
  std::string& held = Held().Fields[TAccountFieldId::CatalogFile];
  const bool isNew = held.empty();
  if (isNew) {
    const std::string domain = GetDomainName(frame_.DomainIndex());
    std::string name;
    std::int32_t number = 0;
    frame_.Data().ServerNextFreeFileName(ConfigFolder() + domain + ServerSettings().PathDelimiter(), ".clg", name, 0,
                                         number);
    if (name.empty() || domain.empty()) return;
    held = domain + ServerSettings().PathDelimiter() + name;
  }
  std::string path;
  ResolveConfigPath(held, "", path);
  // A path that resolves empty counts as a failed edit. A new name is kept only when the form's
  // Execute returns true; an existing name is kept whatever the outcome.
  const bool ok = !path.empty() && CatalogForm().Execute(path);
  if (!isNew) return;
  if (ok) frame_.UserChange(nullptr);
  else held.clear();
}
