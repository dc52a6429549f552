/*
 * Turns lines of "remoteservers.dat" into TWatchdogItem values and back, and gives the list's
 * columns. The fields are taken by position with GetToken. Text fields are URL-decoded on reading
 * and encoded on writing, and the schedule travels as Base64. Minutes, port and report address
 * pass through unencoded.
 */
#include "pages/tools/RemoteServerFile.h"

#include <cstring>

#include "foundation/StringUnit.h"
#include "foundation/mime/Base64.h"
#include "foundation/mime/MimeWeb.h"

namespace {

// The values 0 to 8 are the positions passed to GetToken, in file order.
enum TWatchdogField { wfHostPort, wfMinutes, wfReport, wfSend, wfRegex, wfDownload, wfSchedule, wfDescription, wfUrl };

std::string WatchdogField(const std::string& line, TWatchdogField field) { return GetToken(line, field, ','); }

// Field 1 split at its first ":"; the host still encoded.
void SplitHostPort(const std::string& field, std::string& host, std::string& port) {
  // For example, "a%20b:25" gives host "a b" and port "25". A field without ":" keeps the whole
  // text as host and gives an empty port.
  const std::size_t colon = field.find(':');
  host = Trim(UrlDecode(field.substr(0, colon)));
  port = colon == std::string::npos ? std::string() : Trim(field.substr(colon + 1));
}

}  // namespace

bool TWatchdogItem::operator==(const TWatchdogItem& other) const {
  // The schedules are compared byte by byte.
  return Host == other.Host && Port == other.Port && Minutes == other.Minutes &&
         ReportAddress == other.ReportAddress && SendString == other.SendString &&
         ResultRegex == other.ResultRegex && DownloadFile == other.DownloadFile &&
         Schedule.Bytes() == other.Schedule.Bytes() && Description == other.Description && Url == other.Url;
}

TWatchdogItem ParseWatchdogLine(const std::string& line) {
  TWatchdogItem item;
  SplitHostPort(WatchdogField(line, wfHostPort), item.Host, item.Port);
  item.Minutes = WatchdogField(line, wfMinutes);
  item.ReportAddress = WatchdogField(line, wfReport);
  item.SendString = UrlDecode(WatchdogField(line, wfSend));
  item.ResultRegex = UrlDecode(WatchdogField(line, wfRegex));
  item.DownloadFile = UrlDecode(WatchdogField(line, wfDownload));
  const std::string schedule = Base64Decode(WatchdogField(line, wfSchedule));
  // An empty decode skips the overlay, so the record stays as constructed.
  if (!schedule.empty())
    item.Schedule.Overlay({reinterpret_cast<const std::uint8_t*>(schedule.data()), schedule.size()});
  item.Description = UrlDecode(WatchdogField(line, wfDescription));
  item.Url = UrlDecode(WatchdogField(line, wfUrl));
  return item;
}

std::string WatchdogLine(const TWatchdogItem& item) {
  // A schedule without items is no schedule: the global one applies.
  const std::string schedule =
      item.Schedule.StoredItemCount() != 0
          ? Base64Encode({reinterpret_cast<const char*>(item.Schedule.data()), item.Schedule.size()})
          : std::string();
  // Host and port are joined with ":" into the first field; the port and report address are
  // written as they stand.
  return UrlEncode(item.Host) + ":" + item.Port + "," + item.Minutes + "," + item.ReportAddress + "," +
         UrlEncode(item.SendString) + "," + UrlEncode(item.ResultRegex) + "," + UrlEncode(item.DownloadFile) + "," +
         schedule + "," + UrlEncode(item.Description) + "," + UrlEncode(item.Url);
}

TWatchdogColumns WatchdogColumns(const std::string& line) {
  TWatchdogColumns columns;
  columns.Description = UrlDecode(WatchdogField(line, wfDescription));
  SplitHostPort(WatchdogField(line, wfHostPort), columns.ServerOrUrl, columns.Port);
  // A line without a host shows its decoded URL in the same column.
  if (columns.ServerOrUrl.empty()) columns.ServerOrUrl = UrlDecode(WatchdogField(line, wfUrl));
  columns.Email = WatchdogField(line, wfReport);
  return columns;
}

// A comma would end the unencoded report field and shift every field after it.
bool ReportAddressFits(std::string_view address) { return address.find(',') == std::string_view::npos; }
