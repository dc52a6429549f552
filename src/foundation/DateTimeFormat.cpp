#include "foundation/DateTimeFormat.h"
#include "foundation/StringUnit.h"

#include <cstdio>

namespace {

const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Lower-cases the text at `at` before comparing, so word must be given in lower case; false when
// the text ends first.
bool MatchesAt(const std::string& s, std::size_t at, const char* word) {
  for (std::size_t i = 0; word[i]; ++i)
    if (at + i >= s.size() || LowerCase(s[at + i]) != word[i]) return false;
  return true;
}

// Pads with zeros to width but never cuts: Number(5, 2) gives "05", Number(2024, 2) gives "2024".
std::string Number(int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  return buf;
}

int Index(int value, int count) { return value < 0 ? 0 : (value >= count ? count - 1 : value); }

class Formatter {
 public:
  Formatter(const std::tm& t, int ms) : t_(t), ms_(ms) {}

  std::string Run(const std::string& p) {
    twelveHour_ = false;
    // The clock is chosen for the whole pattern before anything is written, so the hour ahead of
    // the marker is already 12-hour: "h:nn am/pm" at 14:05 gives "2:05 pm".
    for (std::size_t i = 0; i < p.size(); ++i)
      if (MatchesAt(p, i, "am/pm") || MatchesAt(p, i, "a/p") || MatchesAt(p, i, "ampm")) twelveHour_ = true;
    std::string out;
    bool afterHour = false;
    std::size_t i = 0;
    while (i < p.size()) {
      char c = LowerCase(p[i]);
      // An unclosed quote copies the rest of the pattern; i then passes the end and the loop
      // stops.
      if (p[i] == '\'' || p[i] == '"') {
        std::size_t end = p.find(p[i], i + 1);
        if (end == std::string::npos) end = p.size();
        out += p.substr(i + 1, end - i - 1);
        i = end + 1;
        continue;
      }
      std::size_t run = 1;
      while (i + run < p.size() && LowerCase(p[i + run]) == c) ++run;
      bool hour = false;
      switch (c) {
        case 'y':
          // Up to two y give the year modulo 100, more give four digits: 2024 gives "24" or
          // "2024".
          out += run <= 2 ? Number((t_.tm_year + 1900) % 100, 2) : Number(t_.tm_year + 1900, 4);
          break;
        case 'm':
          // m means minutes only when the last letter run was an hour, so "hh:mm" at 14:05 gives
          // "14:05", while "mm" alone gives the month.
          if (afterHour && run <= 2) {
            out += Number(t_.tm_min, static_cast<int>(run));
          } else if (run <= 2) {
            out += Number(t_.tm_mon + 1, static_cast<int>(run));
          } else {
            out += (run == 3 ? kShortMonths : kLongMonths)[Index(t_.tm_mon, 12)];
          }
          break;
        case 'd':
          if (run <= 2) out += Number(t_.tm_mday, static_cast<int>(run));
          else if (run == 3) out += kShortDays[Index(t_.tm_wday, 7)];
          else if (run == 4) out += kLongDays[Index(t_.tm_wday, 7)];
          else if (run == 5) out += ShortDate();
          else out += Sub("dddd, mmmm d, yyyy");
          break;
        case 'h':
          // Longer runs are split: "hhh" at 9 o'clock gives "09" and then "9".
          if (run > 2) run = 2;
          out += Number(Hour(), static_cast<int>(run));
          hour = true;
          break;
        case 'n':
          if (run > 2) run = 2;
          out += Number(t_.tm_min, static_cast<int>(run));
          break;
        case 's':
          if (run > 2) run = 2;
          out += Number(t_.tm_sec, static_cast<int>(run));
          break;
        case 'z':
          if (run >= 3) {
            run = 3;
            out += Number(ms_, 3);
          } else {
            out += Number(ms_, 1);
          }
          break;
        case 't':
          if (run > 2) run = 2;
          out += Sub(run == 1 ? "h:nn ampm" : "h:nn:ss ampm");
          break;
        case 'c':
          run = 1;
          out += ShortDate();
          if (t_.tm_hour || t_.tm_min || t_.tm_sec) out += " " + Sub("h:nn:ss ampm");
          break;
        case 'a':
          // An a that starts no marker is copied alone; the marker's own letters give the output
          // case, so "AM/PM" yields "PM" and "am/pm" yields "pm".
          run = 1;
          if (MatchesAt(p, i, "am/pm")) {
            out += AmPm(p.substr(i, 2), p.substr(i + 3, 2));
            run = 5;
          } else if (MatchesAt(p, i, "a/p")) {
            out += AmPm(p.substr(i, 1), p.substr(i + 2, 1));
            run = 3;
          } else if (MatchesAt(p, i, "ampm")) {
            out += t_.tm_hour < 12 ? "AM" : "PM";
            run = 4;
          } else {
            out += p[i];
          }
          break;
        default:
          // "/", ":" and everything else stand for themselves.
          out.append(p, i, run);
          break;
      }
      // Only letter runs reset afterHour; "/", ":" and quoted text between an hour and an m leave
      // it set.
      if (c >= 'a' && c <= 'z') afterHour = hour;
      i += run;
    }
    return out;
  }

 private:
  // With a marker, hours 0 and 12 both read 12, and 13 reads 1.
  int Hour() const {
    if (!twelveHour_) return t_.tm_hour;
    int h = t_.tm_hour % 12;
    return h == 0 ? 12 : h;
  }
  std::string AmPm(const std::string& am, const std::string& pm) const { return t_.tm_hour < 12 ? am : pm; }
  std::string ShortDate() { return Sub("m/d/yyyy"); }
  // A built-in sub-pattern, formatted on its own so that its clock style
  // does not leak into the caller's pattern.
  std::string Sub(const std::string& pattern) {
    Formatter inner(t_, ms_);
    return inner.Run(pattern);
  }

  std::tm t_;
  int ms_;
  bool twelveHour_ = false;
};

}  // namespace

std::string FormatDateTimePattern(const std::string& pattern, const std::tm& time, int milliseconds) {
  Formatter f(time, milliseconds);
  return f.Run(pattern);
}
