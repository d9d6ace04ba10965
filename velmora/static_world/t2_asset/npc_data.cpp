/*
 * Builds the character data the dialogue refers to from the "npcs/" and "cameos/" folders and the
 * "portrait_fallback" file. ICU does the Unicode work, splitting words by character class and
 * applying root-locale case mapping, to derive the names an NPC answers to. build_npcs checks the
 * birthday (season name, day 1 to 28), and birthday_seconds turns that birthday into a time.
 * build_portrait_fallbacks has to run after build_npcs because it checks each NPC portrait against
 * the fallback table. check_fallback_effects takes the dialogue effects once they are known.
 * Load-ending faults come back as errors; mismatches between tables go to the Collection.
 */
#include "velmora/static_world/t2_asset/npc_data.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "t2/facts/date_time.hpp"
#include "velmora/static_world/records/npc_records.hpp"

namespace velmora::static_world::t2_asset {

namespace {

// A word character is an alphabetic code point or one in any of the three numeric categories.
// is_digit below applies the same numeric test without letters, so that snake_case can split a
// word after a digit.
bool is_word_char(UChar32 c) {
    if (u_isUAlphabetic(c)) return true;
    const int8_t type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_digit(UChar32 c) {
    const int8_t type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

void append_lower(std::string& out, std::string_view word) {
    // The root locale keeps case mapping independent of any language's special rules, so the same
    // name always maps the same way.
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), int32_t(word.size())));
    text.toLower(icu::Locale::getRoot());
    text.toUTF8String(out);
}

t2::NameSet names_of_map(const t2::NameMap<std::vector<std::string>>& map) {
    t2::NameSet names;
    for (const auto& entry : map) names.insert(entry.first);
    return names;
}

template <class V>
t2::NameSet optional_keys(const std::optional<t2::NameMap<V>>& map) {
    t2::NameSet names;
    if (map)
        for (const auto& entry : *map) names.insert(entry.first);
    return names;
}

// This expects `key` to start with `folder` and a '/': "npcs/pellara" gives "pellara". A key
// shorter than the folder plus one would make substr throw std::out_of_range.
std::string_view file_rest(std::string_view key, std::string_view folder) { return key.substr(folder.size() + 1); }

}  // namespace

std::string snake_case(std::string_view name) {
    std::string out;
    std::string word;  // the current word as written
    // An empty word is skipped, so a run of separators such as "Mr  Pellara" yields one '_'
    // ("mr_pellara"), not two.
    auto flush = [&] {
        if (word.empty()) return;
        if (!out.empty()) out += '_';
        append_lower(out, word);
        word.clear();
    };
    UChar32 previous = -1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const int32_t length = int32_t(name.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        // U8_NEXT moves `i` past one code point and sets `c` negative for ill-formed bytes; such
        // bytes are treated as a separator and are not copied.
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || !is_word_char(c)) {
            flush();
            previous = -1;
            continue;
        }
        // A new word starts at an upper-case letter that follows a lower-case letter or digit. In
        // "McDonald", 'D' after 'c' flushes "Mc", giving "mc_donald". In "HTTPServer", no
        // upper-case letter follows a lower-case one, so the result is "httpserver".
        if (previous >= 0 && u_isUUppercase(c) && (u_isULowercase(previous) || is_digit(previous))) flush();
        // The original bytes of the code point are appended, not `c`, so the word keeps its
        // spelling until append_lower maps its case.
        word.append(name.substr(size_t(start), size_t(i - start)));
        previous = c;
    }
    flush();
    return out;
}

