/*
 * Builds the key from the area and section fields at every call, so changing them redirects the
 * next operation. Reads check that the key exists, then fetch the value and check its kind; writes
 * pass the key to the store. Each failure goes through Error() and gives the empty result.
 */
#include "console/TAdvancedRegistry.h"

#include <cstring>

#include "platform/PreferenceStore.h"

// Example: area "\A" and section "B" give "\A\B"; an empty section still leaves the trailing
// backslash, as in "\A\".
std::string TAdvancedRegistry::Key() const { return RegistryArea + "\\" + RegistrySection; }

void TAdvancedRegistry::Error() {
  // Without a handler, a failure shows only in the return value.
  if (OnError) OnError(*this);
}

std::string TAdvancedRegistry::ReadString(std::string_view name) {
  const std::string key = Key();
  if (!store_ || !store_->KeyExists(key)) {
    Error();
    return {};
  }
  auto value = store_->ReadValue(key, name);
  if (!value) return {};
  if (value->Kind != TPrefKind::String) {
    Error();
    return {};
  }
  return value->Data;
}

bool TAdvancedRegistry::WriteString(std::string_view name, std::string_view text) {
  if (store_ && store_->WriteString(Key(), name, text)) return true;
  Error();
  return false;
}

bool TAdvancedRegistry::ReadBool(std::string_view name) {
  const std::string key = Key();
  if (!store_ || !store_->KeyExists(key)) {
    Error();
    return false;
  }
  auto value = store_->ReadValue(key, name);
  if (!value || (value->Kind != TPrefKind::Integer && value->Kind != TPrefKind::Boolean)) {
    Error();
    return false;
  }
  // Any nonzero number, such as 2 or -1, reads as true.
  return value->Number != 0;
}

bool TAdvancedRegistry::WriteBool(std::string_view name, bool flag) {
  if (store_ && store_->WriteInteger(Key(), name, flag ? 1 : 0)) return true;
  Error();
  return false;
}

std::size_t TAdvancedRegistry::ReadBinary(std::string_view name, void* buffer, std::size_t size) {
  const std::string key = Key();
  if (!store_ || !store_->KeyExists(key)) {
    Error();
    return 0;
  }
  auto value = store_->ReadValue(key, name);
  if (!value) return 0;
  // A longer value is refused whole: copying its head would fill the caller's
  // record with a layout it does not know.
  if (value->Kind != TPrefKind::Binary || value->Data.size() > size) {
    Error();
    return 0;
  }
  // An empty value skips memcpy, so a null buffer is never passed to it.
  if (!value->Data.empty()) std::memcpy(buffer, value->Data.data(), value->Data.size());
  return value->Data.size();
}

bool TAdvancedRegistry::WriteBinary(std::string_view name, const void* buffer, std::size_t size) {
  // The view spans exactly size bytes, embedded zero bytes included; no copy is made here.
  const std::string_view bytes(static_cast<const char*>(buffer), size);
  if (store_ && store_->WriteBinary(Key(), name, bytes)) return true;
  Error();
  return false;
}
