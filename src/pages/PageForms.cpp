#include "pages/PageForms.h"

#include "console/forms/ConsoleMain.h"
#include "pages/contentfilter/ActionValueForms.h"
#include "pages/contentfilter/ConditionValueForms.h"
#include "pages/contentfilter/ContentExportImportForm.h"
#include "pages/contentfilter/ContentFilterForm.h"
#include "pages/contentfilter/ContentFilterItemForm.h"
#include "pages/contentfilter/HeaderFooterForm.h"
#include "pages/contentfilter/ContentMessageForm.h"
#include "pages/ftp/FTPPermissionsForm.h"
#include "pages/ftp/FTPServiceItemForm.h"
#include "pages/ftp/FTPServicesForm.h"
#include "pages/ftp/FTPSyncForm.h"
#include "pages/ftp/FTPUserForm.h"
#include "pages/misc/PatternsForm.h"
#include "pages/misc/TarpitForm.h"
#include "pages/services/ProxyForm.h"
#include "pages/services/RedirectForm.h"
#include "pages/services/RouteForm.h"
#include "pages/services/WebHostForm.h"
#include "pages/services/WebServiceForm.h"
#include "pages/sip/SIPConditionForm.h"
#include "pages/sip/SIPGatewayForm.h"
#include "pages/sip/SIPGatewaysForm.h"
#include "pages/sip/SIPRuleForm.h"
#include "pages/sip/SIPRulesForm.h"
#include "pages/tools/AboutForm.h"
#include "pages/tools/BackupForm.h"
#include "pages/tools/DiagnosticsForm.h"
#include "pages/tools/IMHostForm.h"
#include "pages/tools/IMServiceForm.h"
#include "pages/tools/IMServiceItemForm.h"
#include "pages/tools/MigrateForm.h"
#include "pages/tools/ODBCForm.h"
#include "pages/tools/PageDialogs.h"

namespace {
template <class Form>
void Add(TConsoleFormTable& table, const char* className) {
  table.Register(className, [](ui::TApplication& app) { return app.Make<Form>(""); });
}
}  // namespace

void RegisterPageForms(TConsoleFormTable& table) {
  Add<TProxyForm>(table, "TProxyForm");
  Add<TWebServiceForm>(table, "TWebServiceForm");
  Add<TWebHostForm>(table, "TWebHostForm");
  Add<TFTPServicesForm>(table, "TFTPServicesForm");
  Add<TFTPServiceItemForm>(table, "TFTPServiceItemForm");
  Add<TFTPUserForm>(table, "TFTPUserForm");
  Add<TFTPPermissionsForm>(table, "TFTPPermissionsForm");
  Add<TFTPSyncForm>(table, "TFTPSyncForm");
  Add<TRedirectForm>(table, "TRedirectForm");
  Add<TPatternsForm>(table, "TPatternsForm");
  Add<TPatternItemForm>(table, "TPatternItemForm");
  Add<TTarpitForm>(table, "TTarpitForm");
  Add<TRouteForm>(table, "TRouteForm");
  Add<TSIPRulesForm>(table, "TSIPRulesForm");
  Add<TSIPRuleForm>(table, "TSIPRuleForm");
  Add<TSIPConditionForm>(table, "TSIPConditionForm");
  Add<TSIPGatewaysForm>(table, "TSIPGatewaysForm");
  Add<TSIPGatewayForm>(table, "TSIPGatewayForm");
  Add<TODBCForm>(table, "TODBCForm");
  Add<TAboutForm>(table, "TAboutForm");
  Add<TBackupForm>(table, "TBackupForm");
  Add<TDiagnosticsForm>(table, "TDiagnosticsForm");
  Add<TMigrateForm>(table, "TMigrateForm");
  // The content-filter dialog and its value dialogs.
  Add<TContentFilterItemForm>(table, "TContentFilterItemForm");
  Add<TContentExecutableForm>(table, "TContentExecutableForm");
  Add<TContentBool>(table, "TContentBool");
  Add<TContentSize>(table, "TContentSize");
  Add<TContentHeader>(table, "TContentHeader");
  Add<TContentEditHeader>(table, "TContentEditHeader");
  Add<TSenderRecipientForm>(table, "TSenderRecipientForm");
  Add<THeaderFooterForm>(table, "THeaderFooterForm");
  Add<TContentActionForm>(table, "TContentActionForm");
  Add<TAppendFile>(table, "TAppendFile");
  Add<TRFC822ViolationForm>(table, "TRFC822ViolationForm");
  Add<TContentAVForm>(table, "TContentAVForm");
  Add<TExtractAttach>(table, "TExtractAttach");
  Add<TContentSpamGenuineForm>(table, "TContentSpamGenuineForm");
  Add<TContentTimeForm>(table, "TContentTimeForm");
  Add<TIMHostForm>(table, "TIMHostForm");
  Add<TIMServiceForm>(table, "TIMServiceForm");
  Add<TIMServiceItemForm>(table, "TIMServiceItemForm");
  Add<TContentFilterForm>(table, "TContentFilterForm");
  Add<TContentExportImportForm>(table, "TContentExportImportForm");
  Add<TContentMessageForm>(table, "TContentMessageForm");
  // The main window reaches the tool dialogs through this object.
  ShellServices().SetDialogs(&PageDialogs());
}
