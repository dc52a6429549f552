#include "console/GroupWareFiles.h"

#include <vector>

#include "foundation/Numbers.h"
#include "foundation/StringUnit.h"
#include "foundation/XMLUnit.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string KeyOf(const std::string& line) {
  const std::size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : LowerCase(Trim(line.substr(0, eq)));
}

}  // namespace

bool CalendarFileValue(const std::string& text, const std::string& key, std::string& value) {
  const std::string wanted = LowerCase(key);
  for (const std::string& line : Lines(text)) {
    if (KeyOf(line) != wanted) continue;
    std::string rest = line.substr(line.find('=') + 1);
    const std::size_t second = rest.find('=');
    if (second != std::string::npos) rest.resize(second);
    value = Trim(rest);
    return true;
  }
  return false;
}

std::string SetCalendarFileValue(const std::string& text, const std::string& key, const std::string& value) {
  std::string clean = value;
  for (char& c : clean)
    if (c == '\r' || c == '\n') c = ' ';
  const std::string wanted = LowerCase(key);
  std::string out;
  bool set = false;
  for (const std::string& line : Lines(text)) {
    if (!set && KeyOf(line) == wanted) {
      out += key + "=" + clean + "\r\n";
      set = true;
    } else {
      out += line + "\r\n";
    }
  }
  if (!set) out += key + "=" + clean + "\r\n";
  return out;
}

TGroupWareConfig ParseGroupWareConfig(const std::string& text) {
  TGroupWareConfig config;
  TXMLObject document;
  if (text.empty() || !document.LoadFromString(text)) return config;
  const TXMLObject* element = document.FindChild("Config");
  if (!element) return config;
  config.Disabled = TextToBool(element->GetChildText("Disabled"));
  config.LogLevel = static_cast<std::int32_t>(StrToNum(element->GetChildText("LogLevel")));
  config.DefaultFormat = static_cast<std::int32_t>(StrToNum(element->GetChildText("DefaultFormat")));
  return config;
}

std::string GroupWareConfigText(const TGroupWareConfig& config, bool withFormat) {
  TXMLObject document;
  TXMLObject* element = document.AddChild("Config");
  element->AddChild("Disabled", config.Disabled ? "1" : "0");
  element->AddChild("LogLevel", std::to_string(config.LogLevel));
  if (withFormat) element->AddChild("DefaultFormat", std::to_string(config.DefaultFormat));
  return document.SaveToString(true, true);
}
