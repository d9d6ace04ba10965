#pragma once
// Dialogue records as scripts receive them: a new object with the members "type" (the record's
// name) and "content" (the record's JSON content converted to script values). The contents come
// from t2/records; this is the one step that makes script values of them.

#include <string_view>

#include "anvil/stdlib/json_document.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/value.hpp"

namespace velmora::runner::api {

// `name` is one of t2's record names (`t2::kConversationStateRecord`, …); `content` the matching
// JSON content. Cannot fail.
anvil::vm::Value script_record(anvil::vm::Context& cx, std::string_view name,
                               const anvil::stdlib::JsonValue& content);

}  // namespace velmora::runner::api
