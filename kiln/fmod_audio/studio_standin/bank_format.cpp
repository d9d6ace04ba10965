/*
 * Reads the TOML text of an audio bank or strings bank into BankData. read_document rejects binary
 * RIFF banks, parses the TOML and lets the first key choose the kind and carry the format version;
 * the reader for that kind then fills buses, events and parameters, or GUID-to-path pairs. A
 * failure gains the keys and indices around it as it is passed outward, and keys that no reader
 * looks up are ignored.
 */
#include "kiln/fmod_audio/studio_standin/bank_format.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <unordered_set>

#include <fmt/format.h>

#include "kiln/fmod_audio/guid.hpp"

namespace kiln::fmod_audio::studio_standin {

namespace {

using kla::TomlError;
using kla::TomlKind;
using kla::TomlPosition;
using kla::TomlResult;
using kla::TomlValue;

constexpr std::string_view kGuidExpectation = "a GUID such as \"{0f3c5a2e-8b1d-4c6f-9a7e-2d4b6c8e0a1f}\"";

// A non-string is a type error and a string that parse_guid rejects is a value error; both are
// reported at the value's position.
TomlResult<api::Guid> read_guid(const TomlValue& v) {
    if (!v.is(TomlKind::String))
        return anvil::unexpected(TomlError::invalid_type(v.found(), kGuidExpectation, v.position()));
    if (auto guid = parse_guid(v.as_string())) return *guid;
    return anvil::unexpected(TomlError::invalid_value(v.found(), kGuidExpectation, v.position()));
}

// The value under `key` of a table, read by `read`; `where` is the table's position.
template <class T, class F>
TomlResult<std::optional<T>> optional_key(const TomlValue& table, std::string_view key, F&& read) {
    const TomlValue* v = table.find(key);
    // An absent key is a success with no value; only a present value that fails to read becomes an
    // error, tagged with the key.
    if (!v) return std::optional<T>();
    auto r = read(*v);
    if (!r) return anvil::unexpected(std::move(std::move(r).error().in_key(key)));
    return std::optional<T>(std::move(*r));
}

template <class T, class F>
TomlResult<T> required_key(const TomlValue& table, std::string_view key, F&& read) {
    auto r = optional_key<T>(table, key, read);
    if (!r) return anvil::unexpected(std::move(r).error());
    // Absence becomes a missing-field error at the table's position, since an absent key has no
    // position of its own.
    if (!*r) return anvil::unexpected(TomlError::missing_field(key, table.position()));
    return std::move(**r);
}

TomlResult<void> expect_table(const TomlValue& v, std::string_view what) {
    if (!v.is(TomlKind::Table)) return anvil::unexpected(TomlError::invalid_type(v.found(), what, v.position()));
    return {};
}

TomlResult<float> read_finite(const TomlValue& v) {
    auto r = kla::read_toml<float>(v);
    if (!r) return r;
    // Refuses NaN and infinities, so the range and default checks only ever compare finite
    // numbers.
    if (!std::isfinite(*r)) return anvil::unexpected(TomlError::invalid_value(v.found(), "a finite f32", v.position()));
    return r;
}

TomlResult<std::string> read_name(const TomlValue& v) {
    auto r = kla::read_toml<std::string>(v);
    if (!r) return r;
    // An empty text and a text with an embedded NUL both fail, with the same message.
    if (r->empty() || r->find('\0') != std::string::npos)
        return anvil::unexpected(TomlError::invalid_value(v.found(), "a name without NUL characters", v.position()));
    return r;
}

TomlResult<ParameterDef> read_parameter(const TomlValue& v) {
    if (auto t = expect_table(v, "a parameter table"); !t) return anvil::unexpected(std::move(t).error());
    ParameterDef p;
    // The keys are read in the order name, min, max, so a table that lacks several of them reports
    // the first.
    p.name = ANVIL_TRY((required_key<std::string>(v, "name", read_name)));
    p.minimum = ANVIL_TRY((required_key<float>(v, "min", read_finite)));
    p.maximum = ANVIL_TRY((required_key<float>(v, "max", read_finite)));
    // Equal bounds are allowed; min 5 with max 2 fails and names the parameter.
    if (p.minimum > p.maximum)
        return anvil::unexpected(TomlError::custom(
            fmt::format("parameter `{}`: `min` ({}) is above `max` ({})", p.name, p.minimum, p.maximum), v.position()));
    const auto def = ANVIL_TRY((optional_key<float>(v, "default", read_finite)));
    // An absent default takes the minimum: min -1 and max 1 with no default give -1.
    p.default_value = def.value_or(p.minimum);
    // An explicit default must lie within the closed range; 12 with bounds 0 to 10 fails.
    if (p.default_value < p.minimum || p.default_value > p.maximum)
        return anvil::unexpected(TomlError::custom(
            fmt::format("parameter `{}`: `default` ({}) lies outside {} to {}", p.name, p.default_value, p.minimum,
                        p.maximum),
            v.position()));
    return p;
}

// An array of parameter tables whose names differ.
TomlResult<std::vector<ParameterDef>> read_parameters(const TomlValue& v) {
    if (!v.is(TomlKind::Array))
        return anvil::unexpected(TomlError::invalid_type(v.found(), "an array of parameter tables", v.position()));
    std::vector<ParameterDef> out;
    const kla::TomlArray& elements = v.as_array();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        auto p = read_parameter(elements[i]);
        if (!p) return anvil::unexpected(std::move(std::move(p).error().in_index(i)));
        // Each new name is compared with every earlier one, ignoring case, so "Speed" after
        // "speed" is reported at the second one's index.
        for (const ParameterDef& earlier : out)
            if (same_parameter_name(earlier.name, p->name))
                return anvil::unexpected(std::move(
                    TomlError::custom(fmt::format("parameter `{}` is listed twice", p->name), elements[i].position())
                        .in_index(i)));
        out.push_back(std::move(*p));
    }
    return out;
}

TomlResult<std::int32_t> read_length(const TomlValue& v) {
    auto r = kla::read_toml<std::int32_t>(v);
    if (!r) return r;
    // Zero is allowed; only negative lengths are refused.
    if (*r < 0) return anvil::unexpected(TomlError::invalid_value(v.found(), "a length of at least 0", v.position()));
    return r;
}

TomlResult<EventDef> read_event(const TomlValue& v) {
    if (auto t = expect_table(v, "an event table"); !t) return anvil::unexpected(std::move(t).error());
    EventDef e;
    e.id = ANVIL_TRY((required_key<api::Guid>(v, "id", read_guid)));
    e.bus = ANVIL_TRY((optional_key<api::Guid>(v, "bus", read_guid)));
    const auto length = ANVIL_TRY((optional_key<std::int32_t>(v, "length_ms", read_length)));
    const auto looping = ANVIL_TRY((optional_key<bool>(v, "looping", kla::TomlRead<bool>::read)));
    e.looping = looping.value_or(false);
    // A non-looping event must state its length; a looping one may leave it out, and then gets 0.
    if (!length && !e.looping)
        return anvil::unexpected(TomlError::custom("an event needs `length_ms` or `looping = true`", v.position()));
    e.length_ms = length.value_or(0);
    // With no `parameters` key the vector stays empty; when the key is present, the names must be
    // distinct.
    if (auto params = ANVIL_TRY((optional_key<std::vector<ParameterDef>>(v, "parameters", read_parameters))))
        e.parameters = std::move(*params);
    return e;
}

// The elements of the array under `key` (absent: none), each read by `read`.
template <class T, class F>
TomlResult<std::vector<T>> read_list(const TomlValue& top, std::string_view key, std::string_view what, F&& read) {
    std::vector<T> out;
    const TomlValue* v = top.find(key);
    // A missing list is read as an empty list, not as an error.
    if (!v) return out;
    if (!v->is(TomlKind::Array))
        return anvil::unexpected(std::move(TomlError::invalid_type(v->found(), what, v->position()).in_key(key)));
    const kla::TomlArray& elements = v->as_array();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        auto r = read(elements[i]);
        // The innermost context is added first: the element's index, then the list's key.
        if (!r) return anvil::unexpected(std::move(std::move(r).error().in_index(i).in_key(key)));
        out.push_back(std::move(*r));
    }
    return out;
}

