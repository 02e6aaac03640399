#include "../browser.hpp"

#include <windows.h>

#include <string>

namespace server {

void OpenBrowser(const std::string& address) {
    // rundll32 hands the address to the desktop's default URL handler.
    std::string commandLine = "rundll32 url.dll,FileProtocolHandler " + address;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | DETACHED_PROCESS, nullptr, nullptr, &startup, &process))
        return;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

} // namespace server
