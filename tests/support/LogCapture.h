#pragma once
// Records the lines the server log writes, through its debug output, while
// the object lives (no log files are written meanwhile). Create it after
// anything that sets the log up again, such as a settings load.
#include <mutex>
#include <string>
#include <vector>

#include "foundation/LogUnit.h"

namespace testsupport {

class LogCapture {
 public:
  LogCapture() {
    TLogConfig config;
    config.NoLogFiles = true;
    config.DebugOutput = true;
    config.MaintenanceLog = true;
    SetLogConfig(config);
    ServerLog().SetDebugOutput([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~LogCapture() {
    ServerLog().SetDebugOutput(nullptr);
    SetLogConfig(TLogConfig{});
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  bool Contains(const std::string& text) const {
    for (const std::string& line : Lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace testsupport
