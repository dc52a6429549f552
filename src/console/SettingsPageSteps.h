#pragma once
// The fixed orders in which the main window reaches the registered settings
// pages (ShellServices.h; a page is found by its kind, its panel is the one in
// its row of kSettingsPages):
// - entering a content panel shows the pages of that panel (PanelPages);
// - a reload tells every page to read its files again at its next show, in
//   the order of kReloadSteps, and after some of the resets shows a page
//   again, or enters its panel again, when that panel is the one shown now;
// - Apply asks the pages that store on Apply to write their changes, in the
//   order of kApplyOrder.
// A kind nobody registered is the null page: its steps do nothing.
//
// Nothing is owned. User-interface thread only.
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "console/ShellServices.h"

// Panels whose enter step shows other pages than the one page whose row
// names the panel, in the order given. Every other panel shows the page whose
// row names it, if any.
struct TPanelPages {
  std::string_view Panel;
  std::span<const TSettingsPageKind> Pages;
};
namespace settings_page_steps_detail {
using K = TSettingsPageKind;
inline constexpr K kAccountGlobal[] = {K::SubDomains, K::SharedFolders};
inline constexpr K kWebService[] = {K::WebService, K::Proxy};
inline constexpr K kFiltering[] = {K::ContentFilter, K::BlackWhite, K::ExternalFilters};
inline constexpr K kInstantMessaging[] = {K::IMHost, K::IMService};
inline constexpr K kSIP[] = {K::SIPRules, K::SIPGateways};
inline constexpr K kAdvanced[] = {K::Patterns};  // the patterns page shows here as well

inline constexpr TPanelPages kPanelPages[] = {
    {"AccountGlobalPanel", kAccountGlobal}, {"WebServicePanel", kWebService},
    {"FilteringPanel", kFiltering},         {"InstantMessagingPanel", kInstantMessaging},
    {"SIPPanel", kSIP},                     {"AdvancedPanel", kAdvanced},
};
}  // namespace settings_page_steps_detail
using settings_page_steps_detail::kPanelPages;

// What a reload shows again after a reset, when the panel of `Shown` (its
// row's panel) is the content panel shown now.
enum class TReloadShow : std::uint8_t {
  None,
  Page,   // the FormShow of `Shown`
  Panel,  // the enter step of the panel of `Shown` (all the pages it holds)
};
struct TPageReloadStep {
  TSettingsPageKind Reset;
  TReloadShow Show;
  TSettingsPageKind Shown;
};

namespace settings_page_steps_detail {
constexpr TPageReloadStep Reset(K k) { return {k, TReloadShow::None, k}; }
constexpr TPageReloadStep ResetShow(K k, K shown) { return {k, TReloadShow::Page, shown}; }
constexpr TPageReloadStep ResetShow(K k) { return {k, TReloadShow::Page, k}; }
constexpr TPageReloadStep ResetEnter(K k) { return {k, TReloadShow::Panel, k}; }

inline constexpr TPageReloadStep kReloadSteps[] = {
    Reset(K::WebService),
    // The web service page stands for its panel here; the proxy page loads
    // when the panel is entered.
    ResetShow(K::Proxy, K::WebService),
    ResetShow(K::FTPServices),
    ResetShow(K::Migrate),
    ResetShow(K::LoadBalance),
    ResetShow(K::Backup),
    ResetShow(K::MailArchive),
    ResetShow(K::SubDomains),
    ResetShow(K::SharedFolders),
    ResetShow(K::Redirect),
    ResetEnter(K::IPRelay),
    Reset(K::ContentFilter),
    Reset(K::BlackWhite),
    ResetEnter(K::ExternalFilters),
    ResetEnter(K::GlobalGW),
    Reset(K::SIPRules),
    ResetEnter(K::SIPGateways),
    ResetShow(K::ETRN),
    ResetShow(K::RemoteServer),
    ResetShow(K::TaskSchedule),
    ResetShow(K::DayTimeServers),
    ResetShow(K::SSLTunnel),
    ResetShow(K::Patterns),
    ResetShow(K::Certificates),
    ResetShow(K::AntivirusSetting),
    ResetShow(K::SpamEngine),
    Reset(K::IMHost),
    ResetEnter(K::IMService),
};
}  // namespace settings_page_steps_detail
// The reload's steps, in the order they run.
using settings_page_steps_detail::kReloadSteps;

// The pages that store their own changes on Apply, in the order Apply asks
// them; exactly the rows of kSettingsPages that say StoresOnApply (as the
// reload's steps reset exactly those that say ResetOnReload).
inline constexpr TSettingsPageKind kApplyOrder[] = {
    TSettingsPageKind::Proxy,      TSettingsPageKind::Backup,      TSettingsPageKind::MailArchive,
    TSettingsPageKind::RemoteServer, TSettingsPageKind::AntivirusSetting, TSettingsPageKind::SpamEngine,
    TSettingsPageKind::WebService, TSettingsPageKind::FTPServices, TSettingsPageKind::LoadBalance,
    TSettingsPageKind::Migrate,
};

namespace settings_page_steps_detail {
constexpr bool Contains(std::span<const K> kinds, K kind) {
  for (K k : kinds)
    if (k == kind) return true;
  return false;
}
// A reload resets exactly the pages that reset on reload, and Apply asks
// exactly the pages that store on Apply; each once.
constexpr bool OrdersCoverThePages() {
  for (const TSettingsPageInfo& page : kSettingsPages) {
    int resets = 0, stores = 0;
    for (const TPageReloadStep& step : kReloadSteps) resets += step.Reset == page.Kind;
    for (K k : kApplyOrder) stores += k == page.Kind;
    if (resets != (page.ResetOnReload ? 1 : 0) || stores != (page.StoresOnApply ? 1 : 0)) return false;
  }
  return true;
}
// A panel that several rows name lists those pages in kPanelPages.
constexpr bool SharedPanelsAreListed() {
  for (const TSettingsPageInfo& page : kSettingsPages) {
    const TPanelPages* listed = nullptr;
    for (const TPanelPages& panel : kPanelPages)
      if (panel.Panel == page.Panel) listed = &panel;
    if (listed) {
      if (!Contains(listed->Pages, page.Kind)) return false;
      continue;
    }
    for (const TSettingsPageInfo& other : kSettingsPages)
      if (other.Kind != page.Kind && other.Panel == page.Panel) return false;
  }
  return true;
}
}  // namespace settings_page_steps_detail
static_assert(settings_page_steps_detail::OrdersCoverThePages());
static_assert(settings_page_steps_detail::SharedPanelsAreListed());

// The pages the enter step of `panel` shows, in order; empty for a panel
// without pages.
std::span<const TSettingsPageKind> PanelPages(std::string_view panel);

// The enter step of `panel`: the FormShow of its pages, in order.
void ShowPanelPages(const TShellServices& services, std::string_view panel);

// The reload's steps over the pages. `enterPanel` runs a panel's enter step
// (the panel's own handler, which may do more than show its pages). A step
// that throws stops the run (the caller's guard decides what that means).
void ResetSettingsPages(const TShellServices& services, std::string_view currentPanel,
                        const std::function<void(std::string_view panel)>& enterPanel);

// Apply's step over the pages: SaveChanges (not forced) in kApplyOrder.
void StoreSettingsPages(const TShellServices& services);
