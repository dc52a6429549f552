#pragma once
// TThreadClientSocket: a thread that owns one client socket, the base of the
// mail download threads.
//
// The socket exists from construction on. A C++ thread must not run a
// virtual Execute before the derived object is complete, so "the thread runs
// as soon as construction is complete" is kept by the derived class calling
// Start() as the last step of its own constructor. The derived destructor
// calls WaitFor() first, so Execute never runs on a half-destroyed object;
// the base destructor then joins (a no-op by then) and frees the socket.
//
// Terminate() sets the flag that Execute polls and closes the socket, which
// wakes a read blocked in another thread.
#include <atomic>
#include <memory>
#include <thread>

#include "foundation/net/SocketsUnit.h"

class TThreadClientSocket {
 public:
  TThreadClientSocket(const TThreadClientSocket&) = delete;
  TThreadClientSocket& operator=(const TThreadClientSocket&) = delete;
  virtual ~TThreadClientSocket();

  TCustomWinSocket& Socket() { return *socket_; }
  bool Terminated() const { return terminated_.load(); }
  bool Finished() const { return finished_.load(); }
  void Terminate();
  // Waits until Execute has returned; safe to call more than once and from
  // any thread but the socket's own.
  void WaitFor();

 protected:
  TThreadClientSocket();
  void Start();
  virtual void Execute() = 0;

 private:
  std::unique_ptr<TCustomWinSocket> socket_;
  std::thread thread_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
};
