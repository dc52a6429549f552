/*
 * Decides whether a static-route account takes a message and then sends the message on through a
 * second connection record. RouteConditionHolds evaluates the route's condition.
 * DeliverStaticRoute then forwards the listed copies and picks a target address by RouteAction. It
 * copies the sender, file, spam verdict, message id, Nesting and DeliveredList of the incoming
 * record into a fresh one, which is handed to the relay queue, to local delivery or to general
 * delivery. The fresh record is reset before returning, while the incoming record stays as it was.
 */
#include "delivery/StaticRoute.h"

#include "contentfilter/ContentFilterUnit.h"
#include "contentfilter/FilterConditions.h"
#include "delivery/Delivery.h"
#include "delivery/LocalDelivery.h"
#include "foundation/FileUnit.h"
#include "foundation/LogUnit.h"
#include "foundation/StringUnit.h"
#include "foundation/mime/MailHelpers.h"
#include "foundation/mime/MimeHeaders.h"
#include "foundation/mime/MimeUnit.h"
#include "message/SMTPConnection.h"
#include "store/accounts/AccountLookup.h"
#include "store/settings/PathResolution.h"

namespace {

bool RouteConditionHolds(TSMTPConnection& record, const TAccountRecord& account) {
  switch (account.RouteFilterMode()) {
    case 0: {
      std::string path;
      ResolveConfigPath(account.RouteFilterFile(), "", path);
      TContentFilters filters;
      // A file that loads but whose first filter fails answers false, because its size is above
      // zero. So does a non-empty file that fails to load or holds no filter.
      if (!path.empty() && LoadContentFilters(path, filters) && !filters.empty()) {
        TContentFilterRecord state;
        if (EvaluateFilterConditions(record, filters.front().Conditions, state) != 0) return true;
      }
      // No filter written yet means no condition.
      return path.empty() || FileSizeOf(path) <= 0;
    }
    case 1: return RunExternalFilter(record, account.RouteExecType(), account.ExternalFilter()) != 0;
    default: return true;
  }
}

}  // namespace

// Every byte up to and including the blank, DEL and the listed separators make the local part
// unusable. For example, "ann;bob" gives false, which keeps a header from adding a recipient.
bool IsRoutableLocalPart(const std::string& localPart) {
  if (localPart.empty()) return false;
  for (unsigned char c : localPart)
    if (c <= ' ' || c == 127 || c == ';' || c == ',' || c == '<' || c == '>' || c == '@') return false;
  return true;
}

bool DeliverStaticRoute(TSMTPConnection& record, const TAccountRecord& account, const std::string& address) {
  if (!RouteConditionHolds(record, account)) return false;
  if (!Trim(account.RouteForwardTo()).empty())
    ForwardCopies(&record, record.MessageFile, account.RouteForwardTo(), record.DeliveredList);
  const std::uint8_t action = account.RouteAction();
  const std::string value = Trim(account.RouteValue());
  const std::string bare = ExtractAddress(address, true);
  std::string target;
  switch (action) {
    case 0: target = value; break;
    case 1: {
      const std::string to = DecodeEncodedWords(GetHeaderValue(record.MessageFile, "To: "));
      const std::string local = GetAddressLocalPart(ExtractAddress(GetToken(to, 0, ','), true));
      if (!IsRoutableLocalPart(local)) {
        WriteLog(0, LogSMTP, "SYSTEM", kLogSummary,
                 "Static route " + bare + ": the To: local part is no address; nothing routed");
        return true;
      }
      target = local + "@" + value;
      break;
    }
    case 3: return true;
    // Actions 2, 4 and any unlisted value keep the original recipient as the target.
    default: target = bare; break;
  }
  TSMTPConnection fresh;
  fresh.Nesting = record.Nesting;
  fresh.MessageFile = record.MessageFile.str();
  fresh.Sender = record.Sender.str();
  fresh.IsSpam = record.IsSpam;
  fresh.SpamChecked = record.SpamChecked;
  fresh.SpamClass = record.SpamClass;
  fresh.SpamSkipReasons = record.SpamSkipReasons;
  fresh.MessageId = record.MessageId.str();
  fresh.DeliveredList = record.DeliveredList;
  SetRecipientList(fresh, "<" + ExtractAddress(target, true) + ">");
  // For action 2, or when RouteForward is on, the original recipient is handed to QueueOutgoing,
  // followed by ";".
  const std::string remembered = account.RouteForward() || action == 2 ? "<" + bare + ">" : std::string();
  if (action == 2) {
    fresh.ForceRelayHost = true;
    // Only the first 63 bytes of RouteValue are kept as the relay host.
    fresh.RemoteHost = value.substr(0, 63);
    QueueOutgoing(fresh, remembered + ";");
  } else if (action == 4) {
    std::string alias, domain;
    SplitAddress(bare, alias, domain);
    TAccountRecord local;
    // A matching account that is itself a static route is passed to ResolveRecipient instead, so
    // the message does not come straight back here.
    if (FindAccount(bare, local, true) && local.AccountType() != TAccountType::StaticRoute)
      DeliverLocal(fresh, local, bare, -1);
    else
      ResolveRecipient(fresh, alias, domain);
    if (!remembered.empty()) QueueOutgoing(fresh, remembered + ";");
  } else {
    // Actions 0 and 1, and any action above 4, go through general delivery.
    fresh.State = kConnectionReady;
    DeliverMessage(fresh, false);
  }
  // The list is detached from the fresh record before the reset, so that the reset of the fresh
  // record leaves the list to the incoming record.
  fresh.DeliveredList = nullptr;
  ResetSMTPConnection(fresh, false);
  return true;
}
