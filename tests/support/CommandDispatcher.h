#pragma once
// The command layer of the fake control service: it answers each decoded
// request by calling the store's own local routines on the installation the
// process loaded (install, config and mail folders from ServerPaths.h and
// the settings record), so a test can do one operation locally and the same
// operation remotely on a copy of the installation and compare the two.
//
// The store works on process-wide state, so a dispatcher belongs in a
// process of its own (the corvane_fake_control program, FakeControlProcess.h)
// that loaded one installation, and one dispatcher serves it.
//
// Requests and replies are laid out by the command table (RemoteCommands.h):
// a request shorter than its command's request size, or of a command the
// table does not list, is answered with kStatusBadRequest. A reply has the
// command's reply size (4097: 28,108 bytes; 4123: 12 bytes and the list).
//
// Per connection (BeginConnection starts one): the login state, the last
// challenge handed out by 4148 (used by at most one login), whether the
// transport compresses, and the open account enumeration. Before a
// successful login every command but 4148 and 4096 is answered with
// kStatusLoginRequired (4137 never reaches the dispatcher: the transport
// answers it). A login is accepted for the configured administrator (exact
// name) with a proof of the configured password in the challenge form
// (lower-case hexadecimal MD5 of the challenge and the password, form byte
// 1) or the digest form (MD5 of the password, form byte 0, as sent for a
// saved password); the plain password is refused, since this service
// reports a version that has the digest forms.
//
// Paths from requests (encoded paths: a root code "0" whole path, "1"
// config, "2" install, "3" mail folder, then the path with "\" or "/") are
// confined to the sandbox root given at construction: a ".." component, a
// NUL byte, an absolute path outside the root, and a path that leaves the
// root through a symbolic link are refused.
//
// Answered with the store's routines: 4096, 4148, 4097, 4098, 4099-4102,
// 4104-4107, 4109-4113, 4115 (started and stopped through the process's
// service manager), 4116, 4119, 4123-4128 (a renamed or new primary domain
// saved with the list at once), 4131 and 4156 (to the services of the
// process's run folder), 4121, 4132 and 4139 (through the console's local
// reading; 4132 without engine information: status 0, all-zero record), 4134,
// 4135, 4138, 4140, 4141. Answered with kStatusUnsupported until a handler
// is registered: 4117, 4118, 4133 (the program registers them).
//
// Knobs change the next replies after the handler built them (also the
// replies of the login gate): a non-zero status for every reply, for the
// next N replies or only for one command, and a reply cut to its status
// dword. The transport answers 4137 itself, so the knobs never touch it.
//
// Threads: Dispatch and BeginConnection run on the transport's thread; the
// knobs and Register may be set from another thread (a lock guards the
// dispatcher's state). Handlers run under that lock. Nothing here throws.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "store/accounts/AccountStore.h"
#include "store/remote/RemoteCommands.h"

namespace testsupport {

// Statuses of refused or failed commands (0 is success).
inline constexpr uint32_t kStatusLoginRequired = 1;  // not logged in, or a refused login
inline constexpr uint32_t kStatusFailed = 2;         // the local routine reported a failure
inline constexpr uint32_t kStatusUnsupported = 3;    // no handler for the command
inline constexpr uint32_t kStatusBadRequest = 4;     // malformed request or a path outside the sandbox

// The version text 4148 reports: new enough for the challenge login.
inline constexpr std::string_view kFakeServerVersion = "8.5.0-8";

// State of one connection.
struct TDispatchSession {
  bool loggedIn = false;
  bool compressing = false;  // as the transport agreed, at the request in hand
  std::string challenge;     // handed out by the last 4148, empty once used
  std::unique_ptr<TAccountCursor> cursor;  // the open enumeration; null when none
};

// The file in the installation's root that, when a test created it, records
// the service messages the dispatcher was asked to send.
inline constexpr const char* kServiceMessagesLog = "service-messages.log";

class CommandDispatcher {
 public:
  // A handler gets the whole decoded request (command number first, any
  // data after the record) and returns the whole reply (status first).
  using Handler = std::function<std::string(CommandDispatcher& dispatcher, const std::string& request)>;

  struct Options {
    std::string root;           // the sandbox: every request path stays below it
    std::string administrator;  // the one accepted login name
    std::string password;       // its password
  };

  // Registers the handlers of every command whose local routine exists.
  explicit CommandDispatcher(Options options);
  ~CommandDispatcher();
  CommandDispatcher(const CommandDispatcher&) = delete;
  CommandDispatcher& operator=(const CommandDispatcher&) = delete;

  // Adds or replaces the handler of a command. Handlers run under the
  // dispatcher's lock: they must not call Register or the knob setters.
  void Register(int32_t command, Handler handler);
  // The transport's handler: login gate, handler, knobs.
  std::string Dispatch(const std::string& request);
  // A new connection: logged out, no challenge, no enumeration.
  void BeginConnection();
  // Where the dispatcher learns whether the transport compresses now.
  void SetCompressionSource(std::function<bool()> source);

  // The connection in hand; for handlers.
  TDispatchSession& Session() { return session_; }
  const std::string& Root() const { return root_; }

  // -- Knobs ------------------------------------------------------------
  // Non-zero status in the next `count` replies (-1: every reply), only in
  // replies to `command` when it is not 0. A status of 0 turns it off.
  void SetStatusKnob(uint32_t status, int count = -1, int32_t command = 0);
  // Every reply cut to its first 4 bytes (the status).
  void SetShortReply(bool shortReply);

  // -- Helpers for handlers ----------------------------------------------
  // The native path an encoded request path names; false when it is
  // malformed or leaves the sandbox.
  bool ResolveRequestPath(std::string_view encoded, std::string& path) const;
  // True when the native path lies in the sandbox, also after symbolic
  // links of its existing part are followed.
  bool InsideRoot(const std::string& path) const;
  // The encoded form of a path below the installation's folders, as the
  // client decodes it.
  std::string EncodeReplyPath(const std::string& path) const;

  // The request as a record of its command; false when the table does not
  // list the command or the request is shorter than its request size.
  static bool DecodeRequest(const std::string& request, TCommandRecord& record);
  // The reply record: the record's bytes at the command's reply size, with
  // the status as first field.
  static std::string ReplyOf(const TCommandRecord& record, uint32_t status);
  // A reply of the command's reply size that carries only the status.
  static std::string StatusReply(int32_t command, uint32_t status);

 private:
  void RegisterStoreHandlers();

  std::mutex lock_;
  std::string root_;  // canonical, with a trailing "/"
  std::string administrator_;
  std::string password_;
  std::map<int32_t, Handler> handlers_;
  TDispatchSession session_;
  std::function<bool()> compressionSource_;
  uint32_t knobStatus_ = 0;
  int knobCount_ = -1;
  int32_t knobCommand_ = 0;
  bool shortReply_ = false;
};

}  // namespace testsupport
