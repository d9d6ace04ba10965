// Development tool for measuring: compiles one script file with the standard library and the core
// builtins, runs its top-level code and prints what it prints. Not part of the game.
//
//   anvil_run_script FILE [--rounds N] [--verify] [--time] [--listing] [--count-instructions]
//
// --count-instructions runs the code under a debug hook that stops before every VM instruction
// and afterwards writes to stderr "vm-instructions TOTAL" and one "opcode NUMBER NAME COUNT" line per
// opcode executed, most frequent first. The hook takes calls out of the fast path, so such a run
// counts exactly the instructions of a normal run but is no measure of its speed.
//
// A line "//@ closure_capture" or "//@ block_scoping" in the file switches that setting on.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "anvil/testing/script_host.hpp"
#include "anvil/vm/closure.hpp"
#include "anvil/vm/instructions/instruction.hpp"
#include "anvil/vm/prototype.hpp"
#include "anvil/vm/thread/thread.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Allows one instruction at a time: the thread stops before each further instruction, and the
// top frame then stands at the instruction about to run.
class OpcodeCounter final : public anvil::vm::DebugHook {
public:
    uint64_t counts[256] = {};

    anvil::Result<void, anvil::vm::RuntimeError> enter(anvil::vm::Context&, std::span<const anvil::vm::Frame>) override {
        return {};
    }
    void exit(anvil::vm::Context&, std::span<const anvil::vm::Frame>) override {}
    uint32_t budget(anvil::vm::Context&, std::span<const anvil::vm::Frame>) override { return 1; }
    anvil::Result<void, anvil::vm::RuntimeError> budget_exhausted(anvil::vm::Context&,
                                                                  std::span<const anvil::vm::Frame> frames) override {
        const anvil::vm::Frame& top = frames.back();
        ++counts[top.code()[top.ip()]];
        return {};
    }
};

using OpcodeCounts = std::array<uint64_t, 256>;

// Runs the compiled chunks in order on a thread of their own with a counter installed and adds
// what it counted to `counts`; false when a chunk fails. The budget installed with the hook lets
// the very first instruction through unseen, so that one is counted here.
bool run_counting(anvil::compiler::testing::ScriptHost& host, OpcodeCounts& counts) {
    using namespace anvil;
    vm::Context& cx = host.cx();
    auto* hook = cx.arena().make<OpcodeCounter>();
    auto hook_root = cx.roots().stash(hook);
    vm::Thread* thread = vm::Thread::create(cx);
    auto thread_root = cx.roots().stash(thread);
    OpcodeCounter& counter = *hook;
    thread->set_hook(cx, hook);
    bool first = true;
    for (vm::Prototype* proto : host.output().prototypes) {
        auto closure = vm::Closure::create(cx, proto, vm::Value());
        if (!closure) return false;
        if (first && !proto->bytecode().bytes().empty()) ++counter.counts[proto->bytecode().bytes()[0]];
        first = false;
        if (auto r = vm::call_on_idle_thread(cx, *thread, vm::Value::closure(*closure), std::nullopt, {}); !r) {
            host.transcript() += "error: " + r.error().to_string() + "\n";
            return false;
        }
    }
    thread->set_hook(cx, nullptr);
    for (size_t op = 0; op < counts.size(); ++op) counts[op] += counter.counts[op];
    return true;
}

void print_counts(const OpcodeCounts& counts) {
    std::vector<std::pair<uint64_t, int>> used;
    uint64_t total = 0;
    for (int op = 0; op < 256; ++op) {
        if (counts[size_t(op)] == 0) continue;
        used.emplace_back(counts[size_t(op)], op);
        total += counts[size_t(op)];
    }
    std::sort(used.begin(), used.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::fprintf(stderr, "vm-instructions %llu\n", static_cast<unsigned long long>(total));
    for (const auto& [count, op] : used) {
        const anvil::vm::OpcodeInfo* info = anvil::vm::opcode_info(uint8_t(op));
        std::string name = info ? std::string(info->name) : "byte_" + std::to_string(op);
        std::fprintf(stderr, "opcode %d %s %llu\n", op, name.c_str(), static_cast<unsigned long long>(count));
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace anvil::compiler;
    const char* path = nullptr;
    int rounds = 2;
    bool verify = false;
    bool timing = false;
    bool show_listing = false;
    bool count = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--verify") == 0) verify = true;
        else if (std::strcmp(argv[i], "--time") == 0) timing = true;
        else if (std::strcmp(argv[i], "--listing") == 0) show_listing = true;
        else if (std::strcmp(argv[i], "--count-instructions") == 0) count = true;
        else path = argv[i];
    }
    if (!path || rounds < 0 || rounds > 255) {
        std::fprintf(stderr, "usage: anvil_run_script FILE [--rounds N] [--verify] [--time] [--listing] [--count-instructions]\n");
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
    OpcodeCounts counts{};
    bool ok = count ? run_counting(host, counts) : host.run();
    double run_ms = ms_since(start);
    std::fwrite(host.transcript().data(), 1, host.transcript().size(), stdout);
    if (count) print_counts(counts);
    if (timing) std::fprintf(stderr, "compile %.2f ms, run %.2f ms\n", compile_ms, run_ms);
    return ok ? 0 : 1;
}
