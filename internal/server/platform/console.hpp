#pragma once

#include <string_view>
#include <vector>

namespace server {

/// Shows `title` in the title bar of the program's console window and lets the window show UTF-8
/// text, where the platform has such windows.
void SetUpConsole(std::string_view title);

/// How many processes share this process's console window, itself included; 0 when it has
/// none or the platform has no such windows.
unsigned long ConsoleProcessCount();

/// The signals by which the console asks the program to stop: Ctrl+C everywhere, and Ctrl+Break
/// in a Windows console.
std::vector<int> ConsoleInterrupts();

} // namespace server
