#include "console.hpp"

#include "wide_text_windows.hpp"

#include <windows.h>

namespace server {

void ShowConsoleTitle(std::string_view title) {
    // Without a console there is no title to set; the failure changes nothing else.
    SetConsoleTitleW(WideFromUtf8(title).c_str());
}

unsigned long ConsoleProcessCount() {
    // Two entries tell "alone" from "shared"; the call returns the full count either way.
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2);
}

} // namespace server
