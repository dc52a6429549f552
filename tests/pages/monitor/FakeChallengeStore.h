#pragma once
// A challenge store in memory for the challenge queue's tests: entries by
// sender and owner with their status and folder, the list text it answers,
// and every call it received, in order. Its calls come from a worker or the
// control service's thread, so a lock guards it; a test may hold its list
// call back (Hold) to see the window go on meanwhile.
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pages/monitor/ChallengeView.h"

namespace monitortest {

class FakeChallengeStore {
 public:
  struct TEntry {
    std::string Status;
    std::string Folder;
  };

  void Add(const std::string& sender, const std::string& owner, TEntry entry) {
    std::lock_guard<std::mutex> hold(lock_);
    entries_[{sender, owner}] = std::move(entry);
  }
  void SetListText(std::string text) {
    std::lock_guard<std::mutex> hold(lock_);
    listText_ = std::move(text);
  }
  void SetMessageFile(std::string path) {
    std::lock_guard<std::mutex> hold(lock_);
    messageFile_ = std::move(path);
  }
  // List calls wait until Release.
  void Hold() {
    std::lock_guard<std::mutex> hold(lock_);
    held_ = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      held_ = false;
    }
    changed_.notify_all();
  }
  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.clear();
  }
  int CountOf(const std::string& prefix) const {
    int count = 0;
    for (const std::string& call : Calls())
      if (call.rfind(prefix, 0) == 0) ++count;
    return count;
  }

  // The operations, over this object (which must outlive them).
  TChallengeStore Operations() {
    TChallengeStore store;
    store.List = [this](const std::string& first, const std::string& clause, int maximum) {
      std::unique_lock<std::mutex> hold(lock_);
      calls_.push_back("List|" + first + "|" + clause + "|" + std::to_string(maximum));
      changed_.wait(hold, [this] { return !held_; });
      return listText_;
    };
    store.Lookup = [this](const std::string& sender, const std::string& owner, std::string& status,
                          std::string& folder) {
      std::lock_guard<std::mutex> hold(lock_);
      calls_.push_back("Lookup|" + sender + "|" + owner);
      const auto found = entries_.find({sender, owner});
      status = found == entries_.end() ? std::string() : found->second.Status;
      folder = found == entries_.end() ? std::string() : found->second.Folder;
      return found != entries_.end();
    };
    store.Delete = [this](const std::string& owner, const std::string& sender, const std::string& folder) {
      std::lock_guard<std::mutex> hold(lock_);
      calls_.push_back("Delete|" + owner + "|" + sender + "|" + folder);
      return entries_.erase({sender, owner}) > 0;
    };
    store.Authorize = [this](const std::string& folder) {
      std::lock_guard<std::mutex> hold(lock_);
      calls_.push_back("Authorize|" + folder);
      for (auto& [key, entry] : entries_)
        if (entry.Folder == folder) entry.Status = "1";
      return true;
    };
    store.MessageFile = [this](const std::string& folder) {
      std::lock_guard<std::mutex> hold(lock_);
      calls_.push_back("MessageFile|" + folder);
      return messageFile_;
    };
    return store;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::pair<std::string, std::string>, TEntry> entries_;
  std::string listText_;
  std::string messageFile_;
  std::vector<std::string> calls_;
  bool held_ = false;
};

}  // namespace monitortest
