#include "failure_exit.hpp"

#include <platform/console.hpp>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace server {

namespace {

constexpr const char* kClosePrompt = "Press Enter to close this window.";

// The standard logger's line: local date and time, then the message, on standard error.
void logLine(const std::string& message) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    std::fprintf(stderr, "%s %s\n", stamp, message.c_str());
    std::fflush(stderr);
}

void waitForEnter() {
    std::fprintf(stderr, "%s\n", kClosePrompt);
    std::fflush(stderr);
    for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
    }
}

} // namespace

bool WaitsForEnterBeforeClosing(unsigned long consoleProcessCount) {
    return consoleProcessCount == 1;
}

void EndWithFailure(const std::string& message) {
    logLine(message);
    if (WaitsForEnterBeforeClosing(ConsoleProcessCount()))
        waitForEnter();
    std::exit(1);
}

} // namespace server
