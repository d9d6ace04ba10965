#include "velmora/runner/api/t2_records.hpp"

#include "anvil/stdlib/json.hpp"
#include "anvil/vm/field_table.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/string.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api {

namespace vm = anvil::vm;

vm::Value script_record(vm::Context& cx, std::string_view name, const anvil::stdlib::JsonValue& content) {
    // No collection runs inside a builtin, so the converted content needs no root here.
    const vm::Value converted = anvil::stdlib::json_to_value(cx, content);
    vm::FieldTable table;
    table.reserve(2);
    table.set(vm::intern_string(cx, "content"), converted);
    table.set(vm::intern_string(cx, "type"), vm::intern_value(cx, name));
    return vm::Value::object(vm::Object::with_fields(cx, std::move(table)));
}

}  // namespace velmora::runner::api
