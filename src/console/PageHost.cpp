#include "console/PageHost.h"

#include "ui/ListView.h"

namespace {

IPageHost* g_pageHost = nullptr;

IPageHost& NullPageHost() {
  static IPageHost host;
  return host;
}

}  // namespace

// No services: each call hands out an empty set, so that what a caller
// registers with a host that has none is forgotten at once.
TShellServices& IPageHost::HostServices() {
  static TShellServices none;
  none = TShellServices{};
  return none;
}

IPageHost& PageHost() { return g_pageHost ? *g_pageHost : NullPageHost(); }

bool HasPageHost() { return g_pageHost != nullptr; }

void SetPageHost(IPageHost* host) { g_pageHost = host; }

IAccountPicker& PageAccountPicker() {
  return g_pageHost ? g_pageHost->HostServices().Picker() : ShellServices().Picker();
}

void UseWindowImages(ui::TListView& list) {
  if (ui::TImageList* images = PageHost().FunctionImages()) list.SetSmallImages(images);
}
