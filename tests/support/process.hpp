#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace testing_support {

using namespace std::chrono_literals;

/// A child process with its standard output and error captured (carriage returns dropped);
/// killed when destroyed.
class Process {
  public:
    /// Starts `argv[0]` with `argv`; `pathFirst`, when given, is put first on PATH.
    explicit Process(std::vector<std::string> argv, std::string pathFirst = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    /// Waits until standard output holds `text`; false when `timeout` passes first.
    bool WaitForOutput(std::string_view text, std::chrono::milliseconds timeout);
    /// Everything written to standard output and error so far.
    const std::string& Stdout();
    const std::string& Stderr();

    void Signal(int signal);
    /// The exit status once the process ends within `timeout`; -N when signal N ended it.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout);

    /// Number of open file descriptors of the process, from /proc.
    int OpenDescriptors() const;
    /// Resident memory of the process in KiB, from /proc.
    long ResidentKiB() const;
    /// The most resident memory the process has had so far, in KiB, from /proc.
    long PeakResidentKiB() const;

    pid_t Pid() const { return pid_; }

  private:
    void pump(std::chrono::milliseconds wait);
    long statusKiB(std::string_view field) const;

    pid_t pid_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    std::string out_;
    std::string err_;
    std::optional<int> exit_;
};

} // namespace testing_support
