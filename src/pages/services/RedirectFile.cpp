/*
 * Converts between one route line and a TRedirObject; the routing page calls ParseRedirectLine for
 * each line it reads and RedirectLine for each row it writes.
 */
#include "pages/services/RedirectFile.h"

#include "foundation/StringUnit.h"
#include "pages/common/DataFileText.h"

TRedirObject ParseRedirectLine(const std::string& line) {
  TRedirObject route;
  const std::string::size_type equals = line.find('=');
  if (equals == std::string::npos) {
    route.Source = CutField(Trim(line));
    return route;
  }
  // Only the first "=" splits: in "a=b=c" the source is "a", and "b=c" goes on to the ";" split.
  route.Source = CutField(Trim(std::string_view(line).substr(0, equals)));
  const std::string rest = Trim(std::string_view(line).substr(equals + 1));
  route.Destination = CutField(GetToken(rest, 0, ';'));
  route.Middle = CutField(GetToken(rest, 1, ';'));
  route.Hostname = CutField(GetToken(rest, 2, ';'));
  return route;
}

std::string RedirectLine(const TRedirObject& route) {
  return route.Source + "=" + route.Destination + ";" + route.Middle + ";" + route.Hostname;
}
