#pragma once
// How the runtime orders candidate conversations and schedules: by priority (maximum first), then
// by the summed weight of their requirements (heavier first), then group conversations first.

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "t2/diagnostics/source_span.hpp"

namespace t2 {

// In this order: the index is the priority's code, and the smaller ranks first.
enum class Priority : uint8_t { Maximum = 0, Normal = 1, Basement = 2 };

// "maximum", "normal", "basement": the possible values messages list ("max" is accepted too but
// not listed).
inline constexpr std::array<std::string_view, 3> kPriorityNames = {"maximum", "normal", "basement"};
inline constexpr const std::array<std::string_view, 3>& priority_names() { return kPriorityNames; }
inline std::string_view priority_name(Priority priority) { return kPriorityNames[size_t(priority)]; }

// A `priority` property's value: absent is normal; "max" and "maximum" give maximum; "normal" is
// reported as needless; any other text is reported and gives normal.
Priority read_priority(const std::optional<Spanned<std::string>>& text);

struct RankKey {
    Priority priority = Priority::Normal;
    uint64_t weight = 0;
    bool is_group = false;

    // Less is "ranks first": priority ascending, weight descending, groups first.
    friend std::strong_ordering operator<=>(const RankKey& a, const RankKey& b) {
        if (auto c = a.priority <=> b.priority; c != 0) return c;
        if (auto c = b.weight <=> a.weight; c != 0) return c;
        return b.is_group <=> a.is_group;
    }
    friend bool operator==(const RankKey&, const RankKey&) = default;
};

}  // namespace t2
