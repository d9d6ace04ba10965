// Conversation files from arbitrary text, compiled with the fixture program: never crash, every
// diagnostic lies inside the text, every `next` of the compiled lines leads to a line of the same
// conversation, and one input stays within a time budget.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "t2/conversation/conversation.hpp"
#include "t2/source/property_access.hpp"
#include "t2/testing/emitter_testing.hpp"
#include "t2/testing/fixture_program.hpp"

namespace {

constexpr t2::FileId kFile = 5;
// Inputs are at most this long, and compiling one may take at most this long.
constexpr size_t kMaxInput = 64 * 1024;
constexpr auto kBudget = std::chrono::seconds(2);

t2::test_support::SpanCheckingEmitter& emitter() { return t2::test_support::span_checking_emitter(kFile); }

void check_target(const t2::Conversation& conversation, const std::string& target) {
    if (!conversation.lines.count(target)) {
        std::fprintf(stderr, "`next` to a missing line %s\n", target.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const t2::Program& program = t2::test_support::shared_fixture_program();
    emitter().size = size;

    auto read = t2::read_source_value(text, kFile);
    if (!read || !read->is(t2::ValueKind::Table)) return 0;
    const auto start = std::chrono::steady_clock::now();
    for (t2::SourceEntry& entry : read->as_table().take_remaining()) {
        if (!entry.value.is(t2::ValueKind::Table)) continue;
        emitter().count = 0;
        t2::SourceSpan span = entry.value.span();
        t2::Conversation conversation = t2::compile_conversation(
            t2::SpannedTable{span, std::move(entry.value.as_table())}, "fuzz/" + entry.key.text, entry.key.span,
            program);
        (void)t2::conversation_rank_key(conversation);
        // Without diagnostics the runtime gets this conversation: it must start and never dangle.
        if (emitter().count == 0) {
            if (!conversation.lines.count("init")) std::abort();
            for (const auto& [id, line] : conversation.lines) {
                if (const auto* options = line.next_line_behavior.if_next_lines())
                    for (const t2::NextLine& option : *options) check_target(conversation, option.line_id);
                if (const auto* prompts = line.next_line_behavior.if_prompts())
                    for (const t2::Prompt& prompt : *prompts)
                        for (const t2::NextLine& option : prompt.next_lines) check_target(conversation, option.line_id);
            }
        }
    }
    if (std::chrono::steady_clock::now() - start > kBudget) {
        std::fprintf(stderr, "compiling took longer than the budget\n");
        std::abort();
    }
    return 0;
}
