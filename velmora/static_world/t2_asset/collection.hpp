#pragma once
// What every step of gathering the dialogue content shares: the log target, the collection flag
// (content problems are logged and the gathering goes on, so one start reports them all, but the
// compiler then refuses to run), and reading a tunable file by key into a record.

#include "anvil/util/spdlog.hpp"

#include <string>
#include <string_view>

#include "anvil/stdlib/json_document.hpp"
#include "kiln/kla/kla_result.hpp"
#include "velmora/static_world/records/record_reader.hpp"
#include "velmora/fiddle/fiddle_values.hpp"

namespace velmora::static_world::t2_asset {

using anvil::stdlib::JsonValue;
using fiddle::FiddleValues;
using anvil::util::ErrorReport;
template <class T>
using LoadResult = kiln::kla::KlaResult<T>;

// "velmora::assets::t2_asset": every message of the dialogue loader, all at WARN.
spdlog::logger& t2_asset_log();

class Collection {
public:
    // A problem that makes the content unusable: logged, and the flag is cleared.
    void problem(const std::string& message);
    // A remark that leaves the flag alone.
    void warn(const std::string& message);
    bool ok() const { return ok_; }

private:
    bool ok_ = true;
};

// The document of a tunable file; a missing key is "no entry found for key `{key}`".
LoadResult<const JsonValue*> tunable_file(const FiddleValues& values, std::string_view key);

// A reader's failure as a load error naming the file: "{message} at `{path}` in `{key}`".
ErrorReport file_error(std::string_view key, const records::RecordError& error);
// A load error with a fixed text and the file it concerns: "{message} in `{key}`".
ErrorReport file_error(std::string_view key, std::string_view message);

// Reads the file `key` through `read`.
template <class Read>
auto read_tunable(const FiddleValues& values, std::string_view key, Read&& read)
    -> LoadResult<typename decltype(read(std::declval<const JsonValue&>()))::value_type> {
    auto file = tunable_file(values, key);
    if (!file) return anvil::unexpected(std::move(file).error());
    auto record = read(**file);
    if (!record) return anvil::unexpected(file_error(key, record.error()));
    return std::move(*record);
}

// The member names of an object file (optionally without "default").
LoadResult<t2::NameSet> member_names(const FiddleValues& values, std::string_view key, bool skip_default);

}  // namespace velmora::static_world::t2_asset
