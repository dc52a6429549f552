#pragma once
// A private installation for the service tests: a run folder, an install
// folder holding the stand-in service program under the names of the real
// ones, and a fake system service manager that knows no units unless a test
// adds them. Everything is put back and every started service ended when
// the test ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "foundation/PipeUnit.h"
#include "platform/FakeServiceManager.h"
#include "platform/ProcessServiceManager.h"
#include "store/services/ServiceControl.h"
#include "support/TempDir.h"

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    run_ = tmp_.file("run");
    install_ = tmp_.file("install");
    std::filesystem::create_directories(install_);
    SetServiceRunFolder(run_);
    SetServiceInstallFolder(install_);
    SetServiceManagers(units_, nullptr);
    SetServiceWaitTimes(5000, 5);
  }
  void TearDown() override {
    ProcessServiceManager processes;
    for (int type : {kServiceSMTP, kServicePOP3, kServiceControl, kServiceIM, kServiceGroupWare}) {
      ServiceEntry entry = ServiceEntryOf(type);
      processes.Kill(entry);
      Eventually([&] { return processes.QueryState(entry) == ssStopped; });
    }
    SetServiceManagers(nullptr, nullptr);
    SetServiceWaitTimes(10000, 10);
    SetServiceInstallFolder("");
    SetServiceRunFolder("");
  }

  // Puts the stand-in program in the install folder as the type's program.
  void Install(int type, const std::string& extraConf = "") {
    std::string program = ServiceProgramPath(type);
    std::string name = GetServiceName(type, false);
    std::filesystem::create_symlink(CORVANE_FAKE_SERVICE, program);
    tmp_.write("install/" + std::filesystem::path(program).filename().string() + ".conf",
               "name=" + name + "\nrun=" + run_ + "\nrecord=" + RecordFile(name) + "\n" + extraConf);
  }
  // Installs and starts the type's program and waits for its socket.
  void Run(int type, const std::string& extraConf = "") {
    Install(type, extraConf);
    ASSERT_TRUE(SetServiceRunning(type, true, true)) << type;
  }

  std::string RecordFile(const std::string& serviceName) const { return tmp_.file(serviceName + ".log"); }
  // What the named service recorded so far.
  std::string Recorded(const std::string& serviceName) const {
    return testsupport::TempDir::read(RecordFile(serviceName));
  }
  // The record without its first line, the start line.
  std::string Requests(const std::string& serviceName) const {
    std::string text = Recorded(serviceName);
    std::size_t eol = text.find('\n');
    return eol == std::string::npos ? "" : text.substr(eol + 1);
  }

  static bool Eventually(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);  // a failure guard only
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  testsupport::TempDir tmp_;
  std::string run_, install_;
  std::shared_ptr<FakeServiceManager> units_ = std::make_shared<FakeServiceManager>();
};
