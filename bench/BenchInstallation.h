#pragma once
// A temporary installation for the benchmarks of one file: made on first
// use, removed at exit. The benchmarks of every file run in one program, so
// each file's Installation() calls Use(), which points the server paths,
// settings and domain list at its own installation again when another one
// was in use.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/FileUnit.h"
#include "store/AccountFile.h"
#include "store/DomainList.h"
#include "store/ServerPaths.h"
#include "store/ServerSettingsStore.h"

class TBenchInstallation {
 public:
  explicit TBenchInstallation(const char* prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    folder_ = ::mkdtemp(pattern.data());
    Use();
  }
  ~TBenchInstallation() {
    if (Current() == this) Current() = nullptr;
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  TBenchInstallation(const TBenchInstallation&) = delete;
  TBenchInstallation& operator=(const TBenchInstallation&) = delete;

  void Use() const {
    if (Current() == this) return;
    Current() = this;
    SetInstallFolder(folder_.string() + "/");
    LoadServerPaths();
    LoadServerSettings(false, false);
    for (const std::string& domain : domains_) AddDomainToList(domain);
  }
  const std::filesystem::path& Folder() const { return folder_; }

  // Adds the domain and writes its users file image by image: saving
  // 100,000 accounts one by one would flush the file 100,000 times. `fill`
  // gives account n ("0", "1", ...) its fields.
  void AddDomain(const char* domain, int accounts,
                 const std::function<void(TAccountRecord&, const std::string&)>& fill) {
    Use();
    AddDomainToList(domain);
    domains_.push_back(domain);
    const std::string file = NativePath(UsersFileOf(domain));
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(accounts) * kAccountRecordSize);
    for (int i = 0; i < accounts; ++i) {
      TAccountRecord record;
      fill(record, std::to_string(i));
      TAccountRecord image;
      EncodeAccountImage(record, image);
      bytes.append(reinterpret_cast<const char*>(image.data()), kAccountRecordSize);
    }
    SaveStringToFile(bytes, file);
  }

 private:
  static const TBenchInstallation*& Current() {
    static const TBenchInstallation* current = nullptr;
    return current;
  }

  std::filesystem::path folder_;
  std::vector<std::string> domains_;
};

// The plain user account the enumeration benchmarks list.
inline void FillPlainUser(TAccountRecord& record, const std::string& n) {
  record.SetAliases("user" + n);
  record.SetFullName("User Number " + n);
  record.SetMailbox("user" + n);
}

// The installation named `prefix`, made on first use with one domain of
// `accounts` plain users, and put in use.
inline const TBenchInstallation& PlainUserInstallation(const char* prefix, const char* domain, int accounts) {
  static std::map<std::string, std::unique_ptr<TBenchInstallation>> made;
  std::unique_ptr<TBenchInstallation>& installation = made[prefix];
  if (!installation) {
    installation = std::make_unique<TBenchInstallation>(prefix);
    installation->AddDomain(domain, accounts, FillPlainUser);
  }
  installation->Use();
  return *installation;
}
