#pragma once
// PreferenceStore: the program's own per-user settings, a tree of keys that
// hold named values, in the way a desktop program keeps its state between
// runs (window bounds, saved connections, panel and list layouts).
//
// Keys. A key is named by its path from the root, components separated by
// "\" ("\Software\Pellridge\Corvane DezaZizuvi\DynPanels"); leading, trailing
// and doubled separators are ignored, so "" and "\" name the root. Key and
// value names are matched without regard to ASCII letter case and keep the
// spelling they were created with. A key component may hold any bytes except
// "\" and the control characters below 32; a path with such a component is
// refused (false / nothing found). Value names may hold any bytes.
//
// Values. Four kinds: a text (String), a signed 64-bit number (Integer), a
// flag (Boolean) and a byte string (Binary, any bytes, NUL included). Writing
// a value replaces the value of that name whatever its kind. Reading never
// converts between kinds: the caller sees the kind and decides.
//
// Backends. MemoryPreferenceStore keeps everything in memory (tests, or a
// program that must not touch the disk). FilePreferenceStore
// (FilePreferenceStore.h) keeps the tree in one private file. Outside a
// batch every change is stored at once, as a registry would: a write returns
// false when the backend could not store it, and then the change is not kept.
//
// Batches. Between BeginBatch and the matching EndBatch (batches nest; the
// outermost counts) changes are gathered and stored together, once, when the
// batch ends: a burst of writes (a window saving its layouts as it closes)
// costs one store instead of one each. Inside a batch a change is kept in
// memory and answers true when its key path is valid; reads see it at once.
// EndBatch stores the gathered changes on top of what the backend holds then
// (a file another program changed meanwhile is read again first, as a
// single change does) and answers whether they were stored; when they could
// not be, none of them is kept. TPreferenceBatch is the scope form.
//
// Ownership and threads: the store owns its tree; results are copies. A store
// is used from one thread at a time (the user-interface thread); it has no
// lock of its own.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class TPrefKind : std::uint8_t { String, Integer, Boolean, Binary };

struct TPrefValue {
  TPrefKind Kind = TPrefKind::String;
  std::string Data;         // String: the text; Binary: the bytes
  std::int64_t Number = 0;  // Integer: the number; Boolean: 0 or 1

  static TPrefValue Text(std::string_view text) { return {TPrefKind::String, std::string(text), 0}; }
  static TPrefValue Integer(std::int64_t n) { return {TPrefKind::Integer, {}, n}; }
  static TPrefValue Flag(bool on) { return {TPrefKind::Boolean, {}, on ? 1 : 0}; }
  static TPrefValue Bytes(std::string_view bytes) { return {TPrefKind::Binary, std::string(bytes), 0}; }

  friend bool operator==(const TPrefValue&, const TPrefValue&) = default;
};

// One key of the tree. Children and values keep the order of their creation.
struct TPrefNode {
  std::string Name;
  std::vector<std::pair<std::string, TPrefValue>> Values;
  std::vector<std::unique_ptr<TPrefNode>> Children;

  TPrefNode* FindChild(std::string_view name) const;
  const TPrefValue* FindValue(std::string_view name) const;
  // The key at `path` below this one; MakePath makes it and the missing
  // keys on the way.
  TPrefNode* FindPath(const std::vector<std::string>& path);
  TPrefNode& MakePath(const std::vector<std::string>& path);
  std::unique_ptr<TPrefNode> Clone() const;
};

// ASCII case-insensitive equality of two names.
bool PrefNamesEqual(std::string_view a, std::string_view b);
// The components of a key path; nullopt when a component holds "\" (never,
// after splitting) or a control character.
std::optional<std::vector<std::string>> SplitPrefPath(std::string_view path);

