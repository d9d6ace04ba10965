// The game program: starts the game; a start-up failure is printed and ends the process with 1.
#include <cstdio>

#include "velmora/startup/program.hpp"

int main(int argc, char** argv) {
    const anvil::util::ErrorReport error = velmora::main(argc, argv);
    std::fflush(stdout);
    std::fprintf(stderr, "Error: %s\n", error.render().c_str());
    return 1;
}
