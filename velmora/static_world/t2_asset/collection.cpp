/*
 * Helpers for loading the dialogue asset from tunable values. `problem` logs a warning and clears
 * `ok_`, while `warn` only logs. File errors add "in `key`" to the message. `member_names` returns
 * the member keys of an object document, optionally leaving out "default". A missing key or a
 * non-object document is returned as an error report.
 */
#include "velmora/static_world/t2_asset/collection.hpp"

#include <fmt/format.h>

#include "anvil/util/named_logger.hpp"

namespace velmora::static_world::t2_asset {

spdlog::logger& t2_asset_log() { return anvil::named_logger("velmora::assets::t2_asset"); }

void Collection::problem(const std::string& message) {
    t2_asset_log().warn("{}", message);
    ok_ = false;
}

void Collection::warn(const std::string& message) { t2_asset_log().warn("{}", message); }

LoadResult<const JsonValue*> tunable_file(const FiddleValues& values, std::string_view key) {
    if (const JsonValue* document = values.document(key)) return document;
    return anvil::unexpected(ErrorReport(fmt::format("no entry found for key `{}`", key)));
}

ErrorReport file_error(std::string_view key, const records::RecordError& error) {
    return ErrorReport(fmt::format("{} in `{}`", error.render(), key));
}

ErrorReport file_error(std::string_view key, std::string_view message) {
    return ErrorReport(fmt::format("{} in `{}`", message, key));
}

LoadResult<t2::NameSet> member_names(const FiddleValues& values, std::string_view key, bool skip_default) {
    auto file = tunable_file(values, key);
    if (!file) return anvil::unexpected(std::move(file).error());
    const JsonValue& document = **file;
    if (document.kind() != JsonValue::Kind::Object)
        return anvil::unexpected(file_error(key, records::invalid_type(document, "a map")));
    t2::NameSet names;
    for (const anvil::stdlib::JsonMember& member : document.as_object())
        if (!skip_default || member.key != "default") names.insert(member.key);
    return names;
}

}  // namespace velmora::static_world::t2_asset
