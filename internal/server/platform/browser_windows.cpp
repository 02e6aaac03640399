#include "browser.hpp"

#include "wide_text_windows.hpp"

#include <windows.h>

#include <string>

namespace server {

namespace {

// The full path of a program in the Windows system folder; empty when the folder is unknown.
// Named bare, a program is looked for in this program's own folder (Downloads, say) and the
// current folder first, where anyone may have left a file of that name.
std::wstring systemProgram(std::wstring_view name) {
    wchar_t folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    return std::wstring(folder, length) + L"\\" + std::wstring(name);
}

} // namespace

void OpenBrowser(const std::string& address) {
    // rundll32 hands the address to the desktop's default URL handler.
    std::wstring program = systemProgram(L"rundll32.exe");
    if (program.empty())
        return;
    std::wstring commandLine =
        L"\"" + program + L"\" url.dll,FileProtocolHandler " + WideFromUtf8(address);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | DETACHED_PROCESS, nullptr, nullptr, &startup, &process))
        return;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

} // namespace server
