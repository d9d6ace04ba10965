// Arbitrary schedule file texts through the schedule compiler with the fixture program: never
// crash, every diagnostic stands inside the text, and every kept delayed action falls before the
// next item (or 2:00am).

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "t2/schedule/schedule.hpp"
#include "t2/source/property_access.hpp"
#include "t2/testing/fixture_program.hpp"
#include "t2/testing/emitter_testing.hpp"

namespace {
constexpr t2::FileId kFile = 3;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    t2::test_support::span_checking_emitter(kFile).size = size;
    auto read = t2::read_source_value(text, kFile);
    if (!read || !read->is(t2::ValueKind::Table)) return 0;
    t2::SourceSpan span = read->span();
    t2::NameMap<t2::NpcSchedule> schedules =
        t2::compile_schedule_file(t2::SpannedTable{span, std::move(read->as_table())}, "fuzz/schedule",
                                  kFile, t2::test_support::shared_fixture_program());
    for (const auto& [npc, schedule] : schedules) {
        for (auto it = schedule.itinerary.begin(); it != schedule.itinerary.end(); ++it) {
            auto next = std::next(it);
            const uint64_t bound = next == schedule.itinerary.end() ? t2::kScheduleDayEnd : next->first;
            for (const t2::DelayedAction& delayed : it->second.delayed_arrival_actions)
                if (delayed.after >= bound - it->first) std::abort();
        }
    }
    return 0;
}
