#include "support/CommandDispatcher.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "foundation/crypto/Digest.h"
#include "foundation/FileUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/StringUnit.h"
#include "store/accounts/AccountDefaults.h"
#include "store/accounts/AccountFile.h"
#include "store/accounts/AccountLookup.h"
#include "store/accounts/AccountSave.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/DomainStore.h"
#include "store/settings/PathResolution.h"
#include "store/accounts/RemoteAccountStore.h"
#include "store/settings/ServerPaths.h"
#include "store/settings/ServerSettingsStore.h"
#include "store/services/ServiceControl.h"
#include "store/services/ServiceNames.h"
#include "store/services/ServiceNotify.h"
#include "store/data/DataAccess.h"
#include "store/data/StorageStatistics.h"
#include "store/accounts/UserStatistics.h"
#include "store/accounts/TAccountRecord.h"
#include "store/accounts/TDomainRecord.h"
#include "store/services/TServiceStatistics.h"

namespace testsupport {

namespace {

void PutStatus(std::string& reply, uint32_t status) {
  for (std::size_t i = 0; i < 4 && i < reply.size(); ++i) reply[i] = static_cast<char>(status >> (8 * i));
}

uint32_t CommandOf(const std::string& request) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(request[static_cast<std::size_t>(i)]);
  return value;
}

std::size_t ReplySize(const TRemoteCommandSpec& spec) {
  return spec.replyCapacity != 0 ? spec.replyCapacity : spec.size;
}

// Compares without stopping at the first difference, so the time a refused
// proof takes tells nothing about how much of it was right.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

std::string FreshChallenge() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) return std::string();  // an empty challenge refuses every challenge login
    got += static_cast<std::size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A name that must stay a single plain path component.
bool PlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

}  // namespace

CommandDispatcher::CommandDispatcher(Options options)
    : administrator_(std::move(options.administrator)), password_(std::move(options.password)) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(NativePath(options.root), error);
  root_ = error ? std::string() : WithSlash(canonical.string());
  RegisterStoreHandlers();
}

CommandDispatcher::~CommandDispatcher() {
  std::fill(password_.begin(), password_.end(), '\0');
  if (session_.cursor) CloseAccountList(*session_.cursor);
}

void CommandDispatcher::Register(int32_t command, Handler handler) {
  std::lock_guard<std::mutex> guard(lock_);
  handlers_[command] = std::move(handler);
}

void CommandDispatcher::SetCompressionSource(std::function<bool()> source) {
  std::lock_guard<std::mutex> guard(lock_);
  compressionSource_ = std::move(source);
}

void CommandDispatcher::BeginConnection() {
  std::lock_guard<std::mutex> guard(lock_);
  if (session_.cursor) CloseAccountList(*session_.cursor);
  session_ = TDispatchSession{};
}

void CommandDispatcher::SetStatusKnob(uint32_t status, int count, int32_t command) {
  std::lock_guard<std::mutex> guard(lock_);
  knobStatus_ = status;
  knobCount_ = count;
  knobCommand_ = command;
}

void CommandDispatcher::SetShortReply(bool shortReply) {
  std::lock_guard<std::mutex> guard(lock_);
  shortReply_ = shortReply;
}

std::string CommandDispatcher::Dispatch(const std::string& request) {
  std::lock_guard<std::mutex> guard(lock_);
  if (compressionSource_) session_.compressing = compressionSource_();
  const int32_t command = request.size() >= 4 ? static_cast<int32_t>(CommandOf(request)) : 0;

  std::string reply;
  if (request.size() < 4) {
    reply.assign(4, '\0');
    PutStatus(reply, kStatusBadRequest);
  } else if (!session_.loggedIn && command != kCmdServerInfo && command != kCmdLogin) {
    reply = StatusReply(command, kStatusLoginRequired);
  } else if (auto handler = handlers_.find(command); handler != handlers_.end()) {
    reply = handler->second(*this, request);
  } else {
    reply = StatusReply(command, kStatusUnsupported);
  }

  if (knobStatus_ != 0 && knobCount_ != 0 && (knobCommand_ == 0 || knobCommand_ == command)) {
    PutStatus(reply, knobStatus_);
    if (knobCount_ > 0) --knobCount_;
  }
  if (shortReply_ && reply.size() > 4) reply.resize(4);
  return reply;
}

