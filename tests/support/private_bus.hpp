#pragma once

#include <process.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace testing_support {

/// A D-Bus daemon of the test's own, on a socket in a fresh folder: the Wi-Fi tests hand its
/// address to the program and the fake NetworkManager, so nothing reaches this machine's bus.
class PrivateBus {
  public:
    PrivateBus() {
        char pattern[] = "/tmp/torvik-bus-XXXXXX";
        folder_ = mkdtemp(pattern);
        address_ = "unix:path=" + (folder_ / "bus").string();
        daemon_ = std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork",
                                     "--print-address=1", "--address=" + address_});
        EXPECT_TRUE(daemon_->WaitForOutput("unix:path=", kStartLimit)) << daemon_->Stderr();
    }
    ~PrivateBus() {
        daemon_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& Address() const { return address_; }

  private:
    static constexpr auto kStartLimit = std::chrono::seconds(30);

    std::filesystem::path folder_;
    std::string address_;
    std::unique_ptr<Process> daemon_;
};

} // namespace testing_support
