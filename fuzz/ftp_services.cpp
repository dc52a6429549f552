// "ftpserver.dat": any file reads into sites and tasks without fault; every
// field keeps to its capacity, and what is written from the model reads back
// as the same model. Texts held in attributes are left out of that
// comparison: the XML layer keeps at most 255 bytes of an attribute's
// escaped form, so a long value full of "&" comes back shorter.
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "pages/ftp/FTPConstUnit.h"

namespace {

bool FTPFieldsFit(const std::vector<TFTPService>& services, const std::vector<TFTPSyncTask>& tasks) {
  for (const TFTPService& s : services) {
    if (s.Name.size() > kFTPText || s.Path.size() > kFTPText || s.LoggingPath.size() > kFTPText) return false;
    for (const std::string& ip : s.IP)
      if (ip.size() > kFTPAddressText) return false;
    for (const TFTPAccess& a : s.Access)
      if (a.User.size() > kFTPShortText || a.Group.size() > kFTPGroupText || a.Pass.size() > kFTPShortText)
        return false;
  }
  for (const TFTPSyncTask& t : tasks)
    if (t.Description.size() > kFTPShortText || t.At < 0 || t.At >= 1) return false;
  return true;
}

// The model without its attribute texts.
void FTPWithoutAttributeTexts(std::vector<TFTPService>& services, std::vector<TFTPSyncTask>& tasks) {
  auto blank = [](TFTPPermissions& list) {
    for (TFTPPermission& p : list) p.Path.clear();
  };
  for (TFTPService& s : services) {
    for (TFTPAlias& a : s.Alias) a = {};
    for (TFTPIPAccess& rule : s.IPAccess) rule.IP.clear();
    for (TFTPAccess& a : s.Access) blank(a.Permissions);
    for (TFTPGroup& g : s.Groups) blank(g.Permissions);
  }
  for (TFTPSyncTask& t : tasks) t.Server = t.User = t.Pass = t.SourceDirectory = t.DestDirectory = "";
}

}  // namespace

CORVANE_FUZZ_TARGET(ftp_services) {
  const std::string text(fuzz::AsText(data, size));
  std::vector<TFTPService> services;
  std::vector<TFTPSyncTask> tasks;
  if (!FTPServicesFromXML(text, services, tasks)) {
    CORVANE_FUZZ_CHECK(services.empty() && tasks.empty());
    return 0;
  }
  CORVANE_FUZZ_CHECK(FTPFieldsFit(services, tasks));
  const std::string written = FTPServicesToXML(services, tasks);
  std::vector<TFTPService> again;
  std::vector<TFTPSyncTask> againTasks;
  CORVANE_FUZZ_CHECK(FTPServicesFromXML(written, again, againTasks));
  CORVANE_FUZZ_CHECK(FTPFieldsFit(again, againTasks));
  FTPWithoutAttributeTexts(services, tasks);
  FTPWithoutAttributeTexts(again, againTasks);
  CORVANE_FUZZ_CHECK(again == services && againTasks == tasks);
  return 0;
}
