#include "console.hpp"

#include <csignal>

namespace server {

// A terminal keeps its own title and stays open when the program ends.
void SetUpConsole(std::string_view) {}

unsigned long ConsoleProcessCount() {
    return 0;
}

std::vector<int> ConsoleInterrupts() {
    return {SIGINT};
}

} // namespace server
