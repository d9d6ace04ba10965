#pragma once
// The `local` module: texts by localization key in the player's language, the language itself,
// the pronoun choices and a check of the current table's tag macros, over `World::localizer`.

#include <cstdint>
#include <span>

#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api::local {

// Which field of a language `local_get_info` answers.
enum class LocalInfoRequest : uint8_t {
    InfusionOrder = 0,
    AutomaticLinebreaks = 1,
    PronounDisplayOrder = 2,
    DisplayName = 3,
    TextInputCharacterLimit = 4,
};

// An integer argument (booleans as 0 or 1, floats truncated) between 0 and 4.
Result<LocalInfoRequest, vm::TypeError> local_info_request_arg(ArgCursor& args);

// A language code, or none (undefined or missing: the current language).
struct LanguageCodeArg {
    vm::String* code = nullptr;
};
Result<LanguageCodeArg, vm::TypeError> language_code_arg(ArgCursor& args);

// The builtins of the module, in registration order.
std::span<const BuiltinRow> local_builtins();

}  // namespace velmora::runner::api::local

template <>
struct velmora::host::ArgReader<velmora::runner::api::local::LocalInfoRequest> {
    static auto read(ArgCursor& a) { return runner::api::local::local_info_request_arg(a); }
};

template <>
struct velmora::host::ArgReader<velmora::runner::api::local::LanguageCodeArg> {
    static auto read(ArgCursor& a) { return runner::api::local::language_code_arg(a); }
};
