// Random bytes through a whole compile and a bounded run: the input is split into up to three
// chunks at "\n////\n" lines; the first byte picks the settings (optimisation rounds 0 to 2,
// block scoping, closure capture; verification is always on, so any invalid IR stops the
// process). Compiled chunks run with an instruction budget, so endless loops end.

#include <cstdint>
#include <string_view>

#include "anvil/compiler/compile.hpp"
#include "anvil/vm/closure.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/magic.hpp"
#include "anvil/vm/thread/thread.hpp"

using namespace anvil;
using namespace anvil::compiler;

namespace {

// Fails the run once 100,000 instructions have been spent.
class Budget final : public vm::DebugHook {
public:
    Result<void, vm::RuntimeError> enter(vm::Context&, std::span<const vm::Frame>) override { return {}; }
    void exit(vm::Context&, std::span<const vm::Frame>) override {}
    uint32_t budget(vm::Context&, std::span<const vm::Frame>) override { return 100000; }
    Result<void, vm::RuntimeError> budget_exhausted(vm::Context&, std::span<const vm::Frame>) override {
        return unexpected(vm::RuntimeError(vm::MessageError{"out of budget"}));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vm::Interpreter* interp = new vm::Interpreter();
    if (size == 0) return 0;
    {
        vm::Context& cx = interp->context();
        vm::MagicSet* magic = vm::MagicSet::core(cx);
        auto magic_root = cx.roots().stash(magic);
        CompileSettings settings = CompileSettings::with(true, data[0] % 3);
        settings.bytes[0] = (data[0] >> 2) & 1;
        settings.bytes[1] = (data[0] >> 3) & 1;
        std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
        CompileInput input(cx);
        static const char* kNames[] = {"a.gml", "b.gml", "c.gml"};
        size_t chunks = 0;
        for (int i = 0; i < 3 && !text.empty(); ++i) {
            size_t cut = i == 2 ? std::string_view::npos : text.find("\n////\n");
            std::string_view chunk = text.substr(0, cut);
            text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 6);
            if (preprocessing::add_chunk(input, kNames[i], chunk)) ++chunks;
        }
        auto out = compile(std::move(input), std::vector<CompileSettings>(chunks, settings), {}, magic);
        if (out) {
            vm::Thread* thread = vm::Thread::create(cx);
            thread->set_hook(cx, cx.arena().make<Budget>());
            for (vm::Prototype* proto : out->prototypes) {
                auto closure = vm::Closure::create(cx, proto, vm::Value());
                if (!closure) continue;
                auto r = vm::call_on_idle_thread(cx, *thread, vm::Value::closure(*closure), std::nullopt, {});
                if (!r) (void)r.error().to_string();
            }
        } else {
            (void)out.error().display();
        }
    }
    interp->collect_all();
    return 0;
}
