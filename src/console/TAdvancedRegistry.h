#pragma once
// TAdvancedRegistry: the console's component for its own settings, reading
// and writing named values of one key of the preference store
// (platform/PreferenceStore.h).
//
// The key of every value is RegistryArea + "\" + RegistrySection, taken from
// the store's root; the console uses area "\Software\Pellridge" and section
// "Corvane DezaZizuvi", so that key text is the section of the preference
// file and other programs can keep their own sections beside it.
// RegistryRootKey is kept as a property; every root maps to the same
// per-user store.
//
// Failures: where a key cannot be opened or a value cannot be read, OnError
// is raised (with the component) and the operation gives its empty result;
// nothing throws. Writes also give false then. Which cases raise OnError:
// - ReadString: missing key, or a value that is not a text. A missing value
//   reads as the empty text silently.
// - ReadBool: missing key, missing value, or a value that is not a number
//   (a flag counts as the number 0 or 1). Otherwise: stored number != 0.
// - ReadBinary: missing key, a value that is not binary, or one longer than
//   the buffer: then nothing at all is copied. A missing value copies
//   nothing silently. A shorter value fills only its own length.
// - Writes: no store, or the store could not keep the change.
//
// The component does not own its store; the store must outlive it. It is
// used on the user-interface thread only.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class PreferenceStore;

enum TRegistryKey {
  hkCLASSES_ROOT,
  hkCURRENT_USER,
  hkLOCAL_MACHINE,
  hkUSERS,
  hkPERFORMANCE_DATA,
  hkCURRENT_CONFIG,
  hkDYN_DATA,
};

class TAdvancedRegistry {
 public:
  explicit TAdvancedRegistry(PreferenceStore* store = nullptr) : store_(store) {}

  PreferenceStore* Store() const { return store_; }
  void SetStore(PreferenceStore* store) { store_ = store; }

  TRegistryKey RegistryRootKey = hkCURRENT_USER;
  std::string RegistryArea;
  std::string RegistrySection;
  std::function<void(TAdvancedRegistry&)> OnError;

  // RegistryArea + "\" + RegistrySection.
  std::string Key() const;

  std::string ReadString(std::string_view name);
  // Creates the key when missing.
  bool WriteString(std::string_view name, std::string_view text);
  bool ReadBool(std::string_view name);
  // Stores the number 1 or 0; creates the key when missing.
  bool WriteBool(std::string_view name, bool flag);
  // Copies the binary value into `buffer` (see above); gives the number of
  // bytes copied.
  std::size_t ReadBinary(std::string_view name, void* buffer, std::size_t size);
  // Stores exactly `size` bytes; creates the key when missing.
  bool WriteBinary(std::string_view name, const void* buffer, std::size_t size);

 private:
  void Error();

  PreferenceStore* store_;
};
