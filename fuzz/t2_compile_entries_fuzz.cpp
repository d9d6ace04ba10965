// The requirement, write and action compilers over arbitrary TOML tables, with the fixture
// program: never crash, and every diagnostic they record stands inside the text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "t2/action/compile_action.hpp"
#include "t2/compiler/lookups.hpp"
#include "t2/database/requirement.hpp"
#include "t2/database/write.hpp"
#include "t2/source/property_access.hpp"
#include "t2/testing/fixture_program.hpp"

namespace {

constexpr t2::FileId kFile = 3;

// Checks each record as it comes and renders its texts, then forgets it.
class CheckingEmitter final : public t2::ErrorEmitter {
public:
    std::string_view type_name() const override { return "CheckingEmitter"; }
    void record(t2::ErrorRecord record) override {
        if (record.span.file != kFile || record.span.start > record.span.end || record.span.end > size) {
            std::fprintf(stderr, "%s recorded at %llu..%llu of a text of %zu bytes\n",
                         std::string(record.error->type_name()).c_str(), (unsigned long long)record.span.start,
                         (unsigned long long)record.span.end, size);
            std::abort();
        }
        (void)record.error->message();
        (void)record.error->label();
        (void)record.error->notes();
        (void)record.error->debug();
    }
    std::optional<uint64_t> emit(const anvil::util::DiagnosticSources&) override { return std::nullopt; }

    size_t size = 0;
};

CheckingEmitter& emitter() {
    static CheckingEmitter* installed = [] {
        auto owned = std::make_unique<CheckingEmitter>();
        CheckingEmitter* raw = owned.get();
        if (!t2::set_error_emitter(std::move(owned))) std::abort();
        return raw;
    }();
    return *installed;
}

std::optional<t2::PropertyTable> read_table(std::string_view text) {
    auto read = t2::read_source_value(text, kFile);
    if (!read || !read->is(t2::ValueKind::Table)) return std::nullopt;
    return t2::make_property_table("requires", std::move(read).value());
}

// Every table value of the root, and every table in an array of the root.
std::vector<t2::PropertyTable> inner_tables(t2::PropertyTable root) {
    std::vector<t2::PropertyTable> out;
    for (t2::SourceEntry& entry : root.entries.take_remaining()) {
        if (entry.value.is(t2::ValueKind::Table)) {
            out.push_back(t2::make_property_table("action", std::move(entry.value)));
        } else if (entry.value.is(t2::ValueKind::Array)) {
            for (t2::SourceValue& item : entry.value.as_array().items)
                if (item.is(t2::ValueKind::Table)) out.push_back(t2::make_property_table("action", std::move(item)));
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const t2::Program& program = t2::test_support::shared_fixture_program();
    emitter().size = size;

    // The root as one entry of each kind, in a gift conversation of an NPC.
    t2::ResolutionScope scope = t2::self_scope("alice/talk");
    scope.insert(std::string_view("$conversation_kind$"), t2::WorldFact::string("gift"));
    scope.insert(std::string_view("npc"), t2::WorldFact::string("alice"));
    if (auto table = read_table(text)) {
        std::vector<t2::PropertyTable> one;
        one.push_back(std::move(*table));
        std::vector<t2::Requirement> requirements;
        t2::compile_requirements(std::move(one), scope, program, requirements);
    }
    if (auto table = read_table(text)) (void)t2::compile_write(std::move(*table), scope, program);
    if (auto table = read_table(text)) (void)t2::compile_action(std::move(*table), scope, program);

    // The tables inside it as lists, in a scope that knows only its name.
    if (auto table = read_table(text)) {
        t2::ResolutionScope bare = t2::self_scope("s");
        std::vector<t2::Requirement> requirements;
        t2::compile_requirements(inner_tables(std::move(*table)), bare, program, requirements);
    }
    if (auto table = read_table(text)) {
        t2::ResolutionScope bare = t2::self_scope("s");
        for (t2::PropertyTable& inner : inner_tables(std::move(*table))) (void)t2::compile_write(std::move(inner), bare, program);
    }
    if (auto table = read_table(text)) {
        t2::ResolutionScope bare = t2::self_scope("s");
        for (t2::PropertyTable& inner : inner_tables(std::move(*table))) (void)t2::compile_action(std::move(inner), bare, program);
    }
    return 0;
}
