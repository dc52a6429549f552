/*
 * Builds the byte requests of the service socket protocol and sends each over a new TPipeClient
 * named after the type's service name. The answer is read either by one bounded read or as a
 * length-prefixed message. Every public routine runs inside Guarded, so an exception becomes a
 * logged failure value. Output strings are cleared before the request and again on failure, so a
 * caller never keeps part of an answer.
 */
#include "store/services/ServicePipe.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "foundation/RecordImage.h"
#include "foundation/mime/Base64.h"
#include "foundation/LogUnit.h"
#include "foundation/PipeUnit.h"
#include "store/services/ServiceNames.h"

namespace {

// Answers of the fixed-size commands are read into a buffer of this size.
constexpr std::size_t kAnswerBuffer = 2048;

// Each integer takes exactly 4 bytes, in the little-endian order the protocol uses, whatever the
// host's own order is.
void AppendLE32(std::string& bytes, std::uint32_t value) {
  char le[4];
  PutLE32(le, value);
  bytes.append(le, 4);
}

// The caller must ensure that offset + 4 bytes exist; PipeNotifyResult checks for at least 4
// before calling.
std::uint32_t LE32At(const std::string& bytes, std::size_t offset) { return GetLE32(bytes.data() + offset); }

// For example, (pcNotify, smReload, rlDatabaseTables, 0) gives the five words 4096, 1280, 257, 0,
// 0, which make 20 bytes. Negative arguments keep their two's-complement bits.
std::string NotifyRequest(PipeCommand command, std::uint32_t message, std::int32_t first, std::int32_t second) {
  std::string request;
  AppendLE32(request, static_cast<std::uint32_t>(command));
  AppendLE32(request, message);
  AppendLE32(request, static_cast<std::uint32_t>(first));
  AppendLE32(request, static_cast<std::uint32_t>(second));
  AppendLE32(request, 0);
  return request;
}

// Opens the type's socket and writes the request; null when either failed.
std::unique_ptr<TPipeClient> SendRequest(int type, const std::string& request) {
  // Unknown types and the console have no service name, so no socket is opened for them.
  std::string name = GetServiceName(type, false);
  if (name.empty()) return nullptr;
  auto client = std::make_unique<TPipeClient>(name);
  // On failure the client is destroyed here, which closes any connection it made.
  if (!client->Connected() || !client->WriteString(request)) return nullptr;
  return client;
}

// One read of up to kAnswerBuffer bytes, and what arrived is the answer: a
// service that sends less than it should is not waited for. False when
// nothing came.
bool ReadAnswer(TPipe& pipe, std::string& answer) {
  answer.clear();
  // A short answer counts as success; only a failed read or zero bytes gives false.
  return pipe.ReadBytes(answer, kAnswerBuffer) && !answer.empty();
}

// Runs a request routine; anything it throws is logged with what was being
// done and becomes the failure value.
template <class Result, class Work>
Result Guarded(const char* doing, Result failure, Work work) {
  try {
    return work();
  } catch (...) {
    LogCaughtException(doing);
    return failure;
  }
}

}  // namespace

bool PipeNotify(int type, std::uint32_t message, std::int32_t first, std::int32_t second) {
  // True means only that the request was written; no answer is read, and the connection closes
  // when the client goes out of scope.
  return Guarded("Notifying a service", false, [&] {
    return SendRequest(type, NotifyRequest(PipeCommand::pcNotify, message, first, second)) != nullptr;
  });
}

std::int32_t PipeNotifyResult(int type, std::uint32_t message, std::int32_t first, std::int32_t second) {
  return Guarded<std::int32_t>("Notifying a service", 0, [&]() -> std::int32_t {
    auto client = SendRequest(type, NotifyRequest(PipeCommand::pcNotifyWithAnswer, message, first, second));
    std::string answer;
    // An answer shorter than 4 bytes gives 0, which cannot be told apart from an answer of 0.
    if (!client || !ReadAnswer(*client, answer) || answer.size() < 4) return 0;
    return static_cast<std::int32_t>(LE32At(answer, 0));
  });
}

