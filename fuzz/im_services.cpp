// "imservices.dat" as the IM service page and the IM service read it: any
// bytes give a list of services with fields within string[255]
// and namespaces without empty items; the text written from that list reads
// back into no more services than it came from.
#include <string_view>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "store/services/IMServices.h"

CORVANE_FUZZ_TARGET(im_services) {
  const std::string_view text = fuzz::AsText(data, size);
  const std::vector<TServiceNode> services = ParseIMServices(text);
  CORVANE_FUZZ_CHECK(services.size() <= kIMServicesMaxCount);
  for (const TServiceNode& s : services) {
    for (const std::string* field : {&s.LocalPart, &s.Domain, &s.Name, &s.Category, &s.Type, &s.Browse, &s.History,
                                     &s.Module, &s.FormData, &s.NamespaceText, &s.Access})
      CORVANE_FUZZ_CHECK(field->size() <= 255);
    CORVANE_FUZZ_CHECK(s.EarlierHistory.size() <= kIMServicesMaxHistory);
    for (const std::string& h : s.EarlierHistory) CORVANE_FUZZ_CHECK(!h.empty() && h.size() <= 255);
    for (const std::string& ns : s.Namespaces) CORVANE_FUZZ_CHECK(!ns.empty() && ns.find(';') == std::string::npos);
  }
  CORVANE_FUZZ_CHECK(ParseIMServices(IMServicesFileText(services)).size() <= services.size());
  return 0;
}