TomlResult<api::Guid> read_bus(const TomlValue& v) {
    if (auto t = expect_table(v, "a bus table"); !t) return anvil::unexpected(std::move(t).error());
    return required_key<api::Guid>(v, "id", read_guid);
}

// Adds the index and then the key, the order read_list uses, so duplicate errors locate elements
// the same way that read errors do.
TomlError listed_twice(std::string_view what, const api::Guid& id, TomlPosition at, std::string_view key,
                       std::size_t index) {
    TomlError e = TomlError::custom(fmt::format("{} {} is listed twice", what, guid_text(id)), at);
    e.in_index(index).in_key(key);
    return e;
}

// All three lists are read before any duplicate check, so a malformed event is reported even when
// a bus earlier in the document is repeated.
TomlResult<void> read_bank_contents(const TomlValue& top, BankData& out) {
    out.buses = ANVIL_TRY((read_list<api::Guid>(top, "buses", "an array of bus tables", read_bus)));
    out.events = ANVIL_TRY((read_list<EventDef>(top, "events", "an array of event tables", read_event)));
    if (const TomlValue* params = top.find("parameters")) {
        auto r = read_parameters(*params);
        if (!r) return anvil::unexpected(std::move(std::move(r).error().in_key("parameters")));
        out.parameters = std::move(*r);
    }
    // Buses and event ids share one set, so an event whose id equals a bus id is reported as a
    // GUID listed twice.
    std::unordered_set<api::Guid, GuidHash> seen;
    // read_list keeps one result per element, so bus i came from element i of the `buses` array;
    // that is why the same index finds the duplicate's position.
    for (std::size_t i = 0; i < out.buses.size(); ++i)
        if (!seen.insert(out.buses[i]).second)
            return anvil::unexpected(listed_twice("bus", out.buses[i], top.find("buses")->as_array()[i].position(),
                                                  "buses", i));
    for (std::size_t i = 0; i < out.events.size(); ++i)
        if (!seen.insert(out.events[i].id).second)
            return anvil::unexpected(listed_twice("GUID", out.events[i].id,
                                                  top.find("events")->as_array()[i].position(), "events", i));
    return {};
}

