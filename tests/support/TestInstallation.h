#pragma once
// A server installation in a private temporary folder, for one test, one
// benchmark file or one fuzz input, made step by step:
//
//   testsupport::TestInstallation install;
//   install.WithSettingsLoaded().WithTempFolder().WithDomain("example.com");
//
// Making it puts the server's folders and settings back to their state at
// program start and makes the folder the install folder; ending it puts them
// back to program start again and removes the folder with everything in it.
// Only one installation is in use at a time: the server's folders, settings
// and domain list are process-wide. Use() points them at this one again
// after another was in use, replaying the steps taken.
//
// No test framework here: the benchmarks and the fuzz harnesses use it too.
// Steps that fail throw std::runtime_error with what failed.
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/FileUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "store/accounts/AccountFile.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "support/TempDir.h"

namespace testsupport {

class TestInstallation {
 public:
  TestInstallation() {
    Restart();
    InUse() = this;
  }
  ~TestInstallation() {
    if (InUse() == this) InUse() = nullptr;
    Reset();
  }
  TestInstallation(const TestInstallation&) = delete;
  TestInstallation& operator=(const TestInstallation&) = delete;

  // --- steps -------------------------------------------------------------

  // The folders and the settings loaded as the program loads them at start
  // ("path.dat", then "settings.cfg" when there is one, the built-in record
  // otherwise).
  TestInstallation& WithSettingsLoaded() {
    settingsLoaded_ = true;
    LoadServerPaths();
    LoadServerSettings(false, false);
    return *this;
  }
  // The server's temporary folder is "temp/" inside the installation.
  TestInstallation& WithTempFolder() {
    tempFolder_ = true;
    std::filesystem::create_directories(path() / "temp");
    ServerSettings().SetTempPath(Native("temp/"));
    return *this;
  }
  // The config folder is this folder inside the installation ("" for the
  // installation itself; ends in "/"), made now.
  TestInstallation& WithConfigFolder(const std::string& relative = "config/") {
    configFolder_ = relative;
    std::filesystem::create_directories(path() / relative);
    SetConfigFolder(Install() + relative);
    return *this;
  }
  TestInstallation& WithHostName(const std::string& name) {
    hostName_ = name;
    ServerSettings().SetHostName(name);
    return *this;
  }
  // A local domain as the domain pages add one: the list entry, the creation
  // notice and its config folder. The first one added is the primary.
  TestInstallation& WithDomain(const std::string& name) {
    domains_.push_back(name);
    AddListedDomain(name);
    return *this;
  }
  // The mail helpers ask the domain list made here which domains are local
  // and which is the primary (other tests of a program may have set another
  // view, or none). The view stays when the installation ends: it is the
  // one the store itself installs, and it asks a list that is empty then.
  TestInstallation& WithDomainQuery() {
    TDomainListQuery query;
    query.PrimaryDomain = [] { return GetDomainCount() > 0 ? GetDomainName(0) : std::string(); };
    query.IsLocalDomain = [](const std::string& domain) { return IsLocalDomain(domain); };
    SetDomainListQuery(std::move(query));
    return *this;
  }
  // The domain's "users.cfg" written whole, record by record, from `count`
  // records that `fill` gives their fields (n is "0", "1", ...). Many
  // accounts this way cost one write, where saving each would rewrite the
  // file every time.
  TestInstallation& WithAccounts(const std::string& domain, int count,
                                 const std::function<void(TAccountRecord&, const std::string&)>& fill) {
    const std::string file = NativePath(UsersFileOf(domain));
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(count) * kAccountRecordSize);
    for (int i = 0; i < count; ++i) {
      TAccountRecord record;
      fill(record, std::to_string(i));
      TAccountRecord image;
      if (!EncodeAccountImage(record, image)) throw std::runtime_error("account " + std::to_string(i) + " of " + domain + " has no image");
      bytes.append(reinterpret_cast<const char*>(image.data()), kAccountRecordSize);
    }
    if (!SaveStringToFile(bytes, file)) throw std::runtime_error("cannot write " + file);
    return *this;
  }
  // A file inside the installation with these bytes (folders made).
  TestInstallation& WithFile(const std::string& relative, const std::string& bytes) {
    Write(relative, bytes);
    return *this;
  }
  // A copy of a fixture under tests/data: a file, or a folder copied whole
  // into the one named (the installation itself for "").
  TestInstallation& WithFixture(const std::string& fixture, const std::string& relative = "") {
    const std::filesystem::path from = DataPath(fixture);
    if (std::filesystem::is_directory(from)) {
      std::filesystem::create_directories(path() / relative);
      std::filesystem::copy(from, path() / relative,
                            std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    } else {
      if (!std::filesystem::exists(from)) throw std::runtime_error("no fixture " + from.string());
      Write(relative, TempDir::read(from.string()));
    }
    return *this;
  }

  // --- state -------------------------------------------------------------

  // Back to program start with this folder as the install folder and no
  // step replayed, e.g. to resolve the folders again after writing
  // "path.dat".
  void Restart() const {
    Reset();
    SetInstallFolder(Install());
    InUse() = nullptr;
  }
  // Points the server's folders, settings and domain list at this
  // installation again, as the steps taken left them, unless it is still
  // the one in use (made or used last, and not restarted since). Files
  // written stay as they are.
  void Use() const {
    if (InUse() == this) return;
    Restart();
    InUse() = this;
    if (settingsLoaded_) {
      LoadServerPaths();
      LoadServerSettings(false, false);
    }
    if (configFolder_) SetConfigFolder(Install() + *configFolder_);
    if (tempFolder_) ServerSettings().SetTempPath(Native("temp/"));
    if (!hostName_.empty()) ServerSettings().SetHostName(hostName_);
    for (const std::string& domain : domains_) AddListedDomain(domain);
  }

  // --- files -------------------------------------------------------------

  // The folder itself and native paths inside it (path, file and write as a
  // TempDir names them, for fixtures that held one).
  const std::filesystem::path& path() const { return dir_.path(); }
  // The install folder as the server stores it, ending in "/" (a native
  // folder is a valid server path).
  std::string Install() const { return dir_.path().string() + "/"; }
  std::string Native(const std::string& relative) const { return dir_.file(relative); }
  std::string file(const std::string& relative) const { return dir_.file(relative); }
  // Writes a file inside the installation (folders made) and returns its
  // native path.
  std::string Write(const std::string& relative, const std::string& bytes) const { return dir_.write(relative, bytes); }
  std::string write(const std::string& relative, const std::string& bytes) const { return dir_.write(relative, bytes); }
  // A whole file; empty when there is none.
  std::string Read(const std::string& relative) const { return TempDir::read(Native(relative)); }
  bool Exists(const std::string& relative) const { return std::filesystem::exists(Native(relative)); }
  // Copies a fixture file under tests/data to a file of the installation.
  void CopyFixture(const std::string& fixture, const std::string& relative) const {
    Write(relative, TempDir::read(DataPath(fixture)));
  }

 private:
  static const TestInstallation*& InUse() {
    static const TestInstallation* inUse = nullptr;
    return inUse;
  }
  static void Reset() {
    ResetServerPaths();
    ResetServerSettingsState();
  }
  void AddListedDomain(const std::string& name) const {
    AddDomainToList(name);
    NotifyDomainCreated(name);
    std::filesystem::create_directories(path() / "config" / name);
  }

  TempDir dir_;
  bool settingsLoaded_ = false;
  bool tempFolder_ = false;
  std::optional<std::string> configFolder_;
  std::string hostName_;
  std::vector<std::string> domains_;
};

}  // namespace testsupport
