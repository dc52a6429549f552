#pragma once
// Names of queued message files: a deferred or bounced message carries the
// time it was deferred and its attempt count in its name, so the queue can
// tell when to try it again and how often it tried.
//
//   abc.tmp  ->  abc-<stamp>_<attempt>.tmp
//
// The stamp is the packed local date and time (date in the high 16 bits:
// year - 1980 << 9 | month << 5 | day; time in the low 16: hour << 11 |
// minute << 5 | second / 2) written as an unsigned decimal number, so a name
// never carries a second "-". A name that already has a part from its first
// "-" up to the "." after it loses that part first, so a message deferred
// again gets a new stamp instead of a second one.
//
// Paths are server paths ("\" or "/" separators). Nothing here throws; the
// functions may run on any thread (the retry folder is read under its lock).
#include <cstdint>
#include <ctime>
#include <string>

// The packed local date and time of a moment; times before 1980 give
// 1980-01-01 00:00:00, years past 2107 the last day the format can hold.
std::uint32_t PackedDosDateTime(std::time_t moment);

// The name part of MakeQueueFileName (no folder, nothing created).
std::string QueueFileNameWithStamp(const std::string& name, std::uint32_t attempt, std::time_t moment);

// The file name of `fileName` for a new attempt: its own folder with
// keepFolder, else the server's retry folder (created when missing), then
// the name with the stamp of `moment` and the attempt count.
void MakeQueueFileName(std::string& fileName, std::uint32_t attempt, bool keepFolder, std::time_t moment);