TomlResult<void> read_strings_contents(const TomlValue& top, BankData& out) {
    const TomlValue* paths = top.find("paths");
    if (!paths) return {};
    if (!paths->is(TomlKind::Table))
        return anvil::unexpected(std::move(
            TomlError::invalid_type(paths->found(), "a table of paths", paths->position()).in_key("paths")));
    std::unordered_set<api::Guid, GuidHash> seen;
    for (const kla::TomlEntry& entry : paths->as_table()) {
        // Tags an error with the entry's key and then with "paths", so every failure below names
        // both.
        auto fail = [&](TomlError e) { return anvil::unexpected(std::move(e.in_key(entry.key).in_key("paths"))); };
        // Keys are parsed before they are compared, so two spellings of one GUID (with and without
        // braces, or in different letter case) count as duplicates.
        const auto guid = parse_guid(entry.key);
        if (!guid)
            return fail(TomlError::invalid_value(fmt::format("key \"{}\"", entry.key), kGuidExpectation,
                                                 entry.key_position));
        if (!seen.insert(*guid).second)
            return fail(
                TomlError::custom(fmt::format("GUID {} is listed twice", guid_text(*guid)), entry.key_position));
        auto path = read_name(entry.value);
        if (!path) return fail(std::move(path).error());
        out.paths.emplace_back(*guid, std::move(*path));
    }
    return {};
}

TomlResult<BankData> read_document(std::string_view text) {
    // Checked on the raw bytes before any TOML parsing; substr also copes with texts shorter than
    // four bytes.
    if (text.substr(0, 4) == "RIFF")
        return anvil::unexpected(TomlError::custom(
            "this is an FMOD Studio bank; only banks in the TOML format of docs/audio_banks.md can be read",
            TomlPosition{}));
    auto doc = kla::parse_toml(text);
    if (!doc) return anvil::unexpected(std::move(doc).error());
    const kla::TomlTable& top = doc->as_table();
    const std::string expectation = fmt::format("the first key to be `{}` or `{}`", kBankMarker, kStringsMarker);
    if (top.empty())
        return anvil::unexpected(
            TomlError::custom(fmt::format("an empty document; expected {}", expectation), TomlPosition{1, 1}));
    // Only the table's first entry decides the kind; a marker key placed later does not count.
    const kla::TomlEntry& first = top.front();
    BankData out;
    if (first.key == kBankMarker) {
        out.kind = BankData::Kind::Bank;
    } else if (first.key == kStringsMarker) {
        out.kind = BankData::Kind::Strings;
    } else {
        return anvil::unexpected(TomlError::custom(
            fmt::format("found the key `{}`; expected {}", first.key, expectation), first.key_position));
    }
    // The version must be a TOML integer equal to kFormatVersion; 1.0 or "1" fails as a wrong
    // value, tagged with the marker key.
    if (!first.value.is(TomlKind::Integer) || first.value.as_integer() != kFormatVersion)
        return anvil::unexpected(std::move(
            TomlError::invalid_value(first.value.found(), fmt::format("format version {}", kFormatVersion),
                                     first.value.position())
                .in_key(first.key)));
    // The readers for each kind get the whole document, marker included; they look up only their
    // own keys, so the marker is passed over.
    if (out.kind == BankData::Kind::Bank) ANVIL_TRY(read_bank_contents(*doc, out));
    else ANVIL_TRY(read_strings_contents(*doc, out));
    return out;
}

}  // namespace

// Lengths are compared first, then each byte pair after folding A-Z to a-z by adding 32.
bool same_parameter_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Only ASCII capitals fold, so "Gain" equals "GAIN", but bytes outside ASCII must match
        // exactly.
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

kla::TomlResult<BankData> read_bank(std::string_view bytes) {
    auto r = read_document(bytes);
    if (!r) {
        TomlError e = std::move(r).error();
        // Copies the bytes into a shared string, so the error keeps its own text after the
        // caller's buffer is gone.
        e.with_source(std::make_shared<const std::string>(bytes));
        return anvil::unexpected(std::move(e));
    }
    return r;
}

}  // namespace kiln::fmod_audio::studio_standin
