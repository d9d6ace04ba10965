/*
 * Implements the `local` builtins, which bridge script values and the World's localizer. Each
 * builtin borrows the World, shared for reads and mutable for language, pronoun and wrapping
 * changes. It then queries or updates `game_data->localizer` and turns the results into interned
 * VM strings, arrays or objects. Two argument readers, reached through the header's `ArgReader`
 * specializations, turn script arguments into a `LocalInfoRequest` and an optional language code.
 */
#include "velmora/runner/api/local.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "anvil/util/fatal.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/string.hpp"
#include "velmora/localizer/validate_macros.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/game_data.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::local {

using ::velmora::localizer::Localizer;
using assets::l10n::Language;

Result<LanguageCodeArg, vm::TypeError> language_code_arg(ArgCursor& args) {
    const vm::Value v = args.next_or_undefined();
    // A missing or undefined argument gives a null code, which `local_get_info` reads as the
    // current language.
    if (v.is_undefined()) return LanguageCodeArg{nullptr};
    if (!v.is_string()) return unexpected(anvil::stdlib::type_error("string", v));
    return LanguageCodeArg{v.as_string()};
}

Result<LocalInfoRequest, vm::TypeError> local_info_request_arg(ArgCursor& args) {
    // Conversion errors from `from_value_i64` pass through unchanged.
    auto n = vm::from_value_i64(args.next_or_undefined());
    if (!n) return unexpected(std::move(n).error());
    // Only 0 to 4 pass, so the cast below always names an enumerator: 3 gives `DisplayName`, while
    // 5 or -1 fail.
    if (*n < 0 || *n > 4)
        return unexpected(vm::TypeError{"an integer in range of LocalInfoRequest", "an integer outside that range"});
    return LocalInfoRequest(*n);
}

