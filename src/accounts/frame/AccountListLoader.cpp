#include "accounts/frame/AccountListLoader.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "accounts/frame/AccountTreeRules.h"
#include "store/data/DataAccess.h"
#include "ui/Application.h"
#include "ui/Form.h"

namespace {

// The cells TUsers are made in. Listing a domain of 100,000 accounts makes
// 100,000 of them (each holds a whole record, about 3 KB) on the loader's
// worker, and the tree frees them on the user-interface thread at the next
// reload. The allocator hands such a heap back to the system once it is
// free and then grows it again a page or so per account, a system call and
// page faults for each, so the cost per account grew with the domain. The
// cells are kept for the next listing instead: blocks of cells are
// allocated as a listing needs them and reused, never freed, so the memory
// held is that of the most accounts listed at once. Any thread.
class TUserCells {
 public:
  static TUserCells& Shared() {
    static TUserCells* cells = new TUserCells;  // lives until exit, also for late frees
    return *cells;
  }

  void* Take() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!free_) Grow();
    TFree* cell = free_;
    free_ = cell->Next;
    return cell;
  }

  void Give(void* cell) noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    free_ = new (cell) TFree{free_};
  }

 private:
  struct TFree {
    TFree* Next;
  };
  static constexpr std::size_t kAlign = alignof(std::max_align_t);
  static constexpr std::size_t kCell = (sizeof(TUser) + kAlign - 1) / kAlign * kAlign;
  static constexpr std::size_t kCellsPerBlock = 256;  // about 750 KB

  void Grow() {
    blocks_.push_back(std::make_unique<std::byte[]>(kCell * kCellsPerBlock));
    std::byte* block = blocks_.back().get();
    for (std::size_t i = kCellsPerBlock; i-- > 0;) free_ = new (block + i * kCell) TFree{free_};
  }

  std::mutex lock_;
  TFree* free_ = nullptr;
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
};

}  // namespace

void* TUser::operator new(std::size_t size) {
  if (size != sizeof(TUser)) return ::operator new(size);  // a derived type
  return TUserCells::Shared().Take();
}

void TUser::operator delete(void* cell, std::size_t size) noexcept {
  if (!cell) return;
  if (size != sizeof(TUser)) return ::operator delete(cell);
  TUserCells::Shared().Give(cell);
}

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
