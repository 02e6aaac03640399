/*
 * Ends the process after a fatal failure. EndWithFailure writes the message as one timestamped
 * line on standard error and exits with status 1. It first waits for Enter only when this process
 * is alone on its console.
 */
#include "failure_exit.hpp"

#include <platform/console.hpp>
#include <platform/local_time.hpp>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace server {

namespace {

constexpr const char* kClosePrompt = "Press Enter to close this window.";

// The standard logger's line: local date and time, then the message, on standard error.
void logLine(const std::string& message) {
    const std::tm local = LocalTime(std::time(nullptr));
    char stamp[32];
    // The stamp is 19 characters plus the terminator, so 32 bytes leave room.
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    std::fprintf(stderr, "%s %s\n", stamp, message.c_str());
    std::fflush(stderr);
}

void waitForEnter() {
    std::fprintf(stderr, "%s\n", kClosePrompt);
    std::fflush(stderr);
    // Stopping at EOF as well as newline keeps a closed standard input from hanging the exit.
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
