/*
 * Checks when a failing program waits for Enter before it closes, decided from how many processes
 * share its console.
 */
#include <runner/failure_exit.hpp>

#include <gtest/gtest.h>

namespace {

// Only a count of exactly one waits; zero or any shared console closes at once.
TEST(FailureExit, WaitsForEnterOnlyWhenAloneOnItsConsole) {
    const struct {
        unsigned long consoleProcesses;
        bool waits;
        const char* startedBy;
    } cases[] = {
        {0, false, "a service, CI or a pipe: no console at all"},
        {1, true, "a double-click: the window closes with the process"},
        {2, false, "a console window's shell"},
        {3, false, "a script run from a console"},
        {64, false, "a busy shared console"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startedBy);
        EXPECT_EQ(server::WaitsForEnterBeforeClosing(c.consoleProcesses), c.waits);
    }
}

} // namespace
