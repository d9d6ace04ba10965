#include "velmora/runner/api/tattletale.hpp"

#include <string>
#include <string_view>

#include "anvil/stdlib/json.hpp"
#include "anvil/vm/string.hpp"
#include "velmora/app/crash_client.hpp"
#include "velmora/app/crash_report.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/runner/api/terminal_escapes.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/callback_state.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api::tattletale {

using anvil::stdlib::JsonValue;

app::CrashLevel breadcrumb_level(int64_t level) {
    switch (level) {
        case 0: return app::CrashLevel::Debug;
        case 1: return app::CrashLevel::Info;
        case 2: return app::CrashLevel::Warning;
        case 4: return app::CrashLevel::Debug;
        default: return app::CrashLevel::Error;
    }
}

namespace {

void tattletale_breadcrumb(int64_t level, vm::String* message) {
    app::CrashClient* client = app::crash_client();
    if (!client || !client->has_transport()) return;
    const std::string_view text = message->view();
    if (!has_terminal_escapes(text)) {
        client->add_breadcrumb(breadcrumb_level(level), "vm_log", text);
        return;
    }
    thread_local std::string stripped;
    stripped.clear();
    strip_terminal_escapes(text, stripped);
    client->add_breadcrumb(breadcrumb_level(level), "vm_log", stripped);
}

// What the scripts' exception-state callable gives, as a report context: no members when there is
// no callable, it fails, or its first result has no JSON form.
JsonValue exception_state_context(BuiltinCall& call) {
    vm::Context& cx = call.cx();
    // A copy shares the slot's root, so the callable stays alive even if it replaces itself; the
    // borrow ends before any script code runs.
    const world::CallableSlot callable = borrow<world::CallbackState>(cx)->exception_state;
    if (callable.empty()) return JsonValue::object({});
    auto result = call.execution().call_for_value(cx, callable.value(), {});
    if (!result) return JsonValue::object({});
    auto json = anvil::stdlib::value_to_json(cx, *result);
    if (!json) return JsonValue::object({});
    return app::context_from_exception_state(std::move(*json));
}

void tattletale_report_error_without_panic(BuiltinCall& call, vm::String* title, vm::String* details) {
    // Copied first: the callable may run any script code.
    const std::string title_text(title->view());
    const std::string details_text(details->view());
    JsonValue context = exception_state_context(call);
    app::report_nonfatal_error(title_text, details_text, std::move(context));
}

constexpr BuiltinRow kTattletaleBuiltins[] = {
    VELMORA_API_BUILTIN(tattletale, tattletale_breadcrumb),
    VELMORA_API_BUILTIN(tattletale, tattletale_report_error_without_panic),
};

}  // namespace

std::span<const BuiltinRow> tattletale_builtins() { return kTattletaleBuiltins; }

}  // namespace velmora::runner::api::tattletale
