#include "accounts/frame/AccountListLoader.h"

#include <algorithm>

#include "accounts/frame/AccountTreeRules.h"
#include "store/DataAccess.h"
#include "ui/Application.h"
#include "ui/Form.h"

bool TWrapperEnumeration::Open(TAccountCursor& cursor, const std::string& domain, const std::string& filter,
                               std::int32_t start) {
  return data_.ServerOpenAccountList(cursor, domain, filter, 1, start);
}
bool TWrapperEnumeration::Next(TAccountCursor& cursor) { return data_.ServerNextAccount(cursor); }
void TWrapperEnumeration::Close(TAccountCursor& cursor) { data_.ServerCloseAccountList(cursor); }

bool TStoreEnumeration::Open(TAccountCursor& cursor, const std::string& domain, const std::string& filter,
                             std::int32_t start) {
  return OpenAccountList(domain, cursor, filter, 1, start);
}
bool TStoreEnumeration::Next(TAccountCursor& cursor) { return NextAccount(cursor); }
void TStoreEnumeration::Close(TAccountCursor& cursor) { CloseAccountList(cursor); }

TAccountListResult RunAccountList(IAccountEnumeration& source, const TAccountListRequest& request,
                                  const std::atomic<bool>* cancel) {
  TAccountListResult result;
  if (cancel && cancel->load()) return result;
  TAccountCursor cursor;
  result.Opened = source.Open(cursor, request.Domain, request.StoreFilter, request.Start);
  result.Total = cursor.Count;
  if (!result.Opened) return result;
  const std::int32_t toList = AccountsToList(result.Total, request.Start, request.Max);
  const bool testRecords = !request.DatabaseStorage && !request.AccountFilter.empty();
  if (!request.CheckOnly) result.Accounts.reserve(std::size_t(std::max<std::int32_t>(toList, 1)));
  std::int32_t count = 0;
  while (!(cancel && cancel->load())) {
    if (source.Next(cursor)) break;
    if (testRecords && !MatchesAccountFilter(request.AccountFilter, request.AccountType, cursor.Record)) continue;
    result.Found = true;
    if (request.CheckOnly) break;
    auto user = std::make_unique<TUser>();
    user->Position = count;
    user->StoreIndex = cursor.Position;
    user->Account = cursor.Record;
    result.Accounts.push_back(std::move(user));
    ++count;
    // Tested after the account was taken, so the first one always is.
    if (count >= toList) break;
  }
  source.Close(cursor);
  return result;
}

TAccountListLoader::TAccountListLoader(TDataAccess& data, ui::TForm& target) : data_(data), target_(target) {
  target_.OnMessage(kMsgRunRemote, [this](ui::TMessage&) { RunRemote(); });
  target_.OnMessage(kMsgWorkerDone, [this](ui::TMessage&) { WorkerDone(); });
}

TAccountListLoader::~TAccountListLoader() {
  CancelAll();
  if (worker_.joinable()) worker_.join();
  target_.OnMessage(kMsgRunRemote, nullptr);
  target_.OnMessage(kMsgWorkerDone, nullptr);
}

void TAccountListLoader::Start(const TAccountListRequest& request, TDone done) {
  queue_.push_back({request, std::move(done)});
  if (!running_) StartNext();
}

void TAccountListLoader::CancelAll() {
  queue_.clear();
  if (cancel_) cancel_->store(true);
  current_.Done = nullptr;
}

void TAccountListLoader::StartNext() {
  if (running_ || queue_.empty()) return;
  running_ = true;
  current_ = std::move(queue_.front());
  queue_.pop_front();
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  ui::Application().BeginBusy();
  if (data_.Remote()) {
    target_.PostMessage(kMsgRunRemote);
    return;
  }
  if (worker_.joinable()) worker_.join();
  worker_ = std::thread([this, request = current_.Request, cancel = cancel_] {
    TStoreEnumeration store;
    TAccountListResult result = RunAccountList(store, request, cancel.get());
    {
      std::lock_guard<std::mutex> lock(resultMutex_);
      workerResult_ = std::move(result);
    }
    target_.PostMessage(kMsgWorkerDone);
  });
}

void TAccountListLoader::RunRemote() {
  if (!running_) return;
  auto cancel = cancel_;
  TWrapperEnumeration wrappers(data_);
  TAccountListResult result = RunAccountList(wrappers, current_.Request, cancel.get());
  Finish(std::move(result));
}

void TAccountListLoader::WorkerDone() {
  if (worker_.joinable()) worker_.join();
  TAccountListResult result;
  {
    std::lock_guard<std::mutex> lock(resultMutex_);
    result = std::move(workerResult_);
    workerResult_ = TAccountListResult();
  }
  Finish(std::move(result));
}

void TAccountListLoader::Finish(TAccountListResult result) {
  running_ = false;
  ui::Application().EndBusy();
  TDone done = std::move(current_.Done);
  current_ = TJob();
  const bool cancelled = cancel_ && cancel_->load();
  cancel_.reset();
  if (done && !cancelled) done(std::move(result));
  StartNext();
}
