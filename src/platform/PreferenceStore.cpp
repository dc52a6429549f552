/*
 * Keeps a tree of keys holding named values in memory and routes every change through TChange
 * records, so one path applies a change, stores it through the backend's Commit and undoes it when
 * storing fails. Public calls first run Sync, which runs Refresh unless a batch holds changes not
 * yet stored. They then turn the key text into components with SplitPrefPath and hand a change to
 * Apply. Inside a batch, Apply gathers the changes together with a copy of the tree from before
 * the first of them. EndBatch lays those changes again over that copy after Refresh and commits
 * them once.
 */
#include "platform/PreferenceStore.h"
#include "foundation/StringUnit.h"

#include <algorithm>

bool PrefNamesEqual(std::string_view a, std::string_view b) { return SameText(a, b); }

// A backslash splits the path and empty components are dropped, so "\a\\b\" gives {"a","b"} and
// both "" and "\" give an empty list, which FindPath and MakePath treat as the root.
std::optional<std::vector<std::string>> SplitPrefPath(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The "<=" also runs the loop once for the text after the last separator; for "" the single pass
  // finds nothing and start becomes 1.
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty()) {
      for (char c : part)
        if (static_cast<unsigned char>(c) < 32) return std::nullopt;
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  return parts;
}

TPrefNode* TPrefNode::FindChild(std::string_view name) const {
  for (const auto& child : Children)
    if (PrefNamesEqual(child->Name, name)) return child.get();
  return nullptr;
}

const TPrefValue* TPrefNode::FindValue(std::string_view name) const {
  for (const auto& [valueName, value] : Values)
    if (PrefNamesEqual(valueName, name)) return &value;
  return nullptr;
}

// Copies every level, so the copy shares nothing with this node and can replace the tree later.
std::unique_ptr<TPrefNode> TPrefNode::Clone() const {
  auto copy = std::make_unique<TPrefNode>();
  copy->Name = Name;
  copy->Values = Values;
  copy->Children.reserve(Children.size());
  for (const auto& child : Children) copy->Children.push_back(child->Clone());
  return copy;
}

// The incoming root's name is ignored, and the store's root always keeps an empty name.
void PreferenceStore::ReplaceTree(std::unique_ptr<TPrefNode> root) {
  root_.Name.clear();
  root_.Values = std::move(root->Values);
  root_.Children = std::move(root->Children);
}

TPrefNode* TPrefNode::FindPath(const std::vector<std::string>& path) {
  TPrefNode* node = this;
  for (const auto& part : path) {
    node = node->FindChild(part);
    if (!node) return nullptr;
  }
  return node;
}

// Finding before creating means a component that differs only in letter case reuses the existing
// key and keeps its first spelling.
TPrefNode& TPrefNode::MakePath(const std::vector<std::string>& path) {
  TPrefNode* node = this;
  for (const auto& part : path) {
    TPrefNode* child = node->FindChild(part);
    if (!child) {
      node->Children.push_back(std::make_unique<TPrefNode>());
      child = node->Children.back().get();
      child->Name = part;
    }
    node = child;
  }
  return *node;
}

TPrefNode* PreferenceStore::Find(std::string_view key) {
  auto parts = SplitPrefPath(key);
  return parts ? root_.FindPath(*parts) : nullptr;
}

void PreferenceStore::ApplyChange(TPrefNode& root, const TChange& change) {
  switch (change.Op) {
    case TChange::TOp::CreateKey:
      root.MakePath(change.Path);
      return;
    case TChange::TOp::DeleteKey: {
      // With an empty path there is no parent, so the root is never removed here.
      if (change.Path.empty()) return;
      const std::vector<std::string> parentPath(change.Path.begin(), change.Path.end() - 1);
      TPrefNode* parent = root.FindPath(parentPath);
      if (!parent) return;
      auto& children = parent->Children;
      // Removes every child whose name matches the last component, ignoring case; when the parent
      // or the child is missing, nothing changes.
      children.erase(std::remove_if(children.begin(), children.end(),
                                    [&](const auto& child) { return PrefNamesEqual(child->Name, change.Path.back()); }),
                     children.end());
      return;
    }
    case TChange::TOp::WriteValue: {
      TPrefNode& node = root.MakePath(change.Path);
      // An existing value keeps its stored name and position and only its content changes; a new
      // one is appended, which keeps creation order.
      for (auto& [valueName, stored] : node.Values) {
        if (PrefNamesEqual(valueName, change.Name)) {
          stored = change.Value;
          return;
        }
      }
      node.Values.emplace_back(change.Name, change.Value);
      return;
    }
    case TChange::TOp::DeleteValue: {
      TPrefNode* node = root.FindPath(change.Path);
      if (!node) return;
      auto& values = node->Values;
      values.erase(std::remove_if(values.begin(), values.end(),
                                  [&](const auto& entry) { return PrefNamesEqual(entry.first, change.Name); }),
                   values.end());
      return;
    }
  }
}

