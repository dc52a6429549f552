/*
 * Mirrors a group account into the GroupWare service and into the shared IMAP folders.
 * SyncGroupWareGroup runs a fixed sequence of named calls through the supplied call function, all
 * within one session per group. SyncGroupWareGroupLater wraps that sequence in a job on one
 * process-wide TSerialWorker, whose single thread runs jobs in queue order. FlushGroupWareSync
 * waits on that worker until the queue is empty and no job is running.
 * SyncGroupWareGroupAsSuperUser reads the super user's credentials from the settings at the moment
 * the group is queued.
 */
#include "store/accounts/GroupAccountSync.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "foundation/LogUnit.h"

#include "foundation/mime/MimeWeb.h"
#include "store/services/GroupWareResults.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/services/ServicePipe.h"
#include "store/accounts/SharedFolders.h"

namespace {

// One worker thread that runs the queued jobs in order.
class TSerialWorker {
 public:
  // The stop flag is set and pending jobs are dropped under the lock, so Run returns at its next
  // wait and Flush waiters wake; a job already running finishes before join returns.
  ~TSerialWorker() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stop_ = true;
      jobs_.clear();
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
  }
  void Post(std::function<void()> job) {
    std::lock_guard<std::mutex> guard(lock_);
    // Once destruction has begun, posted jobs are discarded without notice.
    if (stop_) return;
    jobs_.push_back(std::move(job));
    // The thread is started on the first post and captures this; the destructor's join keeps the
    // worker alive until Run has returned.
    if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
    changed_.notify_all();
  }
  void Flush() {
    std::unique_lock<std::mutex> guard(lock_);
    // Flush also returns once stopping, so it never hangs on a worker that is being torn down.
    changed_.wait(guard, [this] { return (jobs_.empty() && !running_) || stop_; });
  }

 private:
  void Run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [this] { return stop_ || !jobs_.empty(); });
        if (stop_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
        // running_ is set before the lock is released, so Flush cannot see an empty queue between
        // the pop and the job's start and return early.
        running_ = true;
      }
      // An exception from a job is logged, and the loop goes on with the next job.
      try {
        job();
      } catch (...) {
        LogCaughtException("Bringing a group into the GroupWare service");
      }
      {
        std::lock_guard<std::mutex> guard(lock_);
        running_ = false;
      }
      changed_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool running_ = false;
  bool stop_ = false;
  std::thread worker_;
};

// A function-local static: it is created on first use and destroyed at program exit, which drops
// any groups still queued.
TSerialWorker& GroupWareWorker() {
  static TSerialWorker worker;
  return worker;
}

}  // namespace

void SyncGroupWareGroup(const TGroupAccountState& state, const std::string& superUser,
                        const std::string& superPassword, const TGroupWareCall& call) {
  // Without a call function or an address nothing is sent, not even a login.
  if (!call || state.Address.empty()) return;
  std::string session;
  // A failed login or an empty session ends the sync; no logout is sent, because no session
  // exists.
  if (!call(session, "LoginUser", superUser, superPassword, "", "") || session.empty())
    return;
  std::string ignored;
  if (state.Remove) {
    call(ignored, "DeleteOwner", session, state.Address, "", "");
  } else {
    call(ignored, "CreateUser", session, state.Address, "", "");
    std::string table;
    THeaderIndexList header;
    std::string groupId;
    // Only the first row's GRP_ID is used; a failed call or an unparsable header leaves groupId
    // empty, and the group steps are skipped.
    if (call(table, "GetGroupList", session, state.Address, "", "") && ParseGroupWareHeader(table, header)) {
      const std::vector<std::string> rows = GroupWareRows(table);
      if (!rows.empty()) GetGroupWareField(rows.front(), "GRP_ID", header, groupId);
    }
    std::string handle;
    if (!groupId.empty() && call(handle, "OpenGroup", session, groupId, "", "") && !handle.empty()) {
      // With a public folder this gives "GrpTitle=<encoded title>&GrpShareMode=F&GrpGlobal=1&";
      // without one it gives P and 0.
      const std::string settings = "GrpTitle=" + UrlEncode(state.Title) + "&GrpShareMode=" +
                                   (state.PublicFolder ? "F" : "P") + "&GrpGlobal=" +
                                   (state.PublicFolder ? "1" : "0") + "&";
      call(ignored, "AddGroup", session, settings, groupId, "");
      // The member list is cleared and rebuilt from state.Members, so members dropped from the
      // group disappear; the results of these calls are ignored.
      call(ignored, "DeleteGroupUsers", handle, "", "", "");
      for (const TMemberLine& member : state.Members) {
        const std::string data =
            "UsrEmail=" + UrlEncode(member.Member) + "&UsrFriend=" + UrlEncode(member.Rights) + "&";
        call(ignored, "AddGroupUser", handle, data, "", "");
      }
    }
  }
  // Logout is sent on both branches once a session exists, even when later calls failed.
  call(ignored, "LogoutUser", session, "", "", "");
}

void SyncGroupWareGroupLater(const TGroupAccountState& state, const std::string& superUser,
                             const std::string& superPassword, TGroupWareCall call) {
  // The state and credentials are captured by value, so the job keeps its own copies after the
  // caller's objects are gone.
  GroupWareWorker().Post([state, superUser, superPassword, call = std::move(call)] {
    SyncGroupWareGroup(state, superUser, superPassword, call);
  });
}

void FlushGroupWareSync() { GroupWareWorker().Flush(); }

void SyncGroupSharedFolder(const TGroupAccountState& state) {
  SetGroupSharedFolder(state.Address, state.Title, state.Members, state.Remove);
}

void SyncGroupWareGroupAsSuperUser(const TGroupAccountState& state) {
  const TServerSettings& s = ServerSettings();
  SyncGroupWareGroupLater(state, s.GroupwareSuperUser(), s.GroupwareSuperPassword(), CallGroupWare);
}