namespace {

vm::Value string_value(vm::Context& cx, std::string_view text) { return vm::Value::string(vm::intern_string(cx, text)); }

// Each text becomes its own interned string, and the array keeps the vector's order.
vm::Value string_array(vm::Context& cx, const std::vector<std::string>& texts) {
    std::vector<vm::Value> values;
    values.reserve(texts.size());
    for (const std::string& t : texts) values.push_back(string_value(cx, t));
    return vm::Value::array(vm::Array::from_values(cx, std::move(values)));
}

vm::String* local_get(vm::Context& cx, vm::String* key) {
    // Macro'd texts are expanded here; plain ones are read in place.
    thread_local std::string scratch;
    const FreezeRef<world::World> w = borrow<world::World>(cx);
    return vm::intern_string(cx, w->game_data->localizer.get_text(key->view(), scratch));
}

vm::String* local_language(vm::Context& cx) {
    const FreezeRef<world::World> w = borrow<world::World>(cx);
    return vm::intern_string(cx, w->game_data->localizer.current_language());
}

Result<void, UnknownLangId> local_set_language(vm::Context& cx, vm::String* code) {
    FreezeMut<world::World> w = borrow_mut<world::World>(cx);
    // A code the localizer does not select fails with `UnknownLangId`.
    if (!w->game_data->localizer.select_language(code->view())) return unexpected(UnknownLangId{});
    return {};
}

vm::Value local_get_all_languages(vm::Context& cx) {
    const FreezeRef<world::World> w = borrow<world::World>(cx);
    std::vector<std::string> codes;
    for (const auto& [code, language] : w->game_data->localizer.languages().entries) codes.push_back(code);
    // Sorting makes the order independent of the language map, giving an alphabetical list such as
    // "de", "en", "fr".
    std::sort(codes.begin(), codes.end());
    return string_array(cx, codes);
}

Result<vm::Value, UnknownLangId> local_get_info(vm::Context& cx, LocalInfoRequest request, LanguageCodeArg code) {
    const FreezeRef<world::World> w = borrow<world::World>(cx);
    const Localizer& loc = w->game_data->localizer;
    const Language* record = nullptr;
    // A named language must exist, or the call fails with `UnknownLangId`.
    if (code.code) {
        record = loc.language(code.code->view());
        if (!record) return unexpected(UnknownLangId{});
    } else {
        record = loc.current_language_record_if();
        // With no code, a current language record is required, and its absence ends the process.
        if (!record) anvil::fatal("no eng translation");
    }
    switch (request) {
        case LocalInfoRequest::InfusionOrder: return vm::Value::integer(int64_t(record->infusion_order));
        case LocalInfoRequest::AutomaticLinebreaks: return vm::Value::boolean(record->automatic_linebreaks);
        case LocalInfoRequest::PronounDisplayOrder: return string_array(cx, record->pronoun_display_order);
        case LocalInfoRequest::DisplayName: return string_value(cx, record->display_name);
        case LocalInfoRequest::TextInputCharacterLimit:
            // A language with no character limit answers undefined rather than a number.
            if (!record->text_input_character_limit) return vm::Value();
            return binding_detail::to_value(cx, *record->text_input_character_limit);
    }
    // Reached only for a value outside the enumerators, which `local_info_request_arg` never
    // produces.
    return vm::Value();
}

// Builds `{ code: { pronoun key: { display, macros: [..] } } }` for every language, interning the
// two field names once outside the loops.
vm::Value local_get_pronouns(vm::Context& cx) {
    const FreezeRef<world::World> w = borrow<world::World>(cx);
    vm::Object* out = vm::Object::create(cx);
    vm::String* display = vm::intern_string(cx, "display");
    vm::String* macros = vm::intern_string(cx, "macros");
    for (const auto& [code, language] : w->game_data->localizer.languages().entries) {
        vm::Object* pronouns = vm::Object::create(cx);
        for (const auto& [key, entry] : language.pronouns.entries) {
            vm::Object* record = vm::Object::create(cx);
            record->set_field(cx, display, string_value(cx, entry.display));
            record->set_field(cx, macros, string_array(cx, entry.macros));
            pronouns->set_field(cx, vm::intern_string(cx, key), vm::Value::object(record));
        }
        out->set_field(cx, vm::intern_string(cx, code), vm::Value::object(pronouns));
    }
    return vm::Value::object(out);
}

vm::Value local_get_default_pronouns(vm::Context& cx) {
    const FreezeRef<world::World> w = borrow<world::World>(cx);
    vm::Object* out = vm::Object::create(cx);
    for (const auto& [code, language] : w->game_data->localizer.languages().entries)
        out->set_field(cx, vm::intern_string(cx, code), string_value(cx, language.default_pronoun));
    return vm::Value::object(out);
}

// Every own member, language code → pronoun key, replaces all choices; a member that is not a
// string fails the call before anything changes.
Result<void, vm::TypeError> local_set_pronouns(vm::Context& cx, vm::Value choices) {
    if (!choices.is_object()) return unexpected(anvil::stdlib::type_error("object", choices));
    localizer::TextTable table;
    std::optional<vm::TypeError> failed;
    // Once `failed` is set, later members are skipped.
    choices.as_object()->borrow().fields().for_each([&](const vm::String* name, const vm::Value& value) {
        if (failed) return;
        if (!value.is_string()) {
            failed = anvil::stdlib::type_error("string", value);
            return;
        }
        // A repeated name keeps the last value assigned.
        table.insert_or_assign(std::string(name->view()), std::string(value.as_string()->view()));
    });
    if (failed) return unexpected(std::move(*failed));
    // The World is borrowed mutably only after every member has been read, so a failed call leaves
    // the localizer untouched.
    FreezeMut<world::World> w = borrow_mut<world::World>(cx);
    w->game_data->localizer.set_pronoun_choices(std::move(table));
    return {};
}

vm::Value local_validate_macros(vm::Context& cx) {
    const FreezeRef<world::World> w = borrow<world::World>(cx);
    auto checked = localizer::validate_macros(w->game_data->localizer);
    // Undefined means the macros passed, and any failure comes back as its message string.
    if (checked) return vm::Value();
    return string_value(cx, localizer::macro_check_message(checked.error()));
}

vm::String* local_wrap(vm::Context& cx, vm::String* text) {
    FreezeMut<world::World> w = borrow_mut<world::World>(cx);
    // Wrapping needs the mutable borrow, and the script text is copied into a `std::string` for
    // `wrap_text`.
    return vm::intern_string(cx, w->game_data->localizer.wrap_text(std::string(text->view())));
}

}  // namespace
}  // namespace velmora::runner::api::local

namespace velmora::runner::api::local {
namespace {

const BuiltinRow kLocalBuiltins[] = {
    VELMORA_API_BUILTIN(local, local_get_pronouns),
    VELMORA_API_BUILTIN(local, local_get_default_pronouns),
    VELMORA_API_BUILTIN(local, local_set_language),
    VELMORA_API_BUILTIN(local, local_language),
    VELMORA_API_BUILTIN(local, local_get),
    VELMORA_API_BUILTIN(local, local_wrap),
    VELMORA_API_BUILTIN(local, local_set_pronouns),
    VELMORA_API_BUILTIN(local, local_get_all_languages),
    VELMORA_API_BUILTIN(local, local_get_info),
    VELMORA_API_BUILTIN(local, local_validate_macros),
};

}  // namespace

// The span views the static table directly, so it stays valid for the whole program.
std::span<const BuiltinRow> local_builtins() { return kLocalBuiltins; }

}  // namespace velmora::runner::api::local
