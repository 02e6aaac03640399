#pragma once

#include "http_client.hpp"
#include "process.hpp"

#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace testing_support {

/// The built program, started with a stub browser opener first on PATH that records the
/// addresses it is asked to open.
class Program {
  public:
    Program();
    ~Program();

    /// The port from the banner's "Ready at:" line; 0 if no banner came.
    unsigned short Port() const { return port_; }
    Process& process() { return *process_; }
    /// The addresses the stub opener was given, one per line.
    std::string OpenedAddresses() const;

  private:
    std::filesystem::path stubFolder_;
    std::unique_ptr<Process> process_;
    unsigned short port_ = 0;
};

/// The fake unit on a port of its own, started with `arguments` (see fake_unit.cpp).
class FakeUnit {
  public:
    explicit FakeUnit(std::vector<std::string> arguments = {});
    unsigned short Port() const { return port_; }
    /// The "ip" value that reaches this unit.
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
    /// Replaces its whole configuration (JSON object text).
    void Configure(const std::string& config);
    /// The requests it received since the last call.
    boost::json::array TakeLog();
    /// The multicast DNS questions it received since the last call.
    boost::json::array TakeMdnsLog();

  private:
    boost::json::array takeLog(const std::string& target);

    std::unique_ptr<Process> process_;
    unsigned short port_ = 0;
};

/// A test suite sharing one program and one fake unit, started before its first test.
class ProgramAndUnit : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        program_ = new Program;
        unit_ = new FakeUnit;
    }
    static void TearDownTestSuite() {
        delete program_;
        delete unit_;
        program_ = nullptr;
        unit_ = nullptr;
    }
    static unsigned short port() { return program_->Port(); }
    static Process& process() { return program_->process(); }
    static FakeUnit& unit() { return *unit_; }

  private:
    static inline Program* program_ = nullptr;
    static inline FakeUnit* unit_ = nullptr;
};

/// A port on 127.0.0.1 that nothing listens on.
unsigned short ClosedPort();

} // namespace testing_support
