// The pages of the kinds that hand mail to something other than a mailbox:
// the executable, the static route, the notification and the catalog.
#include "accounts/pages/AccountPageKit.h"
#include "ui/UI.h"

using namespace ui;

namespace {

constexpr int kX = 8;
const std::vector<std::string> kExecTypes = {"Executable", "StdCall Library", "Cdecl Library", "URL"};

}  // namespace

TExecutablePage::TExecutablePage(TFrameAccounts& frame)
    : TTableAccountPage(frame, kPageExecutable, kExecutablePageControls, "AliasExecEdit") {
  int y = 8;
  auto next = [&y] { return y += kRowHeight; };
  TTabSheet* exec = Sheet("ExecutableSheet", "Executable");
  Edit("AliasExecEdit", exec, "Alias:", kX, y);
  Edit("DescExecEdit", exec, "Description:", kX, next());
  Combo("ExecType", exec, "Type:", kX, next(), kExecTypes);
  Edit("ApplicationEdit", exec, "Application:", kX, next());
  Edit("ParameterEdit", exec, "Parameters:", kX, next());
  Button("ParamButton", exec, "...", kX + kLabelWidth + 224, y, 28)->OnClick = [this](TComponent* s) {
    frame_.ParamButtonClick(s);
  };
  Edit("ExecPass", exec, "Password:", kX, next())->SetPasswordChar(U'*');
  Edit("CopyForwardEdit", exec, "Forward to:", kX, next());
  Check("ExecutableAVScanning", exec, "Anti-Virus", kX, next());
  BlackWhiteSheet("BWExecSheet", "ExecBW");
  pageControl_->SetActivePageIndex(0);
}

TStaticRoutePage::TStaticRoutePage(TFrameAccounts& frame)
    : TTableAccountPage(frame, kPageStaticRoute, kStaticRoutePageControls, "SRAliasEdit") {
  int y = 8;
  auto next = [&y] { return y += kRowHeight; };
  TTabSheet* route = Sheet("StaticRouteSheet", "Static Route");
  Edit("SRAliasEdit", route, "Alias:", kX, y);
  Edit("SRDescEdit", route, "Description:", kX, next());
  Combo("SRActiveBox", route, "Action:", kX, next(),
        {"Forward to address", "Forward to domain", "Forward to host", "Deliver to this domain", "Delete"});
  Edit("SRValueEdit", route, "Value:", kX, next());
  Check("ExternalDomain", route, "Forward", kX, next());
  Edit("SRSaveTo", route, "Forward to:", kX, next());
  TGroupBox* filter = Group("RouteFilterBox", route, "Filter", kX, next(), 440, 110);
  Radio("RouteAll", filter, "All", 8, 20);
  Radio("DefaultFilterRadio", filter, "Filter", 8, 48);
  Radio("ExternalFilterRadio", filter, "External", 8, 76);
  Edit("ExternalFilterEdit", filter, nullptr, kLabelWidth, 76);
  Button("ExternalFilterButton", filter, "...", kLabelWidth + 224, 76, 28)->OnClick = [this](TComponent* s) {
    frame_.ExternalFilterButtonClick(s);
  };
  y += 112;
  Combo("StaticExecType", route, "Type:", kX, next(), kExecTypes);
  Check("StaticRouteAVScanning", route, "Anti-Virus", kX, next());
  BlackWhiteSheet("BWStaticSheet", "StaticBW");
  pageControl_->SetActivePageIndex(0);
}

TNotificationPage::TNotificationPage(TFrameAccounts& frame)
    : TTableAccountPage(frame, kPageNotification, kNotificationPageControls, "SMSAliasEdit") {
  int y = 8;
  auto next = [&y] { return y += kRowHeight; };
  TTabSheet* notify = Sheet("NotificationSheet", "Notification");
  Edit("SMSAliasEdit", notify, "Alias:", kX, y);
  Edit("SMSDescEdit", notify, "Description:", kX, next());
  Edit("SMSToEdit", notify, "Notify to:", kX, next());
  Edit("SMSForward", notify, "Forward to:", kX, next());
  Combo("SMSFromComboBox", notify, "Originator:", kX, next(), {"Blank", "Sender", "From"});
  Edit("SMSFromEdit", notify, "From:", kX, next());
  Check("SMSSendBox", notify, "Send", kX, next());
  Check("NotifyIM", notify, "Instant messaging notification", kX, next());
  Check("NotifyAVScanning", notify, "Anti-Virus", kX, next());

  y = 8;
  TTabSheet* options = Sheet("NotifyOptionsSheet", "Options");
  NumberEdit("SMSSizeEdit", options, "Max message size (Bytes):", kX, y);
  NumberEdit("SMSCountEdit", options, "Split to multiple messages (Messages):", kX, next());
  Check("SMSIntoSubject", options, "Insert into subject", kX, next());
  TGroupBox* include = Group("SMSIncludeBox", options, "Include", kX, next(), 440, 80);
  Check("SMSTo", include, "To", 8, 20);
  Check("SMSFrom", include, "From", 120, 20);
  Check("SMSSubject", include, "Subject", 232, 20);
  Check("SMSBody", include, "Body", 8, 48);
  Check("SMSDateTime", include, "Date/Time", 120, 48);
  y += 82;
  TGroupBox* mode = Group("SMSModeBox", options, "Messages", kX, next(), 440, 60);
  Radio("SMSAllRadio", mode, "All", 8, 24);
  Radio("SMSFilterRadio", mode, "Filter", 200, 24);
  y += 62;
  Edit("SubjectNEdit", options, "Subject:", kX, next());
  Edit("BodyNEdit", options, "Body:", kX, next());
  Edit("TextFileNEdit", options, "Text file:", kX, next());
  FileButtons("TextFileN", options, kX + kLabelWidth + 224, y, 22);
  TButton* textFile = Button("TextFileEditButton", options, "...", kX + kLabelWidth + 224 + 64, y, 28);
  textFile->Tag = 3;
  textFile->OnClick = [this](TComponent* s) { frame_.RespondEditButtonClick(s); };

  BlackWhiteSheet("BWNotifySheet", "NotifyBW");
  pageControl_->SetActivePageIndex(0);
}

void TNotificationPage::BeforeFill(TAccountRecord& record) {
  if (record.NotifyCount() == 0) record.SetNotifyCount(1);
}

TCatalogPage::TCatalogPage(TFrameAccounts& frame)
    : TTableAccountPage(frame, kPageCatalog, kCatalogPageControls, "CatalogAlias") {
  int y = 8;
  auto next = [&y] { return y += kRowHeight; };
  TTabSheet* catalog = Sheet("CatalogSheet", "Catalog");
  Edit("CatalogAlias", catalog, "Alias:", kX, y);
  Edit("CatalogDescription", catalog, "Description:", kX, next());
  Edit("CatalogPass", catalog, "Password:", kX, next())->SetPasswordChar(U'*');
  Check("CatalogAVScan", catalog, "Anti-Virus", kX, next());

  y = 8;
  TTabSheet* options = Sheet("CatalogOptionsSheet", "Options");
  Combo("CatalogOriginator", options, "Originator:", kX, y, {"Blank", "Sender", "Owner"});
  Check("CatalogCommand", options, "Command in subject", kX, next());
  Check("CatalogGet", options, "Get", kX, next());
  Check("CatalogDir", options, "Dir", kX, next());
  Check("CatalogSendTo", options, "SendTo", kX, next());

  BlackWhiteSheet("BWCatalogSheet", "CatalogBW");
  pageControl_->SetActivePageIndex(0);
}
