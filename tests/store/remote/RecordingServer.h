#pragma once
// Control services for the tests of the command senders, the file transfer
// and the data-access layer, and the client's connection to them.
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/StructureUnit.h"
#include "store/remote/CommandClient.h"
#include "support/FakeControlService.h"

namespace remotetest {

using testsupport::FakeControlService;

inline constexpr char kKey[] = "the key of the store command tests";

inline std::string Le32(int32_t value) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

// string[N] as it stands in a record: length byte and text.
inline std::string Short(const std::string& text) { return std::string(1, static_cast<char>(text.size())) + text; }

struct TPatch {
  size_t offset;
  std::string bytes;
};

// A server that records every request and answers with the request, its
// status 0 and the patches the test put in place.
class RecordingServer {
 public:
  RecordingServer() {
    FakeControlService::Options options;
    options.channelKey = kKey;
    service_ = std::make_unique<FakeControlService>(
        [this](const std::string& request) {
          std::lock_guard<std::mutex> hold(lock_);
          requests_.push_back(request);
          std::string reply = request;
          std::memset(reply.data(), 0, 4);
          for (const TPatch& patch : patches_)
            if (patch.offset + patch.bytes.size() <= reply.size()) reply.replace(patch.offset, patch.bytes.size(), patch.bytes);
          return reply;
        },
        options);
  }

  void Answer(std::vector<TPatch> patches) {
    std::lock_guard<std::mutex> hold(lock_);
    patches_ = std::move(patches);
  }
  std::string LastRequest() {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_.empty() ? std::string() : requests_.back();
  }
  size_t RequestCount() {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_.size();
  }
  // Requests of that command received so far.
  size_t CountOf(int32_t command) {
    std::lock_guard<std::mutex> hold(lock_);
    size_t count = 0;
    for (const std::string& request : requests_)
      if (request.size() >= 4 && request.compare(0, 4, Le32(command)) == 0) ++count;
    return count;
  }
  FakeControlService& service() { return *service_; }

 private:
  std::mutex lock_;
  std::vector<std::string> requests_;
  std::vector<TPatch> patches_;
  std::unique_ptr<FakeControlService> service_;
};


// Points the command client at a test server: its channel key, plain TCP,
// no accepted fingerprint and a reply time-out short enough for a test.
// True when connected.
inline bool ConnectClient(FakeControlService& service, const std::string& key, int timeout = 3000) {
  SetChannelKey(key);
  SetConnectSSL(false);
  SetConnectSSLFingerprint("");
  NetworkTimeout = timeout;
  return service.ok() && ConnectServer("127.0.0.1", service.port(), false, 0, "");
}
// Closes the client's connection and puts the reply time-out back.
inline void DisconnectClient() {
  DisconnectServer();
  NetworkTimeout = 300000;
}

// A server that answers each command with the handler a test set for it;
// a command without one goes to the fallback, by default the request back
// with status 1.
class ScriptedServer {
 public:
  using Handler = std::function<std::string(const std::string& request)>;

  explicit ScriptedServer(const std::string& key, Handler fallback = {}) : fallback_(std::move(fallback)) {
    FakeControlService::Options options;
    options.channelKey = key;
    service_ = std::make_unique<FakeControlService>([this](const std::string& request) { return Dispatch(request); },
                                                    options);
  }

  void On(int32_t command, Handler handler) {
    std::lock_guard<std::mutex> hold(lock_);
    handlers_[command] = std::move(handler);
  }
  FakeControlService& service() { return *service_; }

  // The command numbers of the requests so far, in order.
  std::vector<uint32_t> CommandsSeen() const {
    std::vector<uint32_t> commands;
    for (const std::string& request : service_->Requests()) commands.push_back(CommandOf(request));
    return commands;
  }
  // The requests of one command, in order.
  std::vector<std::string> RequestsOf(int32_t command) const {
    std::vector<std::string> found;
    for (const std::string& request : service_->Requests())
      if (static_cast<int32_t>(CommandOf(request)) == command) found.push_back(request);
    return found;
  }

 private:
  static uint32_t CommandOf(const std::string& request) {
    uint32_t command = 0;
    if (request.size() >= 4) std::memcpy(&command, request.data(), 4);
    return command;
  }
  std::string Dispatch(const std::string& request) {
    Handler handler;
    {
      std::lock_guard<std::mutex> hold(lock_);
      auto found = handlers_.find(static_cast<int32_t>(CommandOf(request)));
      if (found != handlers_.end()) handler = found->second;
    }
    if (handler) return handler(request);
    if (fallback_) return fallback_(request);
    std::string reply = request;
    const uint32_t failed = 1;
    if (reply.size() >= 4) std::memcpy(reply.data(), &failed, 4);
    return reply;
  }

  Handler fallback_;
  std::mutex lock_;
  std::map<int32_t, Handler> handlers_;
  std::unique_ptr<FakeControlService> service_;  // last: stopped first
};

// Connects the command client to a RecordingServer for one test.
class TConnectedServer {
 public:
  TConnectedServer() { connected_ = ConnectClient(server.service(), kKey); }
  ~TConnectedServer() { DisconnectClient(); }
  bool Connected() const { return connected_; }
  RecordingServer server;

 private:
  bool connected_ = false;
};

}  // namespace remotetest
