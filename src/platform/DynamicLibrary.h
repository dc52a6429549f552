#pragma once
// Plug-in libraries named in the server's configuration (IM service modules,
// filter and engine plug-ins): shared objects opened with dlopen and read
// with dlsym, in place of the Windows library loader.
//
// A TDynamicLibrary owns one handle: it is moved, never copied, and closes
// the handle when it is destroyed or released. Opening binds every symbol
// at once (RTLD_NOW) and keeps the library's symbols to itself
// (RTLD_LOCAL), so a library with a missing dependency fails at the open
// instead of at a later call, and two plug-ins never see each other's
// entry points. The path is used as given (a native path): where a name
// comes from a configuration file, the caller confines it first.
//
// Nothing here throws; failures are an empty object or nullptr, with the
// loader's own message in `error`. Safe to call from any thread (the
// loader's error text is read right after the failing call).
#include <string>

class TDynamicLibrary {
 public:
  TDynamicLibrary() = default;
  ~TDynamicLibrary() { Release(); }
  TDynamicLibrary(TDynamicLibrary&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  TDynamicLibrary& operator=(TDynamicLibrary&& other) noexcept;
  TDynamicLibrary(const TDynamicLibrary&) = delete;
  TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;

  // Opens the library; an empty object (Loaded() false) when it cannot be
  // loaded, with the reason in `error`.
  static TDynamicLibrary Open(const std::string& nativePath, std::string& error);

  bool Loaded() const { return handle_ != nullptr; }
  // The address of an exported symbol; nullptr when the library lacks it or
  // is not loaded.
  void* Symbol(const char* name) const;
  // The symbol as a function pointer of type `Function`.
  template <class Function>
  Function Entry(const char* name) const {
    return reinterpret_cast<Function>(Symbol(name));
  }
  // Closes the handle (the library goes when its last handle does).
  void Release();

 private:
  void* handle_ = nullptr;
};
