/*
 * Runs a compiled test script program in a ScriptHost while the process's standard output is
 * redirected into a temporary file. It returns the captured text, with addresses stripped,
 * followed by the host's own output lines. The variant that takes a dispatch choice also appends
 * the host's error positions. The capture is created before the run and finished after it, so
 * anything the script prints lands in the file rather than on the terminal.
 */
#include "anvil/stdlib/tests/script_runner.hpp"

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "anvil/util/fatal.hpp"

namespace anvil::stdlib::testing {

namespace {

// Points the process's standard output at a temporary file while it lives; `finish` restores it
// and gives what was written.
class StdoutCapture {
public:
    StdoutCapture() {
        // Flushing first sends output already buffered to the real stream instead of into the
        // capture file.
        std::fflush(stdout);
        file_ = std::tmpfile();
        saved_ = dup(STDOUT_FILENO);
        // Any failed step (no temporary file, no saved descriptor, no redirect) ends the process
        // through fatal.
        if (!file_ || saved_ < 0 || dup2(fileno(file_), STDOUT_FILENO) < 0) fatal("cannot capture standard output");
    }
    ~StdoutCapture() { restore(); }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    std::string finish() {
        restore();
        std::string text;
        // Writes leave the file position at the end, so it is rewound before reading back.
        std::rewind(file_);
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) text.append(buf, n);
        return text;
    }

private:
    void restore() {
        // saved_ is set to -1 once restored, so finish followed by the destructor restores only
        // once.
        if (saved_ < 0) return;
        // Flushing here pushes buffered script output into the file before standard output points
        // back.
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
    }

    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

}  // namespace

namespace {

std::string run(const compiler::testing::ScriptProgram& program, uint8_t rounds, bool plain_dispatch,
                bool with_positions) {
    compiler::testing::ScriptHost host;
    host.set_plain_dispatch(plain_dispatch);
    StdoutCapture capture;
    std::string host_lines = host.run_program(program.files, program.settings(true, rounds));
    std::string out;
    compiler::testing::append_without_addresses(out, capture.finish());
    // Captured standard output comes first, then the host's lines, then error positions if asked
    // for.
    return out + host_lines + (with_positions ? host.error_positions() : std::string());
}

}  // namespace

std::string run_script_program(const compiler::testing::ScriptProgram& program, uint8_t rounds) {
    return run(program, rounds, false, false);
}

std::string run_script_program_with(const compiler::testing::ScriptProgram& program, uint8_t rounds,
                                    bool plain_dispatch) {
    return run(program, rounds, plain_dispatch, true);
}

}  // namespace anvil::stdlib::testing
