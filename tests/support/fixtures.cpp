#include "fixtures.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/json/parse.hpp>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>
#include <stdexcept>

namespace testing_support {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(30); // Wine may take a while

std::filesystem::path makeStubOpener() {
    char pattern[] = "/tmp/torvik-opener-XXXXXX";
    std::filesystem::path folder = mkdtemp(pattern);
    std::ofstream script(folder / "xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened\"\n";
    script.close();
    std::filesystem::permissions(folder / "xdg-open", std::filesystem::perms::owner_all);
    return folder;
}

// The program to start: the one built beside the tests, or TORVIK_PROGRAM (the Windows .exe, say)
// run through TORVIK_PROGRAM_RUNNER (Wine).
std::vector<std::string> programCommand() {
    std::vector<std::string> command;
    if (const char* runner = std::getenv("TORVIK_PROGRAM_RUNNER"); runner && *runner)
        command.push_back(runner);
    const char* program = std::getenv("TORVIK_PROGRAM");
    command.push_back(program && *program ? program : TORVIK_INSTALLER_PATH);
    return command;
}

} // namespace

Program::Program() : stubFolder_(makeStubOpener()) {
    const std::vector<std::string> command = programCommand();
    // Wine now and then hangs while starting a process, before the program itself runs; there
    // a second start tells that apart from a program that never gets ready.
    const int attempts = command.size() > 1 ? 2 : 1;
    for (int attempt = 0; attempt < attempts && port_ == 0; ++attempt) {
        process_ = std::make_unique<Process>(command, stubFolder_.string());
        if (!process_->WaitForOutput("Press Ctrl+C to quit\n\n", kStartLimit)) {
            std::cerr << "The program printed no banner within the start limit; it wrote:\n"
                      << process_->Stdout() << process_->Stderr() << "\n";
            continue;
        }
        std::smatch match;
        const std::string& out = process_->Stdout();
        if (std::regex_search(out, match, std::regex("Ready at: http://localhost:(\\d+)")))
            port_ = static_cast<unsigned short>(std::stoi(match[1]));
    }
}

Program::~Program() {
    process_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(stubFolder_, ignored);
}

std::string Program::OpenedAddresses() const {
    std::ifstream file(stubFolder_ / "opened");
    std::string addresses, line;
    while (std::getline(file, line)) {
        // Wine's URL handler adds a slash after the host; the address asked for is the same.
        if (line.ends_with("/") && line.find('/', 7) == line.size() - 1)
            line.pop_back();
        addresses += line + "\n";
    }
    return addresses;
}

FakeUnit::FakeUnit(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), TORVIK_FAKE_UNIT_PATH);
    process_ = std::make_unique<Process>(std::move(arguments));
    if (!process_->WaitForOutput("\n", kStartLimit))
        throw std::runtime_error("fake unit did not start: " + process_->Stderr());
    port_ = static_cast<unsigned short>(std::stoi(process_->Stdout().substr(5)));
}

void FakeUnit::Configure(const std::string& config) {
    Call call{"POST", "/_control/config", config};
    Reply reply = Fetch(port_, call);
    if (reply.status != 200)
        throw std::runtime_error("fake unit refused config: " + reply.body + reply.error);
}

boost::json::array FakeUnit::TakeLog() {
    return takeLog("/_control/log");
}

boost::json::array FakeUnit::TakeMdnsLog() {
    return takeLog("/_control/mdns_log");
}

boost::json::array FakeUnit::takeLog(const std::string& target) {
    Reply reply = Fetch(port_, Call{"GET", target});
    return boost::json::parse(reply.body).as_array();
}

unsigned short ClosedPort() {
    boost::asio::io_context context;
    boost::asio::ip::tcp::acceptor acceptor(context,
                                            {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port(); // closed again when the acceptor goes
}

} // namespace testing_support
