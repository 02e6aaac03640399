#include "console.hpp"

#include "wide_text_windows.hpp"

#include <windows.h>

#include <csignal>

namespace server {

void SetUpConsole(std::string_view title) {
    // Without a console both calls fail, and nothing else depends on them.
    SetConsoleTitleW(WideFromUtf8(title).c_str());
    // The manifest makes the system's messages UTF-8; a console keeps its OEM code page unless
    // told otherwise, and would garble every letter outside ASCII.
    SetConsoleOutputCP(CP_UTF8);
}

unsigned long ConsoleProcessCount() {
    // Two entries tell "alone" from "shared"; the call returns the full count either way.
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2);
}

std::vector<int> ConsoleInterrupts() {
    return {SIGINT, SIGBREAK};
}

} // namespace server