std::string upper_case(std::string_view name) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), int32_t(name.size())));
    text.toUpper(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

// NameSet drops duplicates, so there can be fewer than four names: key "brem" with name "Brem"
// gives "brem", "BREM" and "Brem", because the snake-case name equals the key.
t2::NameSet npc_aliases(std::string_view key, std::string_view name) {
    t2::NameSet aliases;
    aliases.insert(std::string(key));
    aliases.insert(snake_case(name));
    aliases.insert(upper_case(name));
    aliases.insert(std::string(name));
    return aliases;
}

uint64_t birthday_seconds(const t2::Birthday& birthday) {
    // day is 1 to 28, so the sum never falls below zero: 06:00 of that day.
    return birthday.season * kSecondsPerSeason + birthday.day * kSecondsPerDay - 64'800;
}

LoadResult<t2::NameMap<t2::NpcRecord>> build_npcs(const FiddleValues& values) {
    t2::NameMap<t2::NpcRecord> npcs;
    for (const FiddleValues::Entry& entry : values.entries_below("npcs")) {
        auto file = records::read_npc_file(entry.document);
        if (!file) return anvil::unexpected(file_error(entry.key, file.error()));
        // The season is checked before the day, so a file wrong in both reports the season.
        auto season = t2::parse_season(file->birthday.season);
        if (!season)
            return anvil::unexpected(file_error(
                entry.key, fmt::format("unexpected variant: `{}` is not a season (spring, summer, fall, autumn, "
                                       "winter) at `birthday.season`",
                                       file->birthday.season)));
        // Days 0 and 29 and above are refused here, which keeps birthday_seconds from going below
        // zero and within its season.
        if (file->birthday.day < 1 || file->birthday.day > 28)
            return anvil::unexpected(file_error(
                entry.key, fmt::format("birthday day {} is not a day of a season (1 to 28)", file->birthday.day)));

        t2::NpcRecord npc;
        // The NPC key comes from the file path, not from the `name` field.
        const std::string_view key = file_rest(entry.key, "npcs");
        npc.accepted_names = npc_aliases(key, file->name);
        npc.birthday = t2::Birthday{*season, uint8_t(file->birthday.day)};
        npc.outfits = file->outfits ? std::move(*file->outfits) : t2::NameSet{};
        npc.cycles = optional_keys(file->cycles);
        npc.portraits = names_of_map(file->portraits);
        npc.tags = file->tags;
        npcs.insert_or_assign(std::string(key), std::move(npc));
    }
    return npcs;
}

LoadResult<t2::NameMap<t2::CameoData>> build_cameos(const FiddleValues& values) {
    t2::NameMap<t2::CameoData> cameos;
    for (const FiddleValues::Entry& entry : values.entries_below("cameos")) {
        const std::string_view key = file_rest(entry.key, "cameos");
        auto file = records::read_cameo_file(entry.document);
        if (!file)
            return anvil::unexpected(
                file_error(entry.key, file.error()).context(fmt::format("failed to parse cameo `{}`", key)));
        t2::CameoData cameo;
        cameo.speaker_name = std::string(key);
        cameo.outfits = file->outfits ? std::move(*file->outfits) : t2::NameSet{};
        cameo.cycles = optional_keys(file->cycles);
        cameo.portraits = names_of_map(file->portraits);
        cameos.insert_or_assign(std::string(key), std::move(cameo));
    }
    return cameos;
}

LoadResult<t2::NameMap<t2::PortraitFallback>> build_portrait_fallbacks(const FiddleValues& values,
                                                                      const t2::NameMap<t2::NpcRecord>& npcs,
                                                                      Collection& collection) {
    static constexpr std::string_view kFile = "portrait_fallback";
    auto fallbacks = read_tunable(values, kFile, records::read_portrait_fallbacks);
    if (!fallbacks) return anvil::unexpected(std::move(fallbacks).error());

    t2::NameMap<uint64_t> uses;
    // Every fallback starts at zero uses, so that those no NPC needs can be found after the count.
    for (const auto& entry : *fallbacks) uses.emplace(entry.first, 0);
    for (const auto& [key, npc] : npcs) {
        for (const std::string& portrait : npc.portraits) {
            // A portrait with a fallback only counts a use. One without a fallback is a problem,
            // reported once for each NPC that has it.
            if (auto it = uses.find(portrait); it != uses.end()) {
                ++it->second;
                continue;
            }
            collection.problem(
                fmt::format("error: missing portrait `{}` in fallback data (from npc `{}`)", portrait, key));
        }
    }
    for (const auto& [portrait, count] : uses)
        if (count == 0)
            collection.warn(fmt::format("warning: portrait `{}` in fallback data is not used by any NPC", portrait));
    // The table is returned even when problems were recorded; the caller sees them through
    // `collection`.
    return std::move(*fallbacks);
}

void check_fallback_effects(const t2::NameMap<t2::PortraitFallback>& fallbacks, const t2::NameSet& effects,
                            Collection& collection) {
    // A fallback with no effect is not checked.
    for (const auto& [name, fallback] : fallbacks)
        if (fallback.effect && !effects.contains(*fallback.effect))
            collection.problem(fmt::format("error: fallback `{} -> {}` uses effect `{}`, which does not exist.", name,
                                           fallback.portrait, *fallback.effect));
}

}  // namespace velmora::static_world::t2_asset
