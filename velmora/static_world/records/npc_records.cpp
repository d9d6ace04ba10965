/*
 * Reads NPC files, cameo files and the portrait fallback table out of parsed value trees, and
 * renders values as debug text for the fallback error message. Each record reader first gets one
 * pointer per field from record_fields, in declaration order. It then passes each field through
 * read_field with that field's reader, so a failure gets the field name put in front of its path.
 * Reading stops at the first failing field, in field order. NPC and cameo files share read_looks
 * for their outfits, cycles and portraits.
 */
#include "velmora/static_world/records/npc_records.hpp"

#include <fmt/format.h>

#include "anvil/vm/float_text.hpp"
#include "t2/schedule/schedule.hpp"

namespace velmora::static_world::records {

using Kind = JsonValue::Kind;

namespace {

// Each cycle value is kept whole, only checked and normalised by read_toml_value: null is
// rejected, an unsigned number within the signed range becomes a signed integer, and arrays and
// tables are checked all the way down.
RecordResult<t2::NameMap<JsonValue>> read_cycles(const JsonValue& value) {
    return read_map<JsonValue>(value, read_toml_value);
}

// Each portrait entry must be an array of strings; read_text_list keeps their order and any
// duplicates.
RecordResult<t2::NameMap<std::vector<std::string>>> read_portraits(const JsonValue& value) {
    return read_map<std::vector<std::string>>(value, read_text_list);
}

// The invalid-type wording names a sequence even for a single value, because read_npc_tags also
// calls this for each array element and a non-text element must read "expected a sequence of
// NpcTag names". A text that parse_npc_tag rejects, such as "Child" with a capital, is an invalid
// value instead.
RecordResult<t2::NpcTagBits> read_tag(const JsonValue& value) {
    if (value.kind() != Kind::String) return anvil::unexpected(invalid_type(value, "a sequence of NpcTag names"));
    if (std::optional<t2::NpcTagBits> bits = t2::parse_npc_tag(value.as_string())) return *bits;
    return anvil::unexpected(invalid_value(value, "an NpcTag name"));
}

// `outfits`, `cycles` and `portraits`, shared by NPC and cameo files.
template <class Record>
RecordResult<void> read_looks(Record& out, const JsonValue* outfits, const JsonValue* cycles,
                              const JsonValue& portraits) {
    // Outfits and cycles come in as null pointers when they are absent or given as null, because
    // record_fields clears optional nulls. The optionals then stay empty.
    if (outfits) {
        auto read = read_field(*outfits, "outfits", read_text_set);
        if (!read) return anvil::unexpected(std::move(read).error());
        out.outfits = std::move(*read);
    }
    if (cycles) {
        auto read = read_field(*cycles, "cycles", read_cycles);
        if (!read) return anvil::unexpected(std::move(read).error());
        out.cycles = std::move(*read);
    }
    // Portraits is required, so the reference is always set; a null here reaches read_map and
    // fails as invalid type, expected a map, under `portraits`.
    auto read = read_field(portraits, "portraits", read_portraits);
    if (!read) return anvil::unexpected(std::move(read).error());
    out.portraits = std::move(*read);
    return {};
}

}  // namespace

// Accepts {"season":"spring","day":1} as well as ["spring",1]. The day goes through read_unsigned,
// so -1 is an invalid value and 1.5 an invalid type; the caller's read_field then makes the path
// `birthday.day`.
RecordResult<NpcBirthday> read_npc_birthday(const JsonValue& value) {
    static constexpr std::array<FieldSpec, 2> kFields{{{"season", true}, {"day", true}}};
    auto fields = record_fields(value, "NpcBirthday", kFields);
    if (!fields) return anvil::unexpected(std::move(fields).error());
    NpcBirthday out;
    auto season = read_field(*(*fields)[0], "season", read_text);
    if (!season) return anvil::unexpected(std::move(season).error());
    out.season = std::move(*season);
    auto day = read_field(*(*fields)[1], "day", read_unsigned);
    if (!day) return anvil::unexpected(std::move(day).error());
    out.day = *day;
    return out;
}

// A lone text counts as a one-element list. Bits are OR-ed, so a repeated tag changes nothing and
// an empty array gives 0. A failing element gets its index, for example `tags.0`.
RecordResult<t2::NpcTagBits> read_npc_tags(const JsonValue& value) {
    if (value.kind() == Kind::String) return read_tag(value);
    if (value.kind() != Kind::Array) return anvil::unexpected(invalid_type(value, "a sequence of NpcTag names"));
    t2::NpcTagBits bits = 0;
    for (size_t i = 0; i < value.as_array().size(); ++i) {
        auto tag = read_tag(value.as_array()[i]);
        if (!tag) return anvil::unexpected(std::move(tag).error().in(std::to_string(i)));
        bits |= *tag;
    }
    return bits;
}

// The f[0]..f[5] indices below follow kFields, which is also the position order of the array form:
// name, birthday, outfits, cycles, portraits, tags.
RecordResult<NpcFile> read_npc_file(const JsonValue& value) {
    static constexpr std::array<FieldSpec, 6> kFields{{
        {"name", true},
        {"birthday", true},
        {"outfits", false},
        {"cycles", false},
        {"portraits", true},
        {"tags", true},
    }};
    // Missing required fields are reported in kFields order, so when both name and portraits are
    // missing the error is "missing field `name`".
    auto fields = record_fields(value, "NpcFile", kFields);
    if (!fields) return anvil::unexpected(std::move(fields).error());
    const auto& f = *fields;
    NpcFile out;
    auto name = read_field(*f[0], "name", read_text);
    if (!name) return anvil::unexpected(std::move(name).error());
    out.name = std::move(*name);
    auto birthday = read_field(*f[1], "birthday", read_npc_birthday);
    if (!birthday) return anvil::unexpected(std::move(birthday).error());
    out.birthday = std::move(*birthday);
    // read_looks already places each error under its field name, so its error is passed on
    // unchanged.
    if (auto looks = read_looks(out, f[2], f[3], *f[4]); !looks) return anvil::unexpected(std::move(looks).error());
    auto tags = read_field(*f[5], "tags", read_npc_tags);
    if (!tags) return anvil::unexpected(std::move(tags).error());
    out.tags = *tags;
    return out;
}

// The same looks fields without name, birthday or tags; the array form is [outfits, cycles,
// portraits].
RecordResult<CameoFile> read_cameo_file(const JsonValue& value) {
    static constexpr std::array<FieldSpec, 3> kFields{{{"outfits", false}, {"cycles", false}, {"portraits", true}}};
    auto fields = record_fields(value, "CameoFile", kFields);
    if (!fields) return anvil::unexpected(std::move(fields).error());
    CameoFile out;
    if (auto looks = read_looks(out, (*fields)[0], (*fields)[1], *(*fields)[2]); !looks)
        return anvil::unexpected(std::move(looks).error());
    return out;
}

// Both integer kinds print as Integer(n). Arrays and tables recurse in stored order, e.g. [true,
// 1.5] becomes Array([Boolean(true), Float(1.5)]).
std::string toml_debug_text(const JsonValue& value) {
    switch (value.kind()) {
        case Kind::Null: return "Null";
        case Kind::Boolean: return value.as_boolean() ? "Boolean(true)" : "Boolean(false)";
        case Kind::Unsigned: return fmt::format("Integer({})", value.as_unsigned());
        case Kind::Signed: return fmt::format("Integer({})", value.as_signed());
        case Kind::Float: return fmt::format("Float({})", anvil::vm::float_display(value.as_float()));
        case Kind::String: return fmt::format("String(\"{}\")", value.as_string());
        case Kind::Array: {
            std::string out = "Array([";
            for (size_t i = 0; i < value.as_array().size(); ++i) {
                if (i) out += ", ";
                out += toml_debug_text(value.as_array()[i]);
            }
            return out + "])";
        }
        case Kind::Object: {
            std::string out = "Table({";
            for (size_t i = 0; i < value.as_object().size(); ++i) {
                if (i) out += ", ";
                out += fmt::format("\"{}\": {}", value.as_object()[i].key, toml_debug_text(value.as_object()[i].value));
            }
            return out + "})";
        }
    }
    // Reached only when kind() is none of the enumerators handled above.
    return "Value";
}

// A text is taken as the portrait with no effect. A table needs a text `portrait` and may have a
// text `effect`; other keys are ignored. These errors have an empty path, and read_map adds the
// entry's key.
RecordResult<t2::PortraitFallback> read_portrait_fallback_entry(const JsonValue& value) {
    if (value.kind() == Kind::String) return t2::PortraitFallback{value.as_string(), std::nullopt};
    if (value.kind() != Kind::Object)
        return anvil::unexpected(
            RecordError{fmt::format("unexpected {} in a portrait fallback file", toml_debug_text(value)), {}});
    const JsonValue* portrait = value.find("portrait");
    if (!portrait) return anvil::unexpected(RecordError{"portrait fallback has no `portrait`", {}});
    if (portrait->kind() != Kind::String)
        return anvil::unexpected(RecordError{"portrait fallback's `portrait` is not a text", {}});
    t2::PortraitFallback out{portrait->as_string(), std::nullopt};
    if (const JsonValue* effect = value.find("effect")) {
        if (effect->kind() != Kind::String)
            return anvil::unexpected(RecordError{"portrait fallback's `effect` is not a text", {}});
        out.effect = effect->as_string();
    }
    return out;
}

RecordResult<t2::NameMap<t2::PortraitFallback>> read_portrait_fallbacks(const JsonValue& value) {
    // The file is a map of TOML values first; the conversion sees only values that read as such.
    return read_map<t2::PortraitFallback>(value, [](const JsonValue& entry) -> RecordResult<t2::PortraitFallback> {
        // Because this check runs first, a null entry fails as "expected any valid TOML value" and
        // an oversized unsigned number fails as too large, before any fallback wording. Integers
        // also reach the debug text as signed.
        auto toml = read_toml_value(entry);
        if (!toml) return anvil::unexpected(std::move(toml).error());
        return read_portrait_fallback_entry(*toml);
    });
}

}  // namespace velmora::static_world::records