// -- Records ---------------------------------------------------------------

bool CommandDispatcher::DecodeRequest(const std::string& request, TCommandRecord& record) {
  const TRemoteCommandSpec* spec = FindRemoteCommand(record.Command());
  if (spec == nullptr || request.size() < spec->size) return false;
  std::span<uint8_t> bytes = record.Bytes();
  std::memcpy(bytes.data(), request.data(), std::min(bytes.size(), request.size()));
  return true;
}

std::string CommandDispatcher::ReplyOf(const TCommandRecord& record, uint32_t status) {
  const TRemoteCommandSpec* spec = FindRemoteCommand(record.Command());
  const std::span<const uint8_t> bytes = record.Bytes();
  std::string reply(reinterpret_cast<const char*>(bytes.data()), std::min(bytes.size(), ReplySize(*spec)));
  PutStatus(reply, status);
  return reply;
}

std::string CommandDispatcher::StatusReply(int32_t command, uint32_t status) {
  const TRemoteCommandSpec* spec = FindRemoteCommand(command);
  std::string reply(spec != nullptr ? std::max<std::size_t>(ReplySize(*spec), 4) : 4, '\0');
  PutStatus(reply, status);
  return reply;
}

// -- Paths -------------------------------------------------------------------

bool CommandDispatcher::InsideRoot(const std::string& path) const {
  if (root_.empty()) return false;
  std::error_code error;
  // weakly_canonical follows every symbolic link of the part that exists,
  // so a link inside the sandbox that points out of it is caught here.
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
  if (error) return false;
  const std::string text = resolved.string();
  return StartsWith(WithSlash(text), root_);
}

