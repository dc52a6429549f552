#pragma once
// Reading one domain's accounts for the accounts tree, away from the
// user-interface thread where it can be.
//
// RunAccountList walks one enumeration: it opens the domain's list from
// `Start`, reads until `ToList` accounts were taken (at least the first) or
// the list ends, and in file storage skips the records the account filter
// refuses (they do not count). In check-only mode it stops at the first
// account that passes. The store filter text goes to the store, which
// applies it in database storage only.
//
// TAccountListLoader runs such jobs one at a time, in the order started,
// and hands each result to its callback on the user-interface thread:
// - locally the job runs on a worker thread over the account store itself
//   (the local branch of the data-access wrappers, taken directly: the
//   remote flag may change while the worker runs), and the worker posts a
//   message to the target form when it is done;
// - remotely the job runs from a posted message on the user-interface
//   thread through the data-access wrappers, whose exchanges wait on their
//   own thread and keep the window's messages running. One enumeration at a
//   time is also what the server keeps per connection.
// CancelAll drops the waiting jobs and throws away the result of the one
// running (it stops at its next record); its callback is never called.
// The busy cursor shows while a job runs.
//
// Ownership: the loader owns its worker; the destructor cancels and joins
// it. The target form must outlive the loader. Everything but the worker
// belongs to the user-interface thread.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/accounts/AccountStore.h"
#include "store/accounts/TAccountRecord.h"

class TDataAccess;
namespace ui {
class TForm;
}

struct TAccountListRequest {
  std::string Domain;
  std::int32_t Start = 0;          // AccountListStart
  std::int32_t Max = 1000;         // MaxAccountsShown
  std::string AccountFilter;       // the tree's account filter (file storage)
  int AccountType = -1;            // the search's stored type, -1 any
  std::string StoreFilter;         // StoreFilterText of the two
  bool DatabaseStorage = false;    // the server keeps its accounts in a database
  bool CheckOnly = false;
};

// One account of a domain as the tree keeps it (the data of its node).
// Made from blocks the tree keeps for its next listing (see the .cpp): a
// large domain makes one per account on the loader's worker, and the
// tree frees them all at the next reload.
struct TUser {
  std::int32_t Position = 0;     // in the domain's list, from 0
  std::int32_t StoreIndex = -1;  // the record's index in the domain's store
  TAccountRecord Account;
  bool Complete = true;  // false: the page must first fetch the full record

  static void* operator new(std::size_t size);
  static void operator delete(void* cell, std::size_t size) noexcept;
};

struct TAccountListResult {
  bool Opened = false;
  std::int32_t Total = 0;          // as the store reported it
  bool Found = false;              // some account passed the filter
  // In list order, Position set; made once and handed on to the tree.
  std::vector<std::unique_ptr<TUser>> Accounts;
};

// The three enumeration steps, through the wrappers or the store.
class IAccountEnumeration {
 public:
  virtual ~IAccountEnumeration() = default;
  virtual bool Open(TAccountCursor& cursor, const std::string& domain, const std::string& filter,
                    std::int32_t start) = 0;
  // True at the end.
  virtual bool Next(TAccountCursor& cursor) = 0;
  virtual void Close(TAccountCursor& cursor) = 0;
};

// Through TDataAccess (user-interface thread).
class TWrapperEnumeration : public IAccountEnumeration {
 public:
  explicit TWrapperEnumeration(TDataAccess& data) : data_(data) {}
  bool Open(TAccountCursor& cursor, const std::string& domain, const std::string& filter,
            std::int32_t start) override;
  bool Next(TAccountCursor& cursor) override;
  void Close(TAccountCursor& cursor) override;

 private:
  TDataAccess& data_;
};

// The local account store (any thread).
class TStoreEnumeration : public IAccountEnumeration {
 public:
  bool Open(TAccountCursor& cursor, const std::string& domain, const std::string& filter,
            std::int32_t start) override;
  bool Next(TAccountCursor& cursor) override;
  void Close(TAccountCursor& cursor) override;
};

TAccountListResult RunAccountList(IAccountEnumeration& source, const TAccountListRequest& request,
                                  const std::atomic<bool>* cancel = nullptr);

class TAccountListLoader {
 public:
  using TDone = std::function<void(TAccountListResult result)>;
  // Messages the loader posts to the target form.
  static constexpr std::uint32_t kMsgRunRemote = 0x430;
  static constexpr std::uint32_t kMsgWorkerDone = 0x431;

  TAccountListLoader(TDataAccess& data, ui::TForm& target);
  ~TAccountListLoader();
  TAccountListLoader(const TAccountListLoader&) = delete;
  TAccountListLoader& operator=(const TAccountListLoader&) = delete;

  void Start(const TAccountListRequest& request, TDone done);
  void CancelAll();
  bool Busy() const { return running_ || !queue_.empty(); }

 private:
  struct TJob {
    TAccountListRequest Request;
    TDone Done;
  };
  void StartNext();
  void RunRemote();
  void WorkerDone();
  void Finish(TAccountListResult result);

  TDataAccess& data_;
  ui::TForm& target_;
  std::deque<TJob> queue_;
  bool running_ = false;
  TJob current_;
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::thread worker_;
  std::mutex resultMutex_;
  TAccountListResult workerResult_;
};
