// An account record of any kind, or a remote download account record, as a
// listing, a lookup, "remote.cfg" or a remote reply delivers it, shown on
// its kind's page and stored back: any bytes fill the controls without harm;
// a number the page cannot store (a negative size or count) is refused with
// a message on its control, anything else gives values the page can store
// again, and the stored form settles:
// after one pass that brings the record into the page's form, another pass
// leaves it byte for byte as it is. The first input byte picks the page.
#include <algorithm>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "accounts/frame/FrameAccounts.h"
#include "accounts/pages/AccountPageTables.h"
#include "accounts/pages/AccountPageKit.h"
#include "accounts/pages/RemoteAccountPage.h"
#include "store/data/DataAccess.h"
#include "support/AccountsFrameHost.h"
#include "ui/Application.h"
#include "ui/UI.h"

namespace {

// Every kind's page, made once.
struct TPages {
  bool remote = false;
  TDataAccess data{&remote};
  ui::TApplication app;
  ui::TForm* form = app.Make<ui::TForm>("MessageForm");
  testsupport::TAccountsFrameHost host{data, *form};
  TFrameAccounts* frame = new TFrameAccounts(&app, host);
  TGroupPage group{*frame};
  TMailingListPage mailingList{*frame};
  TListServerPage listServer{*frame};
  TExecutablePage executable{*frame};
  TStaticRoutePage staticRoute{*frame};
  TNotificationPage notification{*frame};
  TCatalogPage catalog{*frame};
  TRemoteAccountPage remoteAccount{*frame};
};

const TBindChangedTest kAll = [](ui::TComponent*, bool) { return true; };

template <class Rows, class Record>
Record AccountKindPagesShowAndStore(TPages& p, Rows rows, const Record& record, bool& ok) {
  p.frame->Filling = true;
  const auto held = RecordToControls(rows, record, p.frame);
  p.frame->Filling = false;
  Record stored = record;
  const auto result = ControlsToRecord(rows, p.frame, held, kAll, stored);
  ok = result.Ok;
  CORVANE_FUZZ_CHECK(ok || (result.Control != nullptr && !result.Message.empty()));
  return stored;
}

template <class Rows, class Record>
void Settles(TPages& p, Rows rows, const Record& record) {
  bool ok = false;
  const Record once = AccountKindPagesShowAndStore(p, rows, record, ok);
  // Refused: the record held a number the page does not store.
  if (!ok) return;
  const Record twice = AccountKindPagesShowAndStore(p, rows, once, ok);
  CORVANE_FUZZ_CHECK(ok);
  const Record thrice = AccountKindPagesShowAndStore(p, rows, twice, ok);
  CORVANE_FUZZ_CHECK(ok);
  CORVANE_FUZZ_CHECK(thrice.Bytes() == twice.Bytes());
}

}  // namespace

CORVANE_FUZZ_TARGET(account_kind_pages) {
  static TPages* pages = new TPages;
  if (size == 0) return 0;
  const int kinds[] = {kPageGroup,       kPageMailingList, kPageListServer, kPageExecutable,
                       kPageStaticRoute, kPageNotification, kPageCatalog,   kPageRemoteAccount};
  const int kind = kinds[data[0] % std::size(kinds)];
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  if (kind == kPageRemoteAccount) {
    TRemoteAccountRecord record;
    record.Overlay(bytes);
    Settles(*pages, kRemoteAccountPageControls, record);
  } else {
    TAccountRecord record;
    record.Overlay(bytes);
    Settles(*pages, AccountPageControls(kind), record);
  }
  return 0;
}