bool CommandDispatcher::ResolveRequestPath(std::string_view encoded, std::string& path) const {
  path.clear();
  if (encoded.empty() || encoded.find('\0') != std::string_view::npos) return false;
  const char code = encoded[0];
  std::string rest(encoded.substr(1));
  std::string base;
  switch (code) {
    case '0':
      break;
    case '1':
      base = ConfigFolder();
      break;
    case '2':
      base = InstallFolder();
      break;
    case '3':
      base = ServerSettings().MailPath();
      break;
    default:
      return false;
  }
  const bool absolute = !rest.empty() && (rest[0] == '/' || rest[0] == '\\' || rest.find(':') != std::string::npos);
  if (code == '0' ? !absolute : (absolute || base.empty())) return false;

  const std::string native = NativePath(base + rest);
  std::size_t start = 0;
  while (start <= native.size()) {
    const std::size_t end = std::min(native.find('/', start), native.size());
    if (native.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  if (!InsideRoot(native)) return false;
  path = native;
  return true;
}

std::string CommandDispatcher::EncodeReplyPath(const std::string& path) const {
  const std::string lower = LowerCase(path);
  const std::pair<char, std::string> roots[] = {
      {'1', NativePath(ConfigFolder())},
      {'3', NativePath(ServerSettings().MailPath())},
      {'2', NativePath(InstallFolder())},
  };
  std::string encoded = "0" + path;
  for (const auto& [code, folder] : roots) {
    if (!folder.empty() && StartsWith(lower, LowerCase(folder))) {
      encoded = std::string(1, code) + ServerPath(path.substr(folder.size()));
      break;
    }
  }
  if (SlashPaths()) std::replace(encoded.begin(), encoded.end(), '\\', '/');
  return encoded;
}

// -- The store's commands ------------------------------------------------------

void CommandDispatcher::RegisterStoreHandlers() {
  // Each handler decodes its request through the table, calls the local
  // routine that does the same work, and answers with the table's reply.
  auto simple = [this](int32_t command, std::function<uint32_t(TCommandRecord&)> body) {
    handlers_[command] = [command, body](CommandDispatcher&, const std::string& request) {
      TCommandRecord record(command);
      if (!DecodeRequest(request, record)) return StatusReply(command, kStatusBadRequest);
      const uint32_t status = body(record);
      return ReplyOf(record, status);
    };
  };
  auto result = [](bool ok) { return ok ? 0u : kStatusFailed; };

  // Server information: the version and a challenge for this connection.
  simple(kCmdServerInfo, [this](TCommandRecord& record) {
    session_.challenge = FreshChallenge();
    record.Set(ServerInfoCommand::Version, kFakeServerVersion);
    record.Set(ServerInfoCommand::Challenge, session_.challenge);
    return 0u;
  });

  simple(kCmdLogin, [this](TCommandRecord& record) {
    const std::string challenge = std::move(session_.challenge);
    session_.challenge.clear();  // one login per challenge
    const std::string proof = record.Get(LoginCommand::PasswordProof);
    bool accepted = false;
    if (record.Get(LoginCommand::AdministratorName) == administrator_) {
      if (record.Get(LoginCommand::PasswordForm) == 1)
        accepted = !challenge.empty() && SameText(proof, Md5OfString(challenge + password_, true));
      else
        accepted = SameText(proof, Md5OfString(password_, true));
    }
    session_.loggedIn = accepted;
    return accepted ? 0u : kStatusLoginRequired;
  });

  // Settings: read as the local load reads them, stored as the local save
  // stores them. The domain list belongs to the server, so a stored record
  // keeps the server's domain count.
  simple(kCmdGetSettings, [result](TCommandRecord& record) {
    const bool loaded = LoadServerSettings(false, false);
    if (loaded) record.Set(GetSettingsCommand::Settings, ServerSettings().Bytes());
    return result(loaded);
  });
  simple(kCmdPutSettings, [result](TCommandRecord& record) {
    TServerSettings& settings = ServerSettings();
    settings.Overlay(record.Get(PutSettingsCommand::Settings));
    settings.SetDomainCount(GetDomainCount());
    return result(SaveServerSettings());
  });

  handlers_[kCmdGetDomainList] = [](CommandDispatcher&, const std::string& request) {
    TCommandRecord record(kCmdGetDomainList);
    if (!DecodeRequest(request, record)) return StatusReply(kCmdGetDomainList, kStatusBadRequest);
    const std::string list = DomainListStoredBytes();
    record.Set(GetDomainListCommand::ListLength, static_cast<int32_t>(list.size()));
    record.Set(GetDomainListCommand::DomainCount, GetDomainCount());
    return ReplyOf(record, 0) + list;
  };

  // Domain records.
  simple(kCmdPutDomainRecord, [result](TCommandRecord& record) {
    TDomainRecord domain;
    domain.Overlay(record.Get(PutDomainRecordCommand::DomainRecord));
    return result(SaveDomainRecord(domain, record.Get(PutDomainRecordCommand::DomainIndex), record.Get(PutDomainRecordCommand::SaveFlag) != 0));
  });
  // A listed domain whose record was never stored answers as the local read
  // leaves it, with the empty record: the console shows that locally without
  // a word, so it is no failure. Only an index outside the list fails.
  simple(kCmdGetDomainRecord, [](TCommandRecord& record) {
    const int index = record.Get(GetDomainRecordCommand::DomainIndex);
    if (index < 0 || index >= GetDomainCount()) return kStatusFailed;
    TDomainRecord domain;
    LoadDomainRecordByIndex(domain, index);
    record.Set(GetDomainRecordCommand::DomainRecord, domain.Bytes());
    return 0u;
  });
  // The server takes a domain it deleted out of its list as well, so that
  // the console's next settings store and list fetch no longer show it.
  simple(kCmdDeleteDomain, [result](TCommandRecord& record) {
    const int index = record.Get(DeleteDomainCommand::DomainIndex);
    return result(DeleteDomainData(index) && RemoveDomainFromList(index) && SaveServerSettings());
  });
  // A domain the console created is listed here from now on, as the
  // records and bindings it sends next are stored by its index.
  simple(kCmdDomainCreated, [result](TCommandRecord& record) {
    const std::string name = record.Get(DomainCreatedCommand::DomainName);
    if (!IsLocalDomain(name) && (!AddDomainToList(name) || !SaveServerSettings())) return result(false);
    return result(NotifyDomainCreated(name));
  });
  // A renamed domain and a new primary domain change the list, which the
  // server keeps at once, as the console's own Apply does after either
  // locally (remotely the command alone carries the change): the next
  // settings read would otherwise bring the old list back.
  simple(kCmdRenameDomain, [result](TCommandRecord& record) {
    return result(RenameDomain(record.Get(RenameDomainCommand::OldName), record.Get(RenameDomainCommand::NewName)) &&
                  SaveServerSettings());
  });
  simple(kCmdMakeDomainPrimary, [result](TCommandRecord& record) {
    return result(MakeDomainPrimary(record.Get(MakeDomainPrimaryCommand::DomainIndex)) && SaveServerSettings());
  });
  // The binding flag is part of the list entry: kept with the list at once.
  simple(kCmdSetDomainBinding, [result](TCommandRecord& record) {
    return result(SetDomainBinding(record.Get(SetDomainBindingCommand::DomainIndex), record.Get(SetDomainBindingCommand::Bindings)) &&
                  SaveServerSettings());
  });
  simple(kCmdGetDomainBinding, [](TCommandRecord& record) {
    const int index = record.Get(GetDomainBindingCommand::DomainIndex);
    if (index < 0 || index >= GetDomainCount()) return kStatusFailed;
    std::string list;
    GetDomainBinding(index, list);
    record.Set(GetDomainBindingCommand::Bindings, list);
    return 0u;
  });

  // Accounts.
  simple(kCmdSaveAccount, [result](TCommandRecord& record) {
    TAccountRecord account;
    account.Overlay(record.Get(SaveAccountCommand::AccountRecord));
    int32_t number = record.Get(SaveAccountCommand::RecordIndex);
    const bool saved = SaveAccount(record.Get(SaveAccountCommand::DomainName), account, number, "");
    if (saved) record.Set(SaveAccountCommand::RecordIndex, number);
    return result(saved);
  });
  simple(kCmdDeleteAccount, [result](TCommandRecord& record) {
    return result(DeleteAccount(record.Get(DeleteAccountCommand::DomainName), record.Get(DeleteAccountCommand::RecordIndex), ""));
  });
  // The remote download accounts of "remote.cfg".
  simple(kCmdPutRemoteAccount, [result](TCommandRecord& record) {
    TRemoteAccountImage image{};
    const std::span<const uint8_t> given = record.Get(PutRemoteAccountCommand::RemoteAccountRecord);
    std::copy(given.begin(), given.end(), image.begin());
    return result(WriteRemoteAccount(image, record.Get(PutRemoteAccountCommand::RecordIndex)));
  });
  simple(kCmdGetRemoteAccount, [](TCommandRecord& record) {
    TRemoteAccountImage image{};
    record.Set(GetRemoteAccountCommand::RecordCount, ReadRemoteAccount(image, record.Get(GetRemoteAccountCommand::RecordIndex)));
    record.Set(GetRemoteAccountCommand::RemoteAccountRecord, image);
    return 0u;
  });
  simple(kCmdDeleteRemoteAccount,
         [result](TCommandRecord& record) { return result(DeleteRemoteAccount(record.Get(DeleteRemoteAccountCommand::RecordIndex))); });
  simple(kCmdGetAccountByAddress, [](TCommandRecord& record) {
    TAccountRecord account;
    const bool found = FindAccount(record.Get(GetAccountByAddressCommand::Address), account, true);
    record.Set(GetAccountByAddressCommand::Found, found ? 1 : 0);
    if (found) record.Set(GetAccountByAddressCommand::AccountRecord, account.Bytes());
    return 0u;
  });
  simple(kCmdPutAccountByAddress, [result](TCommandRecord& record) {
    TAccountRecord account;
    account.Overlay(record.Get(PutAccountByAddressCommand::AccountRecord));
    return result(SaveAccountByAddress(record.Get(PutAccountByAddressCommand::Address), account, ""));
  });
  // Account defaults from the server's own "default.ini" files, or from an
  // options file named relative to the config folder (a name that would
  // leave it is refused).
  simple(kCmdConvertAccountOptions, [](TCommandRecord& record) {
    const std::string options = record.Get(ConvertAccountOptionsCommand::Options);
    std::string file;
    if (!options.empty()) {
      if (IsAbsolutePath(options)) return kStatusBadRequest;
      ResolveConfigPath(options, "", file);
      if (file.empty()) return kStatusBadRequest;
    }
    const std::span<const uint8_t> given = record.Get(ConvertAccountOptionsCommand::Record);
    std::vector<uint8_t> bytes(given.begin(), given.end());
    LoadAccountDefaults(record.Get(ConvertAccountOptionsCommand::Kind) == 1, record.Get(ConvertAccountOptionsCommand::DomainName), bytes, !file.empty(), file);
    record.Set(ConvertAccountOptionsCommand::Record, bytes);
    return 0u;
  });
  simple(kCmdFindMailboxDuplicate, [](TCommandRecord& record) {
    const bool duplicate = IsDuplicateLogin(record.Get(FindMailboxDuplicateCommand::Mailbox), record.Get(FindMailboxDuplicateCommand::Password),
                                            record.Get(FindMailboxDuplicateCommand::Aliases), record.Get(FindMailboxDuplicateCommand::DomainName));
    record.Set(FindMailboxDuplicateCommand::Duplicate, duplicate ? 1 : 0);
    return 0u;
  });
  simple(kCmdIsAliasFree, [](TCommandRecord& record) {
    record.Set(IsAliasFreeCommand::AliasFree, IsAliasFree(record.Get(IsAliasFreeCommand::DomainName), record.Get(IsAliasFreeCommand::Aliases)) ? 1 : 0);
    return 0u;
  });

  // The connection's account enumeration; opening another closes the last.
  simple(kCmdOpenAccountList, [this](TCommandRecord& record) {
    if (session_.cursor) CloseAccountList(*session_.cursor);
    session_.cursor = std::make_unique<TAccountCursor>();
    const bool opened = OpenAccountList(record.Get(OpenAccountListCommand::DomainName), *session_.cursor, record.Get(OpenAccountListCommand::Filter),
                                        record.Get(OpenAccountListCommand::EnumerationFlag), record.Get(OpenAccountListCommand::Skip));
    record.Set(OpenAccountListCommand::RecordCount, opened ? session_.cursor->Count : 0);
    if (!opened) session_.cursor.reset();
    return opened ? 0u : kStatusFailed;
  });
  simple(kCmdNextAccount, [this](TCommandRecord& record) {
    if (!session_.cursor) {
      record.Set(NextAccountCommand::NoFurtherRecord, 1);
      return kStatusFailed;
    }
    const bool end = NextAccount(*session_.cursor);
    if (!end) record.Set(NextAccountCommand::AccountRecord, session_.cursor->Record.Bytes());
    record.Set(NextAccountCommand::Position, session_.cursor->Position);
    record.Set(NextAccountCommand::NoFurtherRecord, end ? 1 : 0);
    return 0u;
  });
  simple(kCmdCloseAccountList, [this](TCommandRecord&) {
    if (session_.cursor) CloseAccountList(*session_.cursor);
    session_.cursor.reset();
    return 0u;
  });

  // The services as the console sees them locally: started and stopped
  // through the service manager this process was given (the program uses
  // the tests' stand-in, FakeServiceManager), running when that manager or
  // a listener on the service's socket says so.
  simple(kCmdControlService, [result](TCommandRecord& record) {
    bool done = true;
    if (record.Get(ControlServiceCommand::CarryOut) != 0)
      done = SetServiceRunning(record.Get(ControlServiceCommand::Service), record.Get(ControlServiceCommand::Start) != 0,
                               record.Get(ControlServiceCommand::Wait) != 0);
    record.Set(ControlServiceCommand::RunningSMTP, IsServiceRunning(kServiceSMTP, ssRunning) ? 1 : 0);
    record.Set(ControlServiceCommand::RunningPOP3, IsServiceRunning(kServicePOP3, ssRunning) ? 1 : 0);
    record.Set(ControlServiceCommand::RunningIM, IsServiceRunning(kServiceIM, ssRunning) ? 1 : 0);
    record.Set(ControlServiceCommand::RunningGroupWare, IsServiceRunning(kServiceGroupWare, ssRunning) ? 1 : 0);
    return result(done);
  });
  // The counters the console fetches locally, in the reply's order.
  simple(kCmdServiceStatistics, [](TCommandRecord& record) {
    std::vector<uint8_t> all;
    for (const TServiceStatistics& statistics : FetchLocalServiceStatistics(ServerSettings().FTPActive()))
      all.insert(all.end(), statistics.Bytes().begin(), statistics.Bytes().end());
    record.Set(ServiceStatisticsCommand::Statistics, all);
    return 0u;
  });
  simple(kCmdStorageStatistics, [](TCommandRecord& record) {
    TStorageStatistics statistics;
    GetStorageStatistics(statistics, record.Get(StorageStatisticsCommand::Argument1), record.Get(StorageStatisticsCommand::Argument2));
    record.Set(StorageStatisticsCommand::StorageStatistics, statistics.Bytes());
    return 0u;
  });
  // A message to a service goes to the service of this machine, as the
  // console's local notice does. A test that wants to see the messages
  // without a service creates the log file in the installation first; one
  // line each: service, message, arguments.
  simple(kCmdServiceMessage, [this, result](TCommandRecord& record) {
    const int service = record.Get(ServiceMessageCommand::Service);
    const int32_t message = record.Get(ServiceMessageCommand::Message);
    const int32_t first = record.Get(ServiceMessageCommand::Argument1);
    const int32_t second = record.Get(ServiceMessageCommand::Argument2);
    const std::string log = root_ + kServiceMessagesLog;
    if (std::filesystem::exists(log)) {
      std::ofstream out(log, std::ios::app | std::ios::binary);
      out << service << ' ' << message << ' ' << first << ' ' << second << '\n';
    }
    return result(NotifyService(service, static_cast<uint32_t>(message), first, second));
  });
  simple(kCmdServiceMessageResult, [](TCommandRecord& record) {
    record.Set(ServiceMessageResultCommand::Answer,
               NotifyServiceResult(record.Get(ServiceMessageResultCommand::Service),
                                   static_cast<uint32_t>(record.Get(ServiceMessageResultCommand::Message)),
                                   record.Get(ServiceMessageResultCommand::Argument1),
                                   record.Get(ServiceMessageResultCommand::Argument2)));
    return 0u;
  });

  // The anti-virus engines' and the word database's information through
  // the console's own local reading (the data-access layer's local side,
  // with the routines the program installs; the fake program installs the
  // same). No engine information is no failure: the all-zero record.
  simple(kCmdAntiVirusInfo, [](TCommandRecord& record) {
    bool local = false;
    TDataAccess data(&local);
    TAntiVirusEngineInfo info;
    data.ServerGetAntiVirusInfo(info);
    record.Set(AntiVirusInfoCommand::EngineInfo, info.Bytes());
    return 0u;
  });
  simple(kCmdSpamDatabaseInfo, [result](TCommandRecord& record) {
    bool local = false;
    TDataAccess data(&local);
    TSpamDatabaseInfo info;
    const bool read = data.ServerGetSpamDatabaseInfo(info);
    record.Set(SpamDatabaseInfoCommand::DatabaseVersion, info.Version());
    record.Set(SpamDatabaseInfoCommand::DatabaseDate, info.Date());
    return result(read);
  });

  // The user statistics report: status 0 and the report's bytes.
  handlers_[kCmdExportUserStatistics] = [](CommandDispatcher&, const std::string& request) {
    TCommandRecord record(kCmdExportUserStatistics);
    if (!DecodeRequest(request, record)) return StatusReply(kCmdExportUserStatistics, kStatusBadRequest);
    std::string name = NativePath(GetTempDir()) + "userstat-XXXXXX";
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return StatusReply(kCmdExportUserStatistics, kStatusFailed);
    ::close(fd);
    const bool written = ExportUserStatistics(record.Get(ExportUserStatisticsCommand::PeriodStart), record.Get(ExportUserStatisticsCommand::PeriodEnd),
                                              record.Get(ExportUserStatisticsCommand::Filter), record.Get(ExportUserStatisticsCommand::ReportFlag) != 0, name);
    std::string reply = StatusReply(kCmdExportUserStatistics, written ? 0u : kStatusFailed).substr(0, 4);
    if (written) reply += LoadFileToString(name);
    ::unlink(name.c_str());
    return reply;
  };

  // An account's mailbox folder and side data. The folder comes confined;
  // the address names further folders, so its parts must be plain names.
  handlers_[kCmdDeleteAccountData] = [](CommandDispatcher& self, const std::string& request) {
    TCommandRecord record(kCmdDeleteAccountData);
    if (!DecodeRequest(request, record)) return StatusReply(kCmdDeleteAccountData, kStatusBadRequest);
    std::string folder;
    const std::string address = record.Get(DeleteAccountDataCommand::Address);
    std::string alias;
    std::string domain;
    SplitAddress(address, alias, domain);
    // Without an address only the folder goes (a deleted domain's mail).
    if (!self.ResolveRequestPath(record.Get(DeleteAccountDataCommand::MailboxFolder), folder) ||
        (!address.empty() && (!PlainName(alias) || !PlainName(domain))))
      return StatusReply(kCmdDeleteAccountData, kStatusBadRequest);
    return ReplyOf(record, DeleteAccountData(folder, address) ? 0u : kStatusFailed);
  };

  // The next free numbered file name in a folder of the sandbox.
  handlers_[kCmdNextFreeFileName] = [](CommandDispatcher& self, const std::string& request) {
    TCommandRecord record(kCmdNextFreeFileName);
    if (!DecodeRequest(request, record)) return StatusReply(kCmdNextFreeFileName, kStatusBadRequest);
    std::string folder;
    const std::string extension = record.Get(NextFreeFileNameCommand::Extension);
    // The extension becomes part of a file name: it may not add a folder.
    if (!self.ResolveRequestPath(record.Get(NextFreeFileNameCommand::Folder), folder) ||
        extension.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos)
      return StatusReply(kCmdNextFreeFileName, kStatusBadRequest);
    int32_t number = record.Get(NextFreeFileNameCommand::FirstNumber);
    std::string name;
    NextFreeFileName(folder, extension, number, name);
    if (!PlainName(name)) return StatusReply(kCmdNextFreeFileName, kStatusBadRequest);
    record.Set(NextFreeFileNameCommand::FoundName, self.EncodeReplyPath(WithSlash(folder) + name));
    record.Set(NextFreeFileNameCommand::NumberUsed, number);
    return ReplyOf(record, 0);
  };
}

}  // namespace testsupport
