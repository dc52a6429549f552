#include "delivery/ListThread.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "delivery/Delivery.h"
#include "delivery/ListFiles.h"
#include "foundation/FileUnit.h"
#include "foundation/GlobalLocks.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/StructureUnit.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/mime/MailHelpers.h"
#include "store/accounts/DomainList.h"
#include "store/accounts/MemberFile.h"
#include "store/accounts/UserGroups.h"
#include "store/data/DatabaseLibrary.h"
#include "store/settings/ServerSettingsState.h"

namespace {

constexpr std::uint8_t kMembersFromFile = 0;
constexpr std::uint8_t kMembersFromDatabaseList = 5;

struct TListThreadCount {
  std::mutex mutex;
  std::condition_variable ended;
  int running = 0;
  TListClock clock;
};

TListThreadCount& ListThreads() {
  // Never destroyed: a thread still ending at the program's exit may use it.
  static TListThreadCount* count = new TListThreadCount;
  return *count;
}

TListClock CurrentListClock() {
  TListThreadCount& t = ListThreads();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.clock;
}

std::chrono::steady_clock::time_point ListNow(const TListClock& clock) {
  return clock.Now ? clock.Now() : std::chrono::steady_clock::now();
}

void ListThreadRemove(const std::string& name) {
  if (!name.empty()) ::unlink(NativePath(name).c_str());
}

std::string ListThreadTempFolder() {
  std::string folder = ServerSettings().TempPath();
  if (folder.empty()) folder = GetTempDir();
  return IncludeSlash(folder);
}

}  // namespace

void SetListClock(TListClock clock) {
  TListThreadCount& t = ListThreads();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.clock = std::move(clock);
}

int RunningListThreads() {
  TListThreadCount& t = ListThreads();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.running;
}

bool WaitForListThreads(std::chrono::milliseconds timeout) {
  TListThreadCount& t = ListThreads();
  std::unique_lock<std::mutex> lock(t.mutex);
  return t.ended.wait_for(lock, timeout, [&] { return t.running == 0; });
}

void TListThread::Create(const std::string& messageFile, bool allMembers, bool digestRun, bool spamFlag,
                         const TAccountRecord& list, std::uint16_t nesting, const std::string& domain,
                         const std::string& memberSource, const std::string& sender) {
  TListThread* thread = nullptr;
  try {
    thread = new TListThread(messageFile, allMembers, digestRun, spamFlag, list, nesting, domain, memberSource,
                             sender);
    {
      TListThreadCount& t = ListThreads();
      std::lock_guard<std::mutex> lock(t.mutex);
      ++t.running;
    }
    std::thread([thread] { thread->Execute(); }).detach();
  } catch (...) {
    LogCaughtException("Starting a mailing list thread");
    if (thread) {
      {
        TListThreadCount& t = ListThreads();
        std::lock_guard<std::mutex> lock(t.mutex);
        --t.running;
      }
      ListThreadRemove(thread->memberSource_ != memberSource ? thread->memberSource_ : std::string());
      delete thread;
    }
    ListThreadRemove(messageFile);
  }
}

TListThread::TListThread(const std::string& messageFile, bool allMembers, bool digestRun, bool spamFlag,
                         const TAccountRecord& list, std::uint16_t nesting, const std::string& domain,
                         const std::string& memberSource, const std::string& sender)
    : list_(list),
      domain_(LowerCase(domain)),
      sender_(sender),
      messageFile_(messageFile),
      nesting_(nesting),
      spam_(spamFlag),
      digestRun_(digestRun),
      allMembers_(allMembers) {
  const std::uint8_t from = list.MembersFrom();
  databaseSource_ = from == kMembersFromDatabaseList;
  if (databaseSource_) {
    memberSource_ = memberSource;
    ApplyRemoveFile(DeadAddressesFile(domain_, Trim(list.PrimaryAlias())), true, memberSource);
  } else if (from == kMembersFromFile && !memberSource.empty()) {
    ApplyRemoveFile(memberSource, false);
    // The run reads a private copy, so the list server may change the file
    // meanwhile.
    const std::string copy = UniqueFileName(ListThreadTempFolder(), ".tmp");
    if (!copy.empty()) {
      GlobalLockGuard lock(kListFilesLock);
      if (!FileCopy(memberSource, copy, false)) SaveStringToFile("", copy);
    }
    memberSource_ = copy;
  }
  personalized_ = list.ListFlags() != 0;
  accountsSource_ = from >= 1 && from <= 4;
  defaultRights_ = list.DefaultRights();
  if (list.RemoveDead())
    deadBase_ = databaseSource_ ? DeadAddressesFile(domain_, Trim(list.PrimaryAlias())) : memberSource;
}

void TListThread::Execute() {
  try {
    Run();
  } catch (...) {
    LogCaughtException("Sending a mailing list message");
  }
  try {
    ResetSMTPConnection(connection_, false);
    ListThreadRemove(personalCopy_);
    ListThreadRemove(messageFile_);
    if (!accountsSource_ && !databaseSource_) ListThreadRemove(memberSource_);
  } catch (...) {
    LogCaughtException("Ending a mailing list thread");
  }
  delete this;
  TListThreadCount& t = ListThreads();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    --t.running;
  }
  t.ended.notify_all();
}

