// The requirement, write and action compilers over arbitrary TOML tables, with the fixture
// program: never crash, and every diagnostic they record stands inside the text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "t2/action/compile_action.hpp"
#include "t2/program/lookups.hpp"
#include "t2/database/requirement.hpp"
#include "t2/database/write.hpp"
#include "t2/source/property_access.hpp"
#include "t2/testing/emitter_testing.hpp"
#include "t2/testing/fixture_program.hpp"

namespace {

constexpr t2::FileId kFile = 3;

// Checks each record as it comes and renders its texts, then forgets it.
t2::test_support::SpanCheckingEmitter& emitter() { return t2::test_support::span_checking_emitter(kFile); }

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
