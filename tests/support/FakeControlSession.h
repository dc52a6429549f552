#pragma once
// The command client connected to a fake control program and logged in as
// its administrator: the remote side of a test, for as long as the object
// lives. Made on an installation whose settings are loaded; it saves them
// (the program reads the installation's settings file), points the client
// at a channel key of the test's own without SSL, shortens the network
// time-out to 5 s, starts the program (FakeControlProcess) and logs in.
// ok() tells whether all of that went through; each step that did not is a
// test failure. The destructor disconnects, puts the time-out back and
// stops the program.
#include <memory>
#include <string>

#include "support/FakeControlProcess.h"

namespace testsupport {

inline constexpr char kFakeControlAdmin[] = "admin";
inline constexpr char kFakeControlPassword[] = "s3cret pass";

class FakeControlSession {
 public:
  // `options.root` and `options.channelKey` must be set; the administrator
  // and password are filled in.
  explicit FakeControlSession(FakeControlProcess::Options options);
  ~FakeControlSession();
  FakeControlSession(const FakeControlSession&) = delete;
  FakeControlSession& operator=(const FakeControlSession&) = delete;

  bool ok() const { return ok_; }
  FakeControlProcess& process() { return *process_; }

 private:
  std::unique_ptr<FakeControlProcess> process_;
  bool ok_ = false;
};

}  // namespace testsupport
