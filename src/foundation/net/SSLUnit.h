#pragma once
// The TLS library binding: OpenSSL 3, linked with the program.
//
// LoadSSLLibraries initialises the library once per process and is cheap to
// call again; UnloadSSLLibraries is kept for the shutdown sequence and does
// nothing, as the library releases itself at process exit.
//
// The owning handle types below are used by the session, socket and
// certificate units. They hold one reference each and free it when they go
// out of scope; a null handle means "none". Callers never see the library's
// headers through this file.
#include <memory>

struct ssl_ctx_st;
struct ssl_st;
struct x509_st;

struct TSSLContextFree {
  void operator()(ssl_ctx_st* context) const;
};
struct TX509Free {
  void operator()(x509_st* certificate) const;
};

// A TLS context (library settings shared by the sessions made from it). A
// session keeps its own reference, so the context may be freed before its
// sessions.
using TSSLContext = std::unique_ptr<ssl_ctx_st, TSSLContextFree>;

// One certificate.
using TX509Certificate = std::unique_ptr<x509_st, TX509Free>;

// True when the library is initialised (every later call returns the first
// result without initialising again). Safe from any thread.
bool LoadSSLLibraries();

// Nothing to release: the library frees its state at process exit.
void UnloadSSLLibraries();
