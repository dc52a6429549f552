// An account record as a listing, a lookup or a remote reply delivers it,
// shown on the user page and stored back: any bytes fill the controls
// without harm; a number the page cannot store (a negative size or count)
// is refused with a message on its control, anything else gives values the
// page can store again, and the stored form settles: a text cut to its
// field may lose a trailing blank once more, after that another pass leaves
// the record byte for byte as it is.
#include <algorithm>
#include <memory>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "support/AccountsFrameHost.h"
#include "accounts/frame/FrameAccounts.h"
#include "accounts/pages/AccountPageTables.h"
#include "accounts/pages/UserAccountPage.h"
#include "store/data/DataAccess.h"
#include "ui/Application.h"
#include "ui/UI.h"

namespace {

// The page, made once.
struct TPage {
  bool remote = false;
  TDataAccess data{&remote};
  ui::TApplication app;
  ui::TForm* form = app.Make<ui::TForm>("MessageForm");
  testsupport::TAccountsFrameHost host{data, *form};
  TFrameAccounts* frame = new TFrameAccounts(&app, host);
  TUserAccountPage page{*frame};
};

TAccountRecord ShowAndStore(TPage& p, const TAccountRecord& record, bool& ok) {
  p.frame->Filling = true;
  const TAccountHeldValues held = RecordToControls(kUserPageControls, record, p.frame);
  p.frame->Filling = false;
  TAccountRecord stored = record;
  const TBindResult result =
      ControlsToRecord(kUserPageControls, p.frame, held, [](ui::TComponent*, bool) { return true; }, stored);
  ok = result.Ok;
  CORVANE_FUZZ_CHECK(ok || (result.Control != nullptr && !result.Message.empty()));
  return stored;
}

}  // namespace

CORVANE_FUZZ_TARGET(account_page) {
  static TPage* page = new TPage;
  TAccountRecord record;
  record.Overlay(std::span<const std::uint8_t>(data, std::min(size, kAccountRecordSize)));
  bool ok = false;
  const TAccountRecord once = ShowAndStore(*page, record, ok);
  // Refused: the record held a number the page does not store.
  if (!ok) return 0;
  const TAccountRecord twice = ShowAndStore(*page, once, ok);
  CORVANE_FUZZ_CHECK(ok);
  const TAccountRecord thrice = ShowAndStore(*page, twice, ok);
  CORVANE_FUZZ_CHECK(ok);
  CORVANE_FUZZ_CHECK(thrice.Bytes() == twice.Bytes());
  return 0;
}
