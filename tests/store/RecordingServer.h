#pragma once
// A control service for the tests of the command senders and the
// data-access layer: it records every request and answers with the request
// itself, status 0, and the reply patches the test put in place (or the
// status the test set).
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/StructureUnit.h"
#include "store/CommandClient.h"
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


// Connects the command client to a RecordingServer for one test.
class TConnectedServer {
 public:
  TConnectedServer() {
    SetChannelKey(kKey);
    SetConnectSSL(false);
    NetworkTimeout = 3000;
    connected_ = server.service().ok() && ConnectServer("127.0.0.1", server.service().port(), false, 0, "");
  }
  ~TConnectedServer() {
    DisconnectServer();
    NetworkTimeout = 300000;
  }
  bool Connected() const { return connected_; }
  RecordingServer server;

 private:
  bool connected_ = false;
};

}  // namespace remotetest
