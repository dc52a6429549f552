#pragma once
// The steps in which the main window reaches the registered settings pages,
// each in the order the pages' rows give (PageRow.h; a page is found by its
// kind in the shell services, ShellServices.h):
// - entering a content panel shows the pages of that panel, in panel rank;
// - a reload takes the pages' reload steps in reload rank: it resets each
//   page and, after a page whose step says so, shows that page again, or
//   enters its panel again, when that panel is the one shown now;
// - Apply asks the pages with an apply rank to write their changes, in that rank.
// A kind nobody registered is the null page: its steps do nothing.
//
// Nothing is owned. User-interface thread only.
#include <functional>
#include <string_view>
#include <vector>

#include "console/PageRow.h"
#include "console/ShellServices.h"

// The enter step of `panel`: the FormShow of its pages, in order.
void ShowPanelPages(const TShellServices& services, const TPageRowTable& rows, std::string_view panel);

// The reload's steps over the pages. `enterPanel` runs a panel's enter step
// (the panel's own handler, which may do more than show its pages). A step
// that throws stops the run (the caller's guard decides what that means).
// True when a step entered the current panel.
bool ResetSettingsPages(const TShellServices& services, const TPageRowTable& rows, std::string_view currentPanel,
                        const std::function<void(std::string_view panel)>& enterPanel);

// Apply's step over the pages: SaveChanges (not forced) in apply rank.
void StoreSettingsPages(const TShellServices& services, const TPageRowTable& rows);
