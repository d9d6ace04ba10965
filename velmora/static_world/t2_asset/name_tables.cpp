/*
 * Builds the lookup tables the dialogue is checked against from the tunable files: item names,
 * textbox widths, per-character font widths, weather descriptors, text markers and the name of
 * each hour. Each builder reads its own file or folder from FiddleValues through tunable_file,
 * read_tunable or entries_below. Each returns a LoadResult whose error ends the load. The builders
 * share no state, so they can run in any order. Only build_hours reports through the Collection,
 * and only with a warning for a span that runs past the hour table.
 */
#include "velmora/static_world/t2_asset/name_tables.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "anvil/util/utf8_scan.hpp"
#include "velmora/static_world/records/world_records.hpp"

namespace velmora::static_world::t2_asset {

using Kind = JsonValue::Kind;

LoadResult<ItemNames> build_items(const FiddleValues& values) {
    // The entries are in key order, so a later file's item replaces an earlier file's.
    t2::NameMap<bool> has_recipe;
    for (const FiddleValues::Entry& entry : values.entries_below("items")) {
        auto table = records::read_item_table(entry.document);
        if (!table) return anvil::unexpected(file_error(entry.key, table.error()));
        // The flag records only whether a recipe is present, so an empty one counts: with the test
        // content, `bread` (recipe = []) is a recipe item and `apple` is not.
        for (auto& [name, item] : *table) has_recipe.insert_or_assign(name, item.recipe.has_value());
    }
    ItemNames out;
    for (const auto& [name, recipe] : has_recipe) {
        out.items.insert(name);
        if (recipe) out.recipe_items.insert(name);
    }
    return out;
}

LoadResult<TextboxWidths> read_textbox_widths(const FiddleValues& values) {
    static constexpr std::string_view kFile = "ui/misc";
    auto file = tunable_file(values, kFile);
    if (!file) return anvil::unexpected(std::move(file).error());
    const JsonValue& misc = **file;
    if (misc.kind() != Kind::Object) return anvil::unexpected(file_error(kFile, "toml file wasn't object somehow"));
    // Accepts an unsigned value or a signed one that is zero or more, since an integer such as 400
    // may be read as either kind; -1, 2.5 or a text give "`name` not u64".
    auto width = [&](std::string_view name) -> LoadResult<uint64_t> {
        const JsonValue* value = misc.find(name);
        if (!value) return anvil::unexpected(file_error(kFile, fmt::format("`{}` missing", name)));
        if (value->kind() == Kind::Unsigned) return value->as_unsigned();
        if (value->kind() == Kind::Signed && value->as_signed() >= 0) return uint64_t(value->as_signed());
        return anvil::unexpected(file_error(kFile, fmt::format("`{}` not u64", name)));
    };
    TextboxWidths out;
    // The textbox width is read first, so when both keys are missing the error names
    // `textbox_pixel_width`.
    auto textbox = width("textbox_pixel_width");
    if (!textbox) return anvil::unexpected(std::move(textbox).error());
    out.textbox_pixel_width = *textbox;
    auto prompt = width("prompt_pixel_width");
    if (!prompt) return anvil::unexpected(std::move(prompt).error());
    out.prompt_pixel_width = *prompt;
    return out;
}

LoadResult<std::unordered_map<char32_t, uint32_t>> build_text_widths(const FiddleValues& values) {
    static constexpr std::string_view kFile = "fonts/text_widths";
    auto read_width = [](const JsonValue& value) -> records::RecordResult<uint64_t> {
        auto width = records::read_unsigned(value);
        if (width && *width > std::numeric_limits<uint32_t>::max())
            return anvil::unexpected(records::invalid_value(value, "u32"));
        return width;
    };
    auto table = read_tunable(values, kFile, [&](const JsonValue& v) { return records::read_map<uint64_t>(v, read_width); });
    if (!table) return anvil::unexpected(std::move(table).error());
    std::unordered_map<char32_t, uint32_t> widths;
    widths.reserve(table->size());
    for (const auto& [text, width] : *table) {
        // An empty key is not decoded, because there is no byte at offset 0 to read.
        const anvil::util::Utf8Char first =
            text.empty() ? anvil::util::Utf8Char{0, 0} : anvil::util::decode_utf8_at(text, 0);
        // A key is kept only when its first code point spans the whole key: "a" decodes to length
        // 1 over size 1 and is kept, while "ab" decodes to length 1 over size 2 and is dropped.
        if (text.empty() || first.length != text.size()) {
            t2_asset_log().warn("`{}` in `{}` is not one character; its width is not used", text, kFile);
            continue;
        }
        widths[first.code_point] = uint32_t(width);
    }
    return widths;
}

LoadResult<t2::NameMap<std::string>> build_weather(const FiddleValues& values) {
    static constexpr std::string_view kFile = "weather";
    auto file = tunable_file(values, kFile);
    if (!file) return anvil::unexpected(std::move(file).error());
    if ((*file)->kind() != Kind::Object)
        return anvil::unexpected(file_error(kFile, records::invalid_type(**file, "a map")));
    t2::NameMap<std::string> weather;
    for (const anvil::stdlib::JsonMember& member : (*file)->as_object()) {
        // The "default" table is skipped, so in the test content only `rain` and `sun` become
        // weather names.
        if (member.key == "default") continue;
        if (member.value.kind() != Kind::Object)
            return anvil::unexpected(file_error(kFile, fmt::format("weather `{}` is not a table", member.key)));
        const JsonValue* descriptor = member.value.find("descriptor");
        if (descriptor && descriptor->kind() != Kind::String)
            return anvil::unexpected(
                file_error(kFile, fmt::format("`descriptor` of weather `{}` is not a text", member.key)));
        // A weather table without `descriptor` maps to "other": `rain` gives "rainy" and `sun`
        // gives "other".
        weather.insert_or_assign(weather.end(), member.key, descriptor ? descriptor->as_string() : "other");
    }
    return weather;
}

LoadResult<t2::TextMarkers> build_text_markers(const FiddleValues& values) {
    return read_tunable(values, "ui/text_markers", records::read_text_markers);
}

LoadResult<HourTable> build_hours(const FiddleValues& values, Collection& collection) {
    static constexpr std::string_view kFile = "time_of_day";
    auto spans = read_tunable(values, kFile, records::read_time_of_day_table);
    if (!spans) return anvil::unexpected(std::move(spans).error());
    HourTable hours;
    // Every hour starts as "night", so any hour no span covers keeps that name; `morning` with
    // start 6 and end 12 names hours 6 to 11 and leaves the rest as night.
    hours.names.fill("night");
    for (const auto& [name, span] : *spans) {
        // Clamped first: the table has 30 hours, and a huge end must not walk past it.
        const uint64_t end = std::min<uint64_t>(span.end, t2::kTimeOfDayHours);
        // The warning is given only for a span that is not empty; a span with start at or past end
        // writes no hour and is not warned about. For start 20 and end 40, hours 20 to 29 are
        // named and the warning reads "runs to hour 40; hours past 29 are ignored".
        if (span.end > t2::kTimeOfDayHours && span.start < span.end)
            collection.warn(fmt::format("`{}` of `{}` runs to hour {}; hours past {} are ignored", name, kFile,
                                        span.end, t2::kTimeOfDayHours - 1));
        for (uint64_t hour = span.start; hour < end; ++hour) hours.names[hour] = name;
    }
    // `distinct` is taken from the finished array, so a span that covers no hour, or whose hours
    // are all overwritten by a later span, is not in it; "night" is in it only while some hour is
    // still night.
    for (const std::string& name : hours.names) hours.distinct.insert(name);
    return hours;
}

}  // namespace velmora::static_world::t2_asset
