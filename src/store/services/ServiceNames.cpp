/*
 * Maps service type numbers to their label, service name and program file through one fixed table
 * that is searched in order. The console type (13) has no row: its label is the running program's
 * own file name, and it has no service name.
 */
#include "store/services/ServiceNames.h"

#include <unistd.h>

namespace {

struct ServiceType {
  int type;
  const char* label;
  const char* name;
  const char* exe;
};

// Types hosted by one program repeat that program's label and name, so they resolve to the same
// unit and socket. A row with an empty exe has no program to start.
constexpr ServiceType kServiceTypes[] = {
    {kServiceSMTP, "SMTP", "CorvaneSMTP", "smtp.exe"},
    {kServicePOP3, "POP3", "CorvanePOP3", "pop3.exe"},
    {kServiceIMAP, "POP3", "CorvanePOP3", "pop3.exe"},
    {kServiceControl, "Control", "CorvaneControl", "control.exe"},
    {kServiceLDAP, "Control", "CorvaneControl", ""},
    {kServiceFTP, "Control", "CorvaneControl", "control.exe"},
    {kServiceIM, "IM", "CorvaneIM", "im.exe"},
    {kServiceSIP, "IM", "CorvaneIM", "im.exe"},
    {kServiceGroupWare, "GroupWare", "CorvaneCalendar", "cal.exe"},
    {kServiceWebMail, "WebMail", "TarnWebMail", "webmail.exe"},
};

// Returns a pointer into the static table, valid for the whole run; null for a type without a row.
const ServiceType* FindType(int type) {
  for (const ServiceType& entry : kServiceTypes) {
    if (entry.type == type) return &entry;
  }
  return nullptr;
}

std::string ProgramFileName() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0) return "";
  std::string path(buffer, static_cast<std::size_t>(n));
  // When the link text has no '/', rfind gives npos, and npos + 1 wraps to 0, so the whole text is
  // returned.
  return path.substr(path.rfind('/') + 1);
}

}  // namespace

std::string GetServiceName(int type, bool label) {
  // Tested before the lookup because 13 has no row; without label the console's name is empty.
  if (type == kServiceConsole) return label ? ProgramFileName() : "";
  const ServiceType* entry = FindType(type);
  if (!entry) return "";
  return label ? entry->label : entry->name;
}

std::string GetServiceExeName(int type) {
  const ServiceType* entry = FindType(type);
  return entry ? entry->exe : "";
}
