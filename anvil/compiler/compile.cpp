#include "anvil/compiler/compile.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "anvil/compiler/export_magic.hpp"
#include "anvil/compiler/lowering/global_resolver.hpp"
#include "anvil/compiler/lowering/ir_gen.hpp"
#include "anvil/util/fatal.hpp"
#include "anvil/vm/closure.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/magic.hpp"
#include "anvil/vm/prototype.hpp"

namespace anvil::compiler {

void CompiledCells::trace(gc::Tracer& t) const {
    for (const vm::Prototype* p : prototypes) t.mark(p);
    t.mark(magic);
}

namespace {

CompileError ir_gen_error(const IrGenError& e, const ParsedChunk& chunk) {
    return CompileError{e, chunk.source_map.name(), chunk.source_map.line_number(e.span.start)};
}

// A code-generation limit, on the line it arose on (else the line of `fallback`).
CompileError codegen_error(const code_gen::CodegenError& e, const ParsedChunk& chunk, util::Span fallback) {
    const util::Span at = e.span.is_null() ? fallback : e.span;
    return CompileError{e, chunk.source_map.name(), at.is_null() ? 0 : chunk.source_map.line_number(at.start)};
}

// Undoes the exports a compile published into the caller's magic set unless the compile succeeds,
// so that a failed compile changes nothing: the names it added go, the names it took over get
// their previous magic back.
class PublishedExports {
public:
    PublishedExports(vm::Context& cx, vm::MagicSet* magic) : cx_(cx), magic_(magic), size_(magic->size()) {}
    PublishedExports(const PublishedExports&) = delete;
    PublishedExports& operator=(const PublishedExports&) = delete;
    ~PublishedExports() {
        if (kept_) return;
        magic_->truncate(size_);
        for (auto it = replaced_.rbegin(); it != replaced_.rend(); ++it) (void)magic_->replace(cx_, it->first, it->second);
    }

    uint32_t insert(vm::String* name, vm::Magic* m) {
        if (std::optional<uint32_t> existing = magic_->find(name)) replaced_.emplace_back(*existing, magic_->at(*existing));
        return magic_->insert(cx_, name, m).position;
    }
    void keep() { kept_ = true; }

private:
    vm::Context& cx_;
    vm::MagicSet* magic_;
    size_t size_;
    std::vector<std::pair<uint32_t, vm::Magic*>> replaced_;
    bool kept_ = false;
};

}  // namespace

Result<CompileOutput, CompileError> compile(CompileInput input, const std::vector<CompileSettings>& settings,
                                            GlobalVariableNames export_names, vm::MagicSet* magic) {
    vm::Context& cx = input.names.context();

    // 1. The front end over all chunks.
    FrontEndOutput front = ANVIL_TRY(compile_front_end(input, export_names, *magic));

    // 2. One settings entry per chunk.
    if (front.chunks.size() != settings.size()) {
        fatal("compile settings for " + std::to_string(settings.size()) + " chunks given for " +
              std::to_string(front.chunks.size()) + " chunks");
    }

    // 3. Publish the exports: `globalvar` names join the export names; exported functions become
    // read-only globals over one cell holding undefined until their closures exist. A failure
    // below takes them back.
    PublishedExports published(cx, magic);
    vm::HeapCell* pending = vm::HeapCell::create(cx, vm::Value());
    const std::vector<ExportItem>& items = front.exports.items();
    std::vector<uint32_t> positions(items.size(), 0);
    for (size_t i = 0; i < items.size(); ++i) {
        vm::String* name = export_name(items[i]);
        if (std::holds_alternative<GlobalVarExport>(items[i])) {
            export_names.insert(name);
        } else {
            positions[i] = published.insert(name, ExportMagic::create(cx, pending));
        }
    }

    // 4. From here on the lowering and code generation see every exported name.
    NameSet enum_names;
    for (const EvaluatedEnum& e : front.enums.enums()) enum_names.insert(e.name.inner);
    TableGlobalResolver resolver(&enum_names, &export_names, magic);

    CompileOutput out;
    CompiledCells* cells = cx.arena().make<CompiledCells>();
    cells->magic = magic;
    out.root = cx.roots().stash(cells);
    out.magic = magic;
    out.names = front.names;
    // The collector may be mid-cycle with the holder already marked: each store needs the barrier.
    auto keep = [&](vm::Prototype* proto) {
        cx.arena().write_barrier(cells);
        cells->prototypes.push_back(proto);
    };

    // 5. Exported functions, in export order.
    for (size_t i = 0; i < items.size(); ++i) {
        const auto* decl = std::get_if<ast::stmt::Function>(&items[i]);
        if (!decl) continue;
        const size_t chunk = chunk_of_index(front.export_starts, i);
        const ParsedChunk& source = front.chunks[chunk];
        const CompileSettings& s = settings[chunk];
        auto lowered = ir_gen::lower_function(IrFlags::from_word(s.ir_flag_word()), input.names, resolver, *decl);
        if (!lowered) return unexpected(ir_gen_error(lowered.error(), source));
        ir::Function f = std::move(lowered).value();
        auto generated = optimize_and_generate(s.pipeline_word(), f, *magic);
        if (!generated) return unexpected(codegen_error(generated.error(), source, decl->function->span));
        vm::Prototype* proto = code_gen::build_prototype(cx, std::move(*generated), source.source_map.get(), magic);
        auto closure = vm::Closure::create(cx, proto, vm::Value());
        if (!closure) fatal("assertion failed: an exported function captures no variables");
        vm::HeapCell* cell = vm::HeapCell::create(cx, vm::Value::closure(*closure));
        if (auto r = magic->replace(cx, positions[i], ExportMagic::create(cx, cell)); !r) {
            std::string debug;
            r.error().debug(debug);
            fatal("called `Result::unwrap()` on an `Err` value: " + debug);
        }
        keep(proto);
        out.functions.push_back(CompiledFunction{std::move(f), proto});
    }

    // 6. Each chunk's top level, in chunk order.
    for (size_t c = 0; c < front.chunks.size(); ++c) {
        ParsedChunk& source = front.chunks[c];
        const CompileSettings& s = settings[c];
        auto lowered = ir_gen::lower_chunk(IrFlags::from_word(s.ir_flag_word()), input.names, resolver, source.block);
        if (!lowered) return unexpected(ir_gen_error(lowered.error(), source));
        source.block = ast::Block{};  // the tree is done with; drop it before the next unit
        ir::Function f = std::move(lowered).value();
        auto generated = optimize_and_generate(s.pipeline_word(), f, *magic);
        if (!generated) return unexpected(codegen_error(generated.error(), source, util::Span()));
        vm::Prototype* proto = code_gen::build_prototype(cx, std::move(*generated), source.source_map.get(), magic);
        keep(proto);
        out.prototypes.push_back(proto);
        out.functions.push_back(CompiledFunction{std::move(f), proto});
    }

    // 7. The merged tables.
    published.keep();
    out.macros = std::move(front.macros);
    out.enums = std::move(front.enums);
    out.export_names = std::move(export_names);
    return out;
}

}  // namespace anvil::compiler
