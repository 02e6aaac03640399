#include "routes.hpp"

#include <runner.hpp>

int main() {
    server::Run(installer::BuildRoutes(), installer::kTitle);
    return 0;
}