void TListThread::Run() {
  const TListClock clock = CurrentListClock();
  minuteCount_ = 0;
  minuteEnd_ = ListNow(clock) + std::chrono::minutes(1);
  ResetBatchConnection();

  std::string memberFile;
  if (databaseSource_) {
    std::string connectionText, sql;
    if (!LoadDatabaseLibrary() || !ParseDatabaseSource(memberSource_, connectionText, sql)) return;
    std::string fields;
    if (personalized_) {
      CollectPlaceholders(messageFile_, placeholders_);
      // Variables of the server are no columns of the list.
      for (const std::string& name : placeholders_)
        if (name.find("%%") == std::string::npos) fields += name + ";";
    }
    memberFile = UniqueFileName(ListThreadTempFolder(), ".tmp");
    if (memberFile.empty()) return;
    if (!DBEmailFile(connectionText, sql, NativePath(memberFile), fields)) {
      ListThreadRemove(memberFile);
      return;
    }
  } else {
    if (personalized_) CollectPlaceholders(messageFile_, placeholders_);
    memberFile = memberSource_;
  }
  personalized_ = personalized_ && !placeholders_.empty();

  std::vector<std::string> members;
  if (accountsSource_) {
    ListUserAddresses(domain_, members, list_.MembersFrom() - 1);
  } else if (!memberFile.empty()) {
    if (FileSizeOf(memberFile) >= 0) IsGroupMember(memberFile, &members, "", nullptr, true, true);
    ListThreadRemove(memberFile);
  }

  for (std::size_t i = 0; i < members.size(); ++i) {
    const TMemberLine line = ParseMemberLine(members[i]);
    std::string data;
    if (personalized_) data = "&" + GetToken(line.Params, 0, ';', false, true) + "&";
    std::string member = line.Member;
    if (!allMembers_) {
      const bool receives = MemberHasRight(line.Rights, kListRightReceive, defaultRights_);
      const bool digest = MemberHasRight(line.Rights, kListRightDigest, defaultRights_);
      if (!receives || digest != digestRun_) member.clear();
    }
    AddBatchRecipient(member, data);
    SendBatch(i + 1 == members.size());
  }
}

void TListThread::ResetBatchConnection() {
  ResetSMTPConnection(connection_, false);
  connection_ = TSMTPConnection();
  switch (list_.ListSender()) {
    case 1:
      connection_.Sender = "<" + ExtractAddress(sender_, true) + ">";
      break;
    case 2:
      connection_.Sender = "<" + ExtractAddress(Trim(FirstListItem(list_.Owner())), true) + ">";
      break;
    default:
      connection_.Sender = "<>";
      break;
  }
  connection_.Nesting = nesting_;
  connection_.MessageFile = messageFile_;
  connection_.State = kConnectionReady;
  connection_.RecipientCount = 0;
  // A base the record cannot hold whole would name another file.
  if (!deadBase_.empty() && deadBase_.size() <= decltype(connection_.ListFile)::kCapacity) {
    connection_.ListFile = deadBase_;
    connection_.IsListMessage = true;
  }
  connection_.IsSpam = spam_;
  connection_.MessageId = NewMessageId();
}

bool TListThread::IsOwnAddress(const std::string& address) const {
  std::string alias, domain;
  SplitAddress(address, alias, domain);
  if (LowerCase(domain) != domain_) return false;
  for (int i = 0;; ++i) {
    const std::string own = Trim(GetToken(list_.Aliases(), i, ';', false, true));
    if (own.empty() && GetToken(list_.Aliases(), i, ';', true, true).empty()) return false;
    if (!own.empty() && SameText(own, alias)) return true;
  }
}

void TListThread::AddBatchRecipient(const std::string& member, const std::string& memberData) {
  sendNow_ = false;
  const std::string address = Trim(ExtractAddress(Trim(member), true));
  if (address.empty() || address.find_first_of("*?<>;") != std::string::npos) return;
  if (!list_.SendToSender() && SameText(address, ExtractAddress(sender_, true))) return;
  if (IsOwnAddress(address)) return;
  // A member listed twice (directly and through a group, or by a list that
  // holds itself) gets one copy.
  if (!added_.insert(LowerCase(address)).second) return;
  connection_.Recipients += "<" + address + ">;";
  ++connection_.RecipientCount;
  if (list_.SeparateTo()) {
    sendNow_ = true;
    std::string to = Trim(member);
    for (char& c : to)
      if (c == '\r' || c == '\n') c = ' ';
    if (SetMessageHeader(connection_, "To: ", to, true, true)) messageFile_ = connection_.MessageFile;
  }
  if (personalized_) {
    sendNow_ = true;
    personalCopy_ = PersonalizeMessage(connection_, placeholders_, memberData);
    if (!personalCopy_.empty()) connection_.MessageFile = personalCopy_;
  }
  if (list_.MaxBatch() > 0) {
    std::string alias, domain;
    SplitAddress(address, alias, domain);
    if (!IsLocalDomain(domain) && ++minuteCount_ >= list_.MaxBatch()) sendNow_ = true;
  }
}

void TListThread::SendBatch(bool last) {
  if (connection_.RecipientCount < kListBatchSize && !sendNow_ && !last) return;
  if (connection_.RecipientCount > 0) DeliverMessage(connection_, false);
  ListThreadRemove(personalCopy_);
  personalCopy_.clear();
  if (list_.MaxBatch() > 0 && minuteCount_ >= list_.MaxBatch()) {
    const TListClock clock = CurrentListClock();
    while (ListNow(clock) < minuteEnd_) {
      if (clock.SleepSecond)
        clock.SleepSecond();
      else
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    minuteCount_ = 0;
    minuteEnd_ = ListNow(clock) + std::chrono::minutes(1);
  }
  ResetBatchConnection();
}
