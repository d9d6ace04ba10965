// Development tool for measuring: compiles one script file with the standard library and the core
// builtins, runs its top-level code and prints what it prints. Not part of the game.
//
//   anvil_run_script FILE [--rounds N] [--verify] [--time] [--listing]
//
// A line "//@ closure_capture" or "//@ block_scoping" in the file switches that setting on.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "anvil/testing/script_host.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
    using namespace anvil::compiler;
    const char* path = nullptr;
    int rounds = 2;
    bool verify = false;
    bool timing = false;
    bool show_listing = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--verify") == 0) verify = true;
        else if (std::strcmp(argv[i], "--time") == 0) timing = true;
        else if (std::strcmp(argv[i], "--listing") == 0) show_listing = true;
        else path = argv[i];
    }
    if (!path || rounds < 0 || rounds > 255) {
        std::fprintf(stderr, "usage: anvil_run_script FILE [--rounds N] [--verify] [--time] [--listing]\n");
        return 2;
    }
    testing::ScriptProgram program;
    program.files.push_back({path, testing::read_text_file(path)});
    program.read_flags();

    testing::ScriptHost host;
    auto start = Clock::now();
    if (auto error = host.compile(program.files, program.settings(verify, uint8_t(rounds)))) {
        std::fprintf(stderr, "compile error: %s\n", error->c_str());
        return 1;
    }
    double compile_ms = ms_since(start);
    if (show_listing) {
        for (const CompiledFunction& f : host.output().functions) std::fputs(testing::bytecode_listing(*f.prototype).c_str(), stdout);
        return 0;
    }
    start = Clock::now();
    bool ok = host.run();
    double run_ms = ms_since(start);
    std::fwrite(host.transcript().data(), 1, host.transcript().size(), stdout);
    if (timing) std::fprintf(stderr, "compile %.2f ms, run %.2f ms\n", compile_ms, run_ms);
    return ok ? 0 : 1;
}
