/*
 * Registers the row of every service settings page form (proxy, web, FTP, routing, certificates,
 * SIP, database, tools, scheduling, content filter, IM, external filters, relay and sub-domains)
 * with the console's form table, one Register call per row, in a single pass. The includes are
 * here only to declare the row functions; each row is built by its own function call at the moment
 * it is handed to the table. After all rows are in, the function gives the shell services the page
 * dialogs object, so the main window reaches the tool dialogs through the shell services once this
 * has run.
 */
#include "pages/PageForms.h"

#include "console/forms/ConsoleMain.h"
#include "pages/contentfilter/ActionValueForms.h"
#include "pages/contentfilter/ConditionValueForms.h"
#include "pages/contentfilter/ContentExportImportForm.h"
#include "pages/contentfilter/ContentFilterForm.h"
#include "pages/contentfilter/ContentFilterItemForm.h"
#include "pages/contentfilter/HeaderFooterForm.h"
#include "pages/contentfilter/ContentMessageForm.h"
#include "pages/contentfilter/ExternalFilterItemForm.h"
#include "pages/contentfilter/ExternalFiltersForm.h"
#include "pages/ftp/FTPPermissionsForm.h"
#include "pages/ftp/FTPServiceItemForm.h"
#include "pages/ftp/FTPServicesForm.h"
#include "pages/ftp/FTPSyncForm.h"
#include "pages/ftp/FTPUserForm.h"
#include "pages/misc/PatternsForm.h"
#include "pages/misc/SubDomainsForm.h"
#include "pages/misc/TarpitForm.h"
#include "pages/services/ETRNForm.h"
#include "pages/services/IPRelayForm.h"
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
#include "pages/tools/DayTimeServersForm.h"
#include "pages/tools/IMHostForm.h"
#include "pages/tools/IMServiceForm.h"
#include "pages/tools/IMServiceItemForm.h"
#include "pages/tools/LoadBalanceForm.h"
#include "pages/tools/MailArchiveForm.h"
#include "pages/tools/MigrateForm.h"
#include "pages/tools/ODBCForm.h"
#include "pages/tools/RemoteServerForm.h"
#include "pages/tools/RemoteServerWatchdogItemForm.h"
#include "pages/tools/TaskScheduleForm.h"
#include "pages/tools/TaskScheduleItemForm.h"
#include "pages/tools/PageDialogs.h"
#include "pages/services/CertificatesForm.h"
#include "pages/services/DigitalCertForm.h"
#include "pages/services/ServiceItemForm.h"

// Adds straight into the caller's table and returns nothing; nothing here looks at what Register
// does with a row, so a second call would hand every row to the table again.
void RegisterPageForms(TConsoleFormTable& table) {
  table.Register(ProxyFormRow());
  table.Register(WebServiceFormRow());
  table.Register(WebHostFormRow());
  table.Register(FTPServicesFormRow());
  table.Register(FTPServiceItemFormRow());
  table.Register(FTPUserFormRow());
  table.Register(FTPPermissionsFormRow());
  table.Register(FTPSyncFormRow());
  table.Register(RedirectFormRow());
  table.Register(RouteFormRow());
  table.Register(ServiceItemFormRow());
  // IPAddressFormRow, SecuredConnFormRow, SSLTunnelFormRow, ETRNClientFormRow and
  // PatternItemFormRow have no header of their own above; their declarations come from one of the
  // included headers of the same area.
  table.Register(IPAddressFormRow());
  table.Register(DigitalCertFormRow());
  table.Register(CertificatesFormRow());
  table.Register(SecuredConnFormRow());
  table.Register(SIPRulesFormRow());
  table.Register(SIPRuleFormRow());
  table.Register(SIPConditionFormRow());
  table.Register(SIPGatewaysFormRow());
  table.Register(SIPGatewayFormRow());
  table.Register(ODBCFormRow());
  table.Register(BackupFormRow());
  table.Register(DiagnosticsFormRow());
  table.Register(MigrateFormRow());
  table.Register(LoadBalanceFormRow());
  table.Register(MailArchiveFormRow());
  table.Register(PatternsFormRow());
  table.Register(PatternItemFormRow());
  table.Register(TarpitFormRow());
  table.Register(AboutFormRow());
  table.Register(RemoteServerFormRow());
  table.Register(RemoteServerWatchdogItemFormRow());
  table.Register(TaskScheduleFormRow());
  table.Register(TaskScheduleItemFormRow());
  table.Register(DayTimeServersFormRow());
  table.Register(SSLTunnelFormRow());
  table.Register(ETRNFormRow());
  table.Register(ETRNClientFormRow());
  // The content-filter dialog and its value dialogs.
  table.Register(ContentFilterItemFormRow());
  table.Register(ContentExecutableFormRow());
  table.Register(ContentBoolRow());
  table.Register(ContentSizeRow());
  table.Register(ContentHeaderRow());
  table.Register(ContentEditHeaderRow());
  table.Register(SenderRecipientFormRow());
  table.Register(HeaderFooterFormRow());
  table.Register(ContentActionFormRow());
  table.Register(AppendFileRow());
  table.Register(RFC822ViolationFormRow());
  table.Register(ContentAVFormRow());
  table.Register(ExtractAttachRow());
  table.Register(ContentSpamGenuineFormRow());
  table.Register(ContentTimeFormRow());
  // The IM host and service rows sit inside the content-filter run; the calls simply go in the
  // order written, and the remaining rows after the filter list belong to external filters, IP
  // relay and sub-domains.
  table.Register(IMHostFormRow());
  table.Register(IMServiceFormRow());
  table.Register(IMServiceItemFormRow());
  table.Register(ContentFilterFormRow());
  table.Register(ContentExportImportFormRow());
  table.Register(ContentMessageFormRow());
  table.Register(ExternalFiltersFormRow());
  table.Register(ExternalFilterItemFormRow());
  table.Register(IPRelayFormRow());
  // The last row; the dialogs object below is set only after every row is in the table.
  table.Register(SubDomainsFormRow());
  // The main window reaches the tool dialogs through this object.
  ShellServices().SetDialogs(&PageDialogs());
}
