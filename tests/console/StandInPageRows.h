#pragma once
// Rows of the settings pages that the main window's tests stand in for with
// recording pages, as their subsystems register them (the console's tests do
// not link those subsystems; PagesFit checks the program's own rows).
#include <initializer_list>

#include "console/PageRow.h"

namespace consoletest {

inline TPageRow StandInPageRow(std::string_view form, TSettingsPageKind kind, std::string_view panel, int panelRank,
                               TReloadStep reload, int reloadRank, int applyRank) {
  return {.FormName = form,
          .CreationRank = 50,
          .Factory = [](ui::TApplication&) -> ui::TForm* { return nullptr; },
          .Page = kind,
          .Panel = panel,
          .PanelRank = panelRank,
          .Reload = reload,
          .ReloadRank = reloadRank,
          .ApplyRank = applyRank};
}

// The built pages' rows; `rows` gets them in addition to its own.
inline void AddStandInPageRows(TPageRowTable& rows) {
  using K = TSettingsPageKind;
  using R = TReloadStep;
  for (const TPageRow& row : std::initializer_list<TPageRow>{
           StandInPageRow("TContentFilterForm", K::ContentFilter, "FilteringPanel", 1, R::Reset, 12, 0),
           StandInPageRow("TBackupForm", K::Backup, "BackupPanel", 0, R::ResetShow, 6, 2),
           StandInPageRow("TBWForm", K::BlackWhite, "FilteringPanel", 2, R::Reset, 13, 0),
           StandInPageRow("TExternalFiltersForm", K::ExternalFilters, "FilteringPanel", 3, R::ResetEnter, 14, 0),
           StandInPageRow("TIPRelayForm", K::IPRelay, "SecurityPanel", 0, R::ResetEnter, 11, 0),
           StandInPageRow("TSubDomainsForm", K::SubDomains, "AccountGlobalPanel", 1, R::ResetShow, 8, 0),
           StandInPageRow("TProxyForm", K::Proxy, "WebServicePanel", 2, R::Reset, 2, 1),
           StandInPageRow("TSpamEngineForm", K::SpamEngine, "AntiSpamPanel", 0, R::ResetShow, 26, 6),
           StandInPageRow("TWebServiceForm", K::WebService, "WebServicePanel", 1, R::ResetShow, 1, 7),
           StandInPageRow("TRedirectForm", K::Redirect, "SMTPServerPanel", 0, R::ResetShow, 10, 0),
           StandInPageRow("TIMHostForm", K::IMHost, "InstantMessagingPanel", 1, R::Reset, 27, 0),
           StandInPageRow("TIMServiceForm", K::IMService, "InstantMessagingPanel", 2, R::ResetEnter, 28, 0),
           StandInPageRow("TFTPServicesForm", K::FTPServices, "FTPServicePanel", 0, R::ResetShow, 3, 8),
           StandInPageRow("TMigrateForm", K::Migrate, "MigrationPanel", 0, R::ResetShow, 4, 10),
           StandInPageRow("TSIPRulesForm", K::SIPRules, "SIPPanel", 1, R::Reset, 16, 0),
           StandInPageRow("TSIPGatewaysForm", K::SIPGateways, "SIPPanel", 2, R::ResetEnter, 17, 0),
       })
    rows.Register(row);
}

}  // namespace consoletest
