// Random text as one file of the tunable values (a TOML file of the `Fiddle` asset), then every
// record reader over the document it gives and over each of its members. Loading ends in the
// values or in an error report that names the file; a document's tables are objects whose members
// come in byte order, and the file's key finds the document again; each reader ends in a record or
// in an error whose text is its message, then " at `path`" when the failure lies below the value
// read. Nothing stops the process.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/static_world/records/npc_records.hpp"
#include "velmora/static_world/records/world_records.hpp"
#include "velmora/fiddle/fiddle_values.hpp"

namespace {

using anvil::stdlib::JsonValue;
namespace records = velmora::static_world::records;

constexpr std::string_view kFile = "fiddle/npcs/wren.toml";

template <class R>
void check(const R& result) {
    if (result) return;
    const records::RecordError& e = result.error();
    const std::string text = e.render();
    if (e.message.empty() || !text.starts_with(e.message)) std::abort();
    if (e.path.empty() != (text.size() == e.message.size())) std::abort();
}

void read_all(const JsonValue& v) {
    check(records::read_npc_file(v));
    check(records::read_cameo_file(v));
    check(records::read_npc_birthday(v));
    check(records::read_npc_tags(v));
    check(records::read_portrait_fallback_entry(v));
    check(records::read_portrait_fallbacks(v));
    check(records::read_toml_location_data(v));
    check(records::read_location_data(v));
    check(records::read_simple_time_of_day(v));
    check(records::read_item_data(v));
    check(records::read_text_markers(v));
    check(records::read_set(v));
    check(records::read_set_data(v));
    check(records::read_location_descriptions(v));
    check(records::read_locations_table(v));
    check(records::read_location_data_table(v));
    check(records::read_time_of_day_table(v));
    check(records::read_item_table(v));
    check(records::read_text(v));
    check(records::read_bool(v));
    check(records::read_unsigned(v));
    check(records::read_optional_text(&v));
    check(records::read_text_set(v));
    check(records::read_text_list(v));
    check(records::read_char_list(v));
    check(records::read_toml_value(v));
}

// Every object below `root` lists its members in strictly ascending byte order.
void check_member_order(const JsonValue& root) {
    std::vector<const JsonValue*> pending = {&root};
    while (!pending.empty()) {
        const JsonValue* v = pending.back();
        pending.pop_back();
        if (v->kind() == JsonValue::Kind::Array) {
            for (const JsonValue& element : v->as_array()) pending.push_back(&element);
        } else if (v->kind() == JsonValue::Kind::Object) {
            const auto& members = v->as_object();
            for (size_t i = 0; i < members.size(); ++i) {
                if (i > 0 && !(members[i - 1].key < members[i].key)) std::abort();
                pending.push_back(&members[i].value);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora::fiddle;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const FiddleItem items[] = {{kFile, text}};
    auto values = collect_fiddle_values("fiddle/fiddle.meta.toml", items, FiddleSource{FiddleSource::Kind::Folder, "/assets"});
    if (!values) {
        if (values.error().message().empty()) std::abort();
        if (values.error().render().find("/assets/" + std::string(kFile)) == std::string::npos) std::abort();
        return 0;
    }
    const JsonValue* document = values->document("npcs/wren");
    if (!document || values->lookup("npcs/wren") != document || values->entries().size() != 1) std::abort();
    check_member_order(*document);
    read_all(*document);
    if (document->kind() == JsonValue::Kind::Object)
        for (const auto& member : document->as_object()) read_all(member.value);
    return 0;
}
