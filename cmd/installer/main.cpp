/*
 * Starts the server with the installer's route table and title.
 */
#include "routes.hpp"

#include <runner/runner.hpp>

int main() {
    server::Run(installer::BuildRoutes(), installer::kTitle);
    return 0;
}
