#include "platform/PreferenceStore.h"
#include "foundation/StringUnit.h"

#include <algorithm>

bool PrefNamesEqual(std::string_view a, std::string_view b) { return SameText(a, b); }

std::optional<std::vector<std::string>> SplitPrefPath(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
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

std::unique_ptr<TPrefNode> TPrefNode::Clone() const {
  auto copy = std::make_unique<TPrefNode>();
  copy->Name = Name;
  copy->Values = Values;
  copy->Children.reserve(Children.size());
  for (const auto& child : Children) copy->Children.push_back(child->Clone());
  return copy;
}

void PreferenceStore::ReplaceTree(std::unique_ptr<TPrefNode> root) {
  root_.Name.clear();
  root_.Values = std::move(root->Values);
  root_.Children = std::move(root->Children);
}

TPrefNode* PreferenceStore::Find(std::string_view key) {
  auto parts = SplitPrefPath(key);
  if (!parts) return nullptr;
  TPrefNode* node = &root_;
  for (const auto& part : *parts) {
    node = node->FindChild(part);
    if (!node) return nullptr;
  }
  return node;
}

template <class Change>
bool PreferenceStore::Apply(Change change) {
  // The tree is small (a few kilobytes), so a copy is the simplest way to
  // undo a change that could not be stored.
  std::unique_ptr<TPrefNode> before = root_.Clone();
  if (!change()) return false;
  if (Commit()) return true;
  ReplaceTree(std::move(before));
  return false;
}

bool PreferenceStore::KeyExists(std::string_view key) {
  Refresh();
  return Find(key) != nullptr;
}

bool PreferenceStore::CreateKey(std::string_view key) {
  Refresh();
  auto parts = SplitPrefPath(key);
  if (!parts) return false;
  if (Find(key)) return true;
  return Apply([&] {
    TPrefNode* node = &root_;
    for (const auto& part : *parts) {
      TPrefNode* child = node->FindChild(part);
      if (!child) {
        node->Children.push_back(std::make_unique<TPrefNode>());
        child = node->Children.back().get();
        child->Name = part;
      }
      node = child;
    }
    return true;
  });
}

bool PreferenceStore::DeleteKey(std::string_view key) {
  Refresh();
  auto parts = SplitPrefPath(key);
  if (!parts || parts->empty()) return false;
  std::string leaf = parts->back();
  parts->pop_back();
  TPrefNode* parent = &root_;
  for (const auto& part : *parts) {
    parent = parent->FindChild(part);
    if (!parent) return false;
  }
  if (!parent->FindChild(leaf)) return false;
  return Apply([&] {
    auto& children = parent->Children;
    children.erase(std::find_if(children.begin(), children.end(),
                                [&](const auto& child) { return PrefNamesEqual(child->Name, leaf); }));
    return true;
  });
}

std::vector<std::string> PreferenceStore::SubKeyNames(std::string_view key) {
  Refresh();
  std::vector<std::string> names;
  if (TPrefNode* node = Find(key))
    for (const auto& child : node->Children) names.push_back(child->Name);
  return names;
}

std::vector<std::string> PreferenceStore::ValueNames(std::string_view key) {
  Refresh();
  std::vector<std::string> names;
  if (TPrefNode* node = Find(key))
    for (const auto& value : node->Values) names.push_back(value.first);
  return names;
}

std::optional<TPrefValue> PreferenceStore::ReadValue(std::string_view key, std::string_view name) {
  Refresh();
  TPrefNode* node = Find(key);
  if (!node) return std::nullopt;
  const TPrefValue* value = node->FindValue(name);
  if (!value) return std::nullopt;
  return *value;
}

bool PreferenceStore::WriteValue(std::string_view key, std::string_view name, const TPrefValue& value) {
  Refresh();
  auto parts = SplitPrefPath(key);
  if (!parts) return false;
  return Apply([&] {
    TPrefNode* node = &root_;
    for (const auto& part : *parts) {
      TPrefNode* child = node->FindChild(part);
      if (!child) {
        node->Children.push_back(std::make_unique<TPrefNode>());
        child = node->Children.back().get();
        child->Name = part;
      }
      node = child;
    }
    for (auto& [valueName, stored] : node->Values) {
      if (PrefNamesEqual(valueName, name)) {
        stored = value;
        return true;
      }
    }
    node->Values.emplace_back(std::string(name), value);
    return true;
  });
}

bool PreferenceStore::DeleteValue(std::string_view key, std::string_view name) {
  Refresh();
  TPrefNode* node = Find(key);
  if (!node || !node->FindValue(name)) return false;
  return Apply([&] {
    auto& values = node->Values;
    values.erase(std::find_if(values.begin(), values.end(),
                              [&](const auto& entry) { return PrefNamesEqual(entry.first, name); }));
    return true;
  });
}