void PreferenceStore::Sync() {
  // While changes are pending, Refresh would read the backend over them, so reads inside a batch
  // see the gathered changes instead.
  if (pending_.empty()) Refresh();
}

bool PreferenceStore::Apply(TChange change) {
  if (batchDepth_ > 0) {
    // Only the first change of a batch takes the snapshot, so beforeBatch_ holds the tree as it
    // was before any pending change.
    if (pending_.empty()) beforeBatch_ = root_.Clone();
    ApplyChange(root_, change);
    pending_.push_back(std::move(change));
    return true;
  }
  // The tree is small (a few kilobytes), so a copy is the simplest way to
  // undo a change that could not be stored.
  std::unique_ptr<TPrefNode> before = root_.Clone();
  ApplyChange(root_, change);
  if (Commit()) return true;
  // Putting back the copy drops the change, so a failed store leaves nothing of it in the tree.
  ReplaceTree(std::move(before));
  return false;
}

bool PreferenceStore::EndBatch() {
  // Inner ends and ends without a batch only count down (or do nothing) and answer true; only the
  // end that reaches zero goes on.
  if (batchDepth_ == 0 || --batchDepth_ > 0) return true;
  if (pending_.empty()) return true;
  std::vector<TChange> changes = std::move(pending_);
  pending_.clear();
  // The gathered changes go over what the backend holds now: the tree as it
  // was before them, read again when another program changed the file.
  ReplaceTree(std::move(beforeBatch_));
  // When the backend is unchanged, Refresh leaves the restored tree as it is, and the changes are
  // laid on the pre-batch tree again.
  Refresh();
  std::unique_ptr<TPrefNode> base = root_.Clone();
  for (const TChange& change : changes) ApplyChange(root_, change);
  if (Commit()) return true;
  // On failure the tree goes back to the backend's state, so none of the batch's changes stay.
  ReplaceTree(std::move(base));
  return false;
}

bool PreferenceStore::KeyExists(std::string_view key) {
  Sync();
  return Find(key) != nullptr;
}

bool PreferenceStore::CreateKey(std::string_view key) {
  Sync();
  auto parts = SplitPrefPath(key);
  if (!parts) return false;
  // A key that already exists answers true without a Commit.
  if (Find(key)) return true;
  return Apply({TChange::TOp::CreateKey, std::move(*parts), {}, {}});
}

bool PreferenceStore::DeleteKey(std::string_view key) {
  Sync();
  auto parts = SplitPrefPath(key);
  if (!parts || parts->empty()) return false;
  // Checking first lets a missing key answer false instead of committing a change that would
  // remove nothing.
  if (!Find(key)) return false;
  return Apply({TChange::TOp::DeleteKey, std::move(*parts), {}, {}});
}

std::vector<std::string> PreferenceStore::SubKeyNames(std::string_view key) {
  Sync();
  std::vector<std::string> names;
  if (TPrefNode* node = Find(key))
    for (const auto& child : node->Children) names.push_back(child->Name);
  return names;
}

std::vector<std::string> PreferenceStore::ValueNames(std::string_view key) {
  Sync();
  std::vector<std::string> names;
  if (TPrefNode* node = Find(key))
    for (const auto& value : node->Values) names.push_back(value.first);
  return names;
}

std::optional<TPrefValue> PreferenceStore::ReadValue(std::string_view key, std::string_view name) {
  Sync();
  TPrefNode* node = Find(key);
  if (!node) return std::nullopt;
  const TPrefValue* value = node->FindValue(name);
  if (!value) return std::nullopt;
  return *value;
}

bool PreferenceStore::WriteValue(std::string_view key, std::string_view name, const TPrefValue& value) {
  Sync();
  auto parts = SplitPrefPath(key);
  if (!parts) return false;
  return Apply({TChange::TOp::WriteValue, std::move(*parts), std::string(name), value});
}

bool PreferenceStore::DeleteValue(std::string_view key, std::string_view name) {
  Sync();
  TPrefNode* node = Find(key);
  // Checking before Apply makes a missing key or value answer false.
  if (!node || !node->FindValue(name)) return false;
  auto parts = SplitPrefPath(key);
  if (!parts) return false;
  return Apply({TChange::TOp::DeleteValue, std::move(*parts), std::string(name), {}});
}