class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;

  // True when the key exists (the root always does).
  bool KeyExists(std::string_view key);
  // Creates the key and its missing parents; true when it exists afterwards.
  bool CreateKey(std::string_view key);
  // Removes the key with its values and subkeys; false when it did not exist
  // or the change could not be stored. The root cannot be deleted (false).
  bool DeleteKey(std::string_view key);
  // Names of the direct subkeys / of the values, in creation order; empty
  // when the key does not exist.
  std::vector<std::string> SubKeyNames(std::string_view key);
  std::vector<std::string> ValueNames(std::string_view key);

  // The value, or nullopt when the key or the value is missing.
  std::optional<TPrefValue> ReadValue(std::string_view key, std::string_view name);
  // Stores the value, creating the key and its parents when missing.
  bool WriteValue(std::string_view key, std::string_view name, const TPrefValue& value);
  // Removes one value; false when it did not exist or the change could not
  // be stored.
  bool DeleteValue(std::string_view key, std::string_view name);

  bool WriteString(std::string_view key, std::string_view name, std::string_view text) {
    return WriteValue(key, name, TPrefValue::Text(text));
  }
  bool WriteInteger(std::string_view key, std::string_view name, std::int64_t number) {
    return WriteValue(key, name, TPrefValue::Integer(number));
  }
  bool WriteBool(std::string_view key, std::string_view name, bool flag) {
    return WriteValue(key, name, TPrefValue::Flag(flag));
  }
  bool WriteBinary(std::string_view key, std::string_view name, std::string_view bytes) {
    return WriteValue(key, name, TPrefValue::Bytes(bytes));
  }

  void BeginBatch() { ++batchDepth_; }
  // Ends one batch. At the outermost end the gathered changes are stored
  // (one Commit); true when there were none or they were stored. An inner
  // end, or an end without a batch, answers true.
  bool EndBatch();
  bool InBatch() const { return batchDepth_ > 0; }

 protected:
  // Brings the tree up to date with the backend before an operation (a file
  // changed by another program is read again). The default does nothing.
  virtual void Refresh() {}
  // Stores the whole tree after a change; false when it could not be stored.
  virtual bool Commit() = 0;

  TPrefNode& Root() { return root_; }
  void ReplaceTree(std::unique_ptr<TPrefNode> root);

 private:
  // One change of the tree, kept as data so that a batch can lay its
  // changes again over a tree read anew.
  struct TChange {
    enum class TOp : std::uint8_t { CreateKey, DeleteKey, WriteValue, DeleteValue };
    TOp Op = TOp::WriteValue;
    std::vector<std::string> Path;
    std::string Name;
    TPrefValue Value;
  };
  static void ApplyChange(TPrefNode& root, const TChange& change);

  TPrefNode* Find(std::string_view key);
  // Brings the tree up to date with the backend, except while a batch holds
  // changes not yet stored (reading the backend again would drop them).
  void Sync();
  // Outside a batch: applies and stores the change; when Commit fails, the
  // tree goes back to what it was before. Inside: applies and gathers it.
  bool Apply(TChange change);

  TPrefNode root_;
  int batchDepth_ = 0;
  std::vector<TChange> pending_;
  std::unique_ptr<TPrefNode> beforeBatch_;  // the tree before the first pending change
};

// A batch for the lifetime of the scope (nothing when the store is nullptr).
// End() ends it early and answers as EndBatch does.
class TPreferenceBatch {
 public:
  explicit TPreferenceBatch(PreferenceStore* store) : store_(store) {
    if (store_) store_->BeginBatch();
  }
  ~TPreferenceBatch() { End(); }
  TPreferenceBatch(const TPreferenceBatch&) = delete;
  TPreferenceBatch& operator=(const TPreferenceBatch&) = delete;
  bool End() {
    PreferenceStore* store = store_;
    store_ = nullptr;
    return store ? store->EndBatch() : true;
  }

 private:
  PreferenceStore* store_;
};

// Keeps the tree in memory only. SetFailWrites makes every later change fail
// as a full disk would (for tests of the callers' failure paths).
class MemoryPreferenceStore : public PreferenceStore {
 public:
  void SetFailWrites(bool fail) { failWrites_ = fail; }

 protected:
  bool Commit() override { return !failWrites_; }

 private:
  bool failWrites_ = false;
};
