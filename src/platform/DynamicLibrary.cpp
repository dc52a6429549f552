/*
 * Wraps dlopen, dlsym and dlclose around one owned handle, moved between objects and closed once.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

TDynamicLibrary& TDynamicLibrary::operator=(TDynamicLibrary&& other) noexcept {
  if (this != &other) {
    // Closes the handle held so far, so it does not leak.
    Release();
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

TDynamicLibrary TDynamicLibrary::Open(const std::string& nativePath, std::string& error) {
  TDynamicLibrary library;
  error.clear();
  if (nativePath.empty()) {
    error = "no library named";
    return library;
  }
  // Clears any stale loader error so the text read after a failed open is its own.
  dlerror();
  library.handle_ = dlopen(nativePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library.handle_) {
    const char* text = dlerror();
    error = text ? text : "cannot be loaded";
  }
  return library;
}

void* TDynamicLibrary::Symbol(const char* name) const {
  if (!handle_ || !name) return nullptr;
  return dlsym(handle_, name);
}

void TDynamicLibrary::Release() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}
