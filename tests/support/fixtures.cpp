#include "fixtures.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/json/parse.hpp>

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(10);

std::filesystem::path makeStubOpener() {
    char pattern[] = "/tmp/torvik-opener-XXXXXX";
    std::filesystem::path folder = mkdtemp(pattern);
    std::ofstream script(folder / "xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened\"\n";
    script.close();
    std::filesystem::permissions(folder / "xdg-open", std::filesystem::perms::owner_all);
    return folder;
}

} // namespace

Program::Program() : stubFolder_(makeStubOpener()) {
    process_ = std::make_unique<Process>(std::vector<std::string>{TORVIK_INSTALLER_PATH},
                                         stubFolder_.string());
    if (!process_->WaitForOutput("Press Ctrl+C to quit\n\n", kStartLimit))
        return;
    std::smatch match;
    const std::string& out = process_->Stdout();
    if (std::regex_search(out, match, std::regex("Ready at: http://localhost:(\\d+)")))
        port_ = static_cast<unsigned short>(std::stoi(match[1]));
}

Program::~Program() {
    process_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(stubFolder_, ignored);
}

std::string Program::OpenedAddresses() const {
    std::ifstream file(stubFolder_ / "opened");
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

FakeUnit::FakeUnit() {
    process_ = std::make_unique<Process>(std::vector<std::string>{TORVIK_FAKE_UNIT_PATH});
    if (!process_->WaitForOutput("\n", kStartLimit))
        throw std::runtime_error("fake unit did not start");
    port_ = static_cast<unsigned short>(std::stoi(process_->Stdout().substr(5)));
}

void FakeUnit::Configure(const std::string& config) {
    Call call{"POST", "/_control/config", config};
    Reply reply = Fetch(port_, call);
    if (reply.status != 200)
        throw std::runtime_error("fake unit refused config: " + reply.body + reply.error);
}

boost::json::array FakeUnit::TakeLog() {
    Reply reply = Fetch(port_, Call{"GET", "/_control/log"});
    return boost::json::parse(reply.body).as_array();
}

unsigned short ClosedPort() {
    boost::asio::io_context context;
    boost::asio::ip::tcp::acceptor acceptor(context,
                                            {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port(); // closed again when the acceptor goes
}

} // namespace testing_support
