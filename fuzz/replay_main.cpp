// Stand-in for libFuzzer's driver when the fuzz targets are built without it (the sanitizer
// build): runs the target once over every file given, or every file inside a folder given.
// Arguments starting with '-' (libFuzzer options such as -runs=0) are ignored. When an input ends
// the process (a sanitizer report, a fatal stop, a crash), the input's path is written after
// whatever the report said.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#if defined(__has_include)
#if __has_include(<sanitizer/common_interface_defs.h>)
#include <sanitizer/common_interface_defs.h>
#define VELMORA_REPLAY_SANITIZED 1
#endif
#endif

namespace {

// The input being run, for the report of a process that ends during it.
char g_current[4096];

void name_current_input() {
    if (!g_current[0]) return;
    const char head[] = "\nreplay: the input that ended the process: ";
    (void)!write(2, head, sizeof head - 1);
    (void)!write(2, g_current, std::strlen(g_current));
    (void)!write(2, "\n", 1);
}

void on_fatal_signal(int sig) {
    name_current_input();
    signal(sig, SIG_DFL);
    raise(sig);
}

void watch_for_the_end() {
    // A fatal stop aborts. Under the sanitizers their own handlers report crashes and then run the
    // death callback; without them the crash signals are watched too.
    signal(SIGABRT, on_fatal_signal);
#ifdef VELMORA_REPLAY_SANITIZED
    __sanitizer_set_death_callback(name_current_input);
#else
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) signal(sig, on_fatal_signal);
#endif
}

int run_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        return 1;
    }
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::snprintf(g_current, sizeof g_current, "%s", path.c_str());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    g_current[0] = 0;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    watch_for_the_end();
    int failures = 0;
    size_t runs = 0;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') continue;
        std::filesystem::path arg(argv[i]);
        if (std::filesystem::is_directory(arg)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& f : files) {
                failures += run_file(f);
                ++runs;
            }
        } else {
            failures += run_file(arg);
            ++runs;
        }
    }
    std::printf("replayed %zu inputs\n", runs);
    return failures == 0 ? 0 : 1;
}
