#pragma once
// The client end of a service's command channel.
//
// Every service of the server listens on a Unix-domain stream socket of its
// own, named after the service, in the server's run folder (mode 0700). The
// console connects to it for one request at a time: a command written, an
// answer read, the connection closed. When nothing listens on the socket the
// service is not running.
//
// TPipeClient(name) connects to <run folder>/<name>:
// - no socket file, or nothing listening: not connected, at once;
// - every connection slot of the listener taken (its backlog is full): the
//   client takes the module's busy lock and retries for up to the busy wait
//   (10 seconds unless changed), so that waiting clients retry one at a time;
//   still busy then: not connected;
// - a listener that belongs to neither this user nor root: not connected (a
//   console never talks to a stand-in service of another user);
// - a name with "/", NUL, or "." or "..", or a path too long for a socket
//   address: not connected.
// Connected() tells the outcome. The object owns the socket and closes it
// when destroyed. One client is used by one thread at a time.
//
// Reads and writes block for at most the I/O time-out (30 seconds unless
// changed), so a service that stops answering cannot hold the caller forever;
// a time-out counts as a failed read or write. Writes never raise SIGPIPE.
//
// Message form of ReadMessage: a 32-bit little-endian signed length, then that
// many bytes. A length below 1 gives an empty text and success. A length
// above kPipeMessageLimit is refused (false) before any memory is set aside,
// and the text of a message that arrives grows only with the bytes that came.
//
// Nothing here raises; failures return false.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Largest message ReadMessage accepts.
inline constexpr std::size_t kPipeMessageLimit = 16u * 1024u * 1024u;

// The folder that holds the services' sockets. Until SetServiceRunFolder is
// called: $XDG_RUNTIME_DIR/corvane when XDG_RUNTIME_DIR is set to an absolute
// path, otherwise the folder "run" beside the running program. Returned
// without a trailing "/". Safe from any thread.
std::string ServiceRunFolder();
// An empty folder returns to the default.
void SetServiceRunFolder(const std::string& folder);

// The native path of a service's socket: run folder + "/" + name; empty when
// the name is not a plain file name (see above).
std::string ServicePipePath(const std::string& name);

// True when a listener is on the named service's socket: a connection to it
// succeeds (and is closed at once) or all its connection slots are taken.
// Never waits for a busy listener.
bool ServicePipeListening(const std::string& name);

// Milliseconds a client waits for a busy listener; default 10,000.
std::uint32_t PipeBusyWait();
void SetPipeBusyWait(std::uint32_t milliseconds);
// Milliseconds one read or write may block; default 30,000; 0 blocks without
// limit.
std::uint32_t PipeIOTimeout();
void SetPipeIOTimeout(std::uint32_t milliseconds);

class TPipe {
 public:
  TPipe() = default;
  virtual ~TPipe();
  TPipe(const TPipe&) = delete;
  TPipe& operator=(const TPipe&) = delete;

  // The socket path this object was opened on; empty when it was refused.
  const std::string& PipeName() const { return pipeName_; }

  // One read of up to `count` bytes into `buffer`; countRead is the number of
  // bytes that arrived. False on an error, a time-out, or when the service
  // closed the channel before anything arrived (count > 0). A count of 0
  // reads nothing and succeeds.
  bool ReadRaw(void* buffer, std::size_t count, std::size_t& countRead);
  // Writes until everything is written or a write moves nothing; written is
  // the total. False when any write failed.
  bool WriteRaw(const void* buffer, std::size_t length, std::size_t& written);
  // One read of up to `count` bytes; the text has the length actually read.
  bool ReadBytes(std::string& text, std::size_t count);
  // Reads a length-prefixed message (form above). The 4 length bytes are read
  // whole even when they arrive in pieces. True only when the whole message
  // arrived; on failure the text holds what did arrive (empty for a refused
  // length).
  bool ReadMessage(std::string& text);
  // Writes the text as it is; an empty text writes nothing and succeeds.
  bool WriteString(std::string_view text);
  // Ends the sending side, so the service reads the end of the request;
  // answers can still be read. False when there is no channel.
  bool ShutdownWrite();

 protected:
  int fd_ = -1;
  std::string pipeName_;
};

class TPipeClient : public TPipe {
 public:
  // Connects to the named service's socket, waiting PipeBusyWait() for a busy
  // listener.
  explicit TPipeClient(const std::string& name);
  // The same with an explicit busy wait in milliseconds.
  TPipeClient(const std::string& name, std::uint32_t busyWaitMs);

  bool Connected() const { return connected_; }

 private:
  void Open(const std::string& name, std::uint32_t busyWaitMs);
  bool connected_ = false;
};
