// Random bytes through the whole front end of one compile: the input is split into up to four
// chunks at "\n////\n" lines (the first chunk named like the synthetic configuration chunk), and
// its first byte picks the active configuration. Successful outputs are dumped and copied.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "anvil/compiler/front_end/ast_dump.hpp"
#include "anvil/compiler/front_end.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/magic.hpp"

using namespace anvil;
using namespace anvil::compiler;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vm::Interpreter* interp = new vm::Interpreter();
    static auto magic = interp->context().roots().stash(vm::MagicSet::core(interp->context()));
    if (size == 0) return 0;
    {
        vm::Context& cx = interp->context();
        std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
        CompileInput input(cx);
        input.config = data[0] % 2 ? "Default" : "Debug";
        static const char* kNames[] = {"##synthetic_gml", "a.gml", "b.gml", "c.gml"};
        for (int i = 0; i < 4 && !text.empty(); ++i) {
            size_t cut = i == 3 ? std::string_view::npos : text.find("\n////\n");
            std::string_view chunk = text.substr(0, cut);
            text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 6);
            auto added = preprocessing::add_chunk(input, kNames[i], chunk);
            if (!added) (void)added.error().display();
        }
        GlobalVariableNames globals;
        auto out = compile_front_end(input, globals, *cx.roots().fetch(magic));
        if (out) {
            for (const ParsedChunk& c : out->chunks) {
                ast::Block copy = c.block;
                if (ast::block_height(copy) > ast::kMaxTreeHeight) std::abort();
                (void)ast::dump(copy);
            }
        } else {
            (void)out.error().display();
            (void)out.error().debug();
        }
    }
    // A full collection frees everything the input made, which also keeps the leak checker quiet.
    interp->collect_all();
    return 0;
}