std::int32_t SendServiceWindowMessage(int type, std::uint32_t message, std::int32_t first, std::int32_t second) {
  // Only the low seven bits are kept: for example, 130 (128 + 2) reaches Control.
  return PipeNotifyResult(type & 0x7F, message, first, second);
}

bool PostServiceWindowMessage(int type, std::uint32_t message, std::int32_t first, std::int32_t second) {
  return PipeNotify(type & 0x7F, message, first, second);
}

bool PipeCommandAnswer(int type, std::uint32_t command, std::string& answer) {
  answer.clear();
  const bool ok = Guarded("Asking a service", false, [&] {
    std::string request;
    AppendLE32(request, command);
    auto client = SendRequest(type, request);
    return client && ReadAnswer(*client, answer);
  });
  // Cleared again so that bytes read before a failure or exception are not left in the answer.
  if (!ok) answer.clear();
  return ok;
}

bool GetServiceStatistics(int type, TServiceStatistics& statistics, bool running) {
  // Zeroed first, so a stopped service or a failed read leaves an all-zero record, whose StartTime
  // of 0 means not running.
  statistics.Clear();
  if (!running) return false;
  return Guarded("Reading the service statistics", false, [&] {
    std::string request;
    AppendLE32(request, static_cast<std::uint32_t>(PipeCommand::pcStatistics));
    // The type travels as a byte because shared sockets serve several types: IMAP (8) goes to
    // POP3's socket and this byte selects its counters.
    request.push_back(static_cast<char>(type & 0xFF));
    auto client = SendRequest(type, request);
    std::string answer;
    if (!client || !ReadAnswer(*client, answer)) return false;
    statistics.Overlay(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(answer.data()),
                                                     answer.size()));
    return true;
  });
}

bool GetServiceSessions(int type, bool history, std::string& text) {
  text.clear();
  bool ok = Guarded("Reading the service sessions", false, [&] {
    std::string request;
    AppendLE32(request, static_cast<std::uint32_t>(PipeCommand::pcSessions));
    // For example, type 1 with history sends the command word followed by "1;1".
    request += std::to_string(type) + ";" + (history ? "1" : "0");
    auto client = SendRequest(type, request);
    // The request has no length of its own: its end is the end of the
    // stream, so the service must see that end before it answers.
    return client && client->ShutdownWrite() && client->ReadMessage(text);
  });
  if (!ok) text.clear();
  return ok;
}

bool PipeCommandCall(std::string& result, const std::string& functionName, const std::string& a,
                     std::uint32_t command, int type, const std::string& b, const std::string& c,
                     const std::string& d) {
  result.clear();
  bool ok = Guarded("Calling a service function", false, [&] {
    std::string payload = GroupWareCallRequest(functionName, a, b, c, d);
    // The length word counts the payload plus its own 4 bytes; this limit keeps that sum within 32
    // bits.
    if (payload.size() > std::numeric_limits<std::uint32_t>::max() - 4) return false;
    std::string request;
    AppendLE32(request, command);
    // For example, a 20-byte payload is sent with the length 24.
    AppendLE32(request, static_cast<std::uint32_t>(payload.size() + 4));
    request += payload;
    auto client = SendRequest(type, request);
    // There is no ShutdownWrite here: the length word tells the service where the request ends.
    return client && client->ReadMessage(result);
  });
  if (!ok) result.clear();
  return ok;
}

bool CallGroupWare(std::string& result, const std::string& functionName, const std::string& a,
                   const std::string& b, const std::string& c, const std::string& d) {
  return PipeCommandCall(result, functionName, a, static_cast<std::uint32_t>(PipeCommand::pcGroupWareCall),
                         kServiceGroupWare, b, c, d);
}

std::string GroupWareCallRequest(const std::string& functionName, const std::string& a, const std::string& b,
                                 const std::string& c, const std::string& d) {
  // Arguments b and d trade places: a call with A, B, C, D gives name;A;D;C;B, with each field
  // Base64-encoded.
  return Base64Encode(functionName) + ";" + Base64Encode(a) + ";" + Base64Encode(d) + ";" + Base64Encode(c) + ";" +
         Base64Encode(b);
}
