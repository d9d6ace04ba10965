/*
 * Connects scripts to the world's dialogue runtime through the `t2` builtins: world facts and
 * their expiry, fact and resource names, diagnostic reports, conversation choice, search and
 * playback, and portrait fallbacks. Each builtin borrows the World, shared for reads and mutable
 * for changes, and reaches the runtime through `runtime_of`. The argument readers check request
 * kinds and optional game times before a builtin runs. Runtime failures become `MessageError`
 * text, or `ConversationPlaybackErr` through `playback_error` for playback. Text returned to
 * scripts is interned in the context, and structured results go through `script_record` or
 * `json_to_value`.
 */
#include "velmora/runner/api/t2.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/stdlib/json.hpp"
#include "anvil/stdlib/random.hpp"
#include "anvil/util/fatal.hpp"
#include "anvil/util/named_logger.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/conversion.hpp"
#include "anvil/vm/string.hpp"
#include "t2/program/lookups.hpp"
#include "t2/facts/database.hpp"
#include "t2/database/expirator.hpp"
#include "t2/records/records.hpp"
#include "t2/runtime/conversation.hpp"
#include "t2/runtime/conversation_queries.hpp"
#include "t2/runtime/t2_runtime.hpp"
#include "velmora/host/conversion.hpp"
#include "velmora/runner/api/errors.hpp"
#include "velmora/runner/api/t2_records.hpp"
#include "velmora/runner/api/t2_schedule.hpp"
#include "velmora/host/loans.hpp"
#include "velmora/world/game_data.hpp"
#include "velmora/world/world.hpp"
#include "velmora/runner/api/builtin_tables.hpp"

namespace velmora::runner::api {

// What the playback builtins raise: no conversation, a prompt selection that does not fit, or
// misuse named by its message.
VELMORA_COMPOSITE_ERROR(ConversationPlaybackErr,
                        Wraps<"NotSetUp", ConversationNotSetUp>,
                        Wraps<"Prompt", PromptSelectErr>,
                        Wraps<"Misuse", MessageError>);

}  // namespace velmora::runner::api

namespace velmora::runner::api::t2 {

using ::t2::ConversationKind;
using ::t2::PlaybackError;
using ::t2::T2Runtime;

namespace {

// The range is checked before the cast: 0 to 3 become a `ConversationKind`, while -1 or 4 fail
// with a type error. A non-integer fails earlier, in `from_value_i64`.
Result<RequestKind, vm::TypeError> request_kind_of(const vm::Value& v) {
    auto n = vm::from_value_i64(v);
    if (!n) return unexpected(std::move(n).error());
    if (*n < 0 || *n > 3) return unexpected(vm::TypeError{"unexpected conversation request kind", "some other integer"});
    return RequestKind{ConversationKind(*n)};
}

}  // namespace

// A required kind: undefined is not treated specially here and goes to the integer conversion.
Result<RequestKind, vm::TypeError> request_kind_arg(ArgCursor& args) { return request_kind_of(args.next_or_undefined()); }

// Undefined leaves the kind empty; any other value must be a valid kind.
Result<OptionalRequestKind, vm::TypeError> optional_request_kind_arg(ArgCursor& args) {
    const vm::Value v = args.next_or_undefined();
    if (v.is_undefined()) return OptionalRequestKind{};
    auto kind = request_kind_of(v);
    if (!kind) return unexpected(std::move(kind).error());
    return OptionalRequestKind{kind->kind};
}

// Undefined means no expiry time; any other value must convert to an unsigned 64-bit count of
// seconds.
Result<OptionalGameTime, vm::TypeError> optional_game_time_arg(ArgCursor& args) {
    const vm::Value v = args.next_or_undefined();
    if (v.is_undefined()) return OptionalGameTime{};
    auto seconds = vm::from_value_u64(v);
    if (!seconds) return unexpected(std::move(seconds).error());
    return OptionalGameTime{*seconds};
}

namespace {

spdlog::logger& t2_log() { return anvil::named_logger("velmora::runner::api::t2"); }

// Ends the process instead of returning an error, so no builtin ever reports a missing runtime to
// scripts.
T2Runtime& runtime_of(const world::World& w) {
    // Start-up builds the dialogue runtime before any script runs.
    if (!w.game_data->t2_runtime) anvil::fatal("the World has no dialogue runtime");
    return *w.game_data->t2_runtime;
}

vm::String* intern(vm::Context& cx, std::string_view text) { return vm::intern_string(cx, text); }

// Interns each text and builds the script array in the same order.
vm::Value string_array(vm::Context& cx, const std::vector<std::string_view>& texts) {
    std::vector<vm::Value> values;
    values.reserve(texts.size());
    for (std::string_view t : texts) values.push_back(vm::Value::string(intern(cx, t)));
    return vm::Value::array(vm::Array::from_values(cx, std::move(values)));
}

// Three codes keep their own variants, and the index code carries the bad index and the list
// length. Every other code is passed on as its message.
ConversationPlaybackErr playback_error(PlaybackError e) {
    switch (e.code) {
        case PlaybackError::Code::NotSetUp: return ConversationPlaybackErr(ConversationNotSetUp{});
        case PlaybackError::Code::PromptNotNeeded:
            return ConversationPlaybackErr(PromptSelectErr(tag<"NoPromptSelectionNeeded">));
        case PlaybackError::Code::PromptIndex:
            return ConversationPlaybackErr(PromptSelectErr(tag<"OutOfRange">, e.index, e.length));
        default: return ConversationPlaybackErr(MessageError{e.message()});
    }
}

// ---- World facts and queries ---------------------------------------------------------------

vm::Value t2_read_world_fact(vm::Context& cx, vm::String* name) {
    // Read as a string, then as a 32-bit float widened to double, then as a 64-bit integer. An
    // unknown name, or any other kind of fact, gives undefined.
    const FreezeRef<world::World> w = borrow<world::World>(cx);
    const ::t2::WorldFact* fact = runtime_of(*w).database.get(name->view());
    if (!fact) return vm::Value();
    if (const std::string* text = fact->if_string()) return vm::Value::string(intern(cx, *text));
    if (const float* number = fact->if_f32()) return vm::Value::number(double(*number));
    if (const int64_t* number = fact->if_i64()) return vm::Value::integer(*number);
    return vm::Value();
}

void t2_write_world_fact(vm::Context& cx, vm::String* name, ::t2::WorldFact fact, OptionalGameTime expires_at) {
    FreezeMut<world::World> w = borrow_mut<world::World>(cx);
    T2Runtime& rt = runtime_of(*w);
    // Computed before `fact` is moved into the database. A missing or zero time, or a write of
    // undefined, stores the fact without queuing an expiry.
    const bool expires = expires_at.seconds && *expires_at.seconds != 0 && !fact.is_undefined();
    rt.database.insert(name->view(), std::move(fact));
    // The expiry is a write-back that sets the same name to undefined, queued under the given
    // seconds.
    if (expires)
        ::t2::expirator_insert(rt.expirator, *expires_at.seconds,
                               ::t2::ExpirationWriteBack{std::string(name->view()), ::t2::WorldFact::undefined(),
                                                         ::t2::WriteOperator::Set});
}

vm::Value t2_world_fact_names(vm::Context& cx) {
    const FreezeRef<world::World> w = borrow<world::World>(cx);
    return string_array(cx, ::t2::fact_names(runtime_of(*w).database));
}

vm::Value t2_read_world(vm::Context& cx) {
    const FreezeRef<world::World> w = borrow<world::World>(cx);
    // The whole database is serialised to JSON and shaped as the world record for scripts.
    return script_record(cx, ::t2::kWorldRecord, ::t2::database_json(runtime_of(*w).database));
}

// Takes the World mutably and returns the runtime's report text for the npc and name as an
// interned string.
vm::String* t2_why(vm::Context& cx, vm::String* npc, vm::String* name, bool is_conversation) {
    FreezeMut<world::World> w = borrow_mut<world::World>(cx);
    return intern(cx, ::t2::why_report(runtime_of(*w), npc->view(), name->view(), is_conversation));
}

vm::Value t2_names(vm::Context& cx, bool conversations) {
    const FreezeRef<world::World> w = borrow<world::World>(cx);
    // The flag is passed to `resource_names` to choose which loaded names are listed.
    return string_array(cx, ::t2::resource_names(runtime_of(*w).loaded, conversations));
}

// ---- Conversations ---------------------------------------------------------------------------

Result<vm::String*, MessageError> t2_request_conversation(vm::Context& cx, vm::String* npc, RequestKind kind) {
    FreezeMut<world::World> w = borrow_mut<world::World>(cx);
    // The choice draws from the same random generator that the context's stdlib uses.
    auto chosen =
        ::t2::request_conversation(runtime_of(*w), npc->view(), kind.kind, anvil::stdlib::stdlib_rng(cx));
    if (!chosen) return unexpected(MessageError{chosen.error().message()});
    return intern(cx, *chosen);
}

Result<void, MessageError> t2_list_conversations(vm::Context& cx, vm::String* npc, bool passing_only) {
    FreezeMut<world::World> w = borrow_mut<world::World>(cx);
    auto lines = ::t2::list_conversations(runtime_of(*w), npc->view(), passing_only);
    // Every failure is reported as an unknown npc, whatever the runtime's reason.
    if (!lines) return unexpected(MessageError{"unexpected npc_id given"});
    // Each line is logged at info level, and the script gets nothing back.
    for (const std::string& line : *lines) t2_log().info("{}", line);
    return {};
}

Result<vm::Value, DuplicateConversation> t2_exact_gameplay_conversation(vm::Context& cx, vm::String* name) {
    const FreezeRef<world::World> w = borrow<world::World>(cx);
    // Three outcomes: a lookup error becomes `DuplicateConversation`, an empty result becomes
    // undefined, and a found name is returned interned.
    auto found = ::t2::exact_gameplay_conversation(runtime_of(*w).loaded, name->view());
    if (!found) return unexpected(DuplicateConversation{});
    if (!*found) return vm::Value();
    return vm::Value::string(intern(cx, **found));
}

Result<void, MessageError> t2_conversation_start(vm::Context& cx, vm::String* npc, vm::String* name) {
    FreezeMut<world::World> w = borrow_mut<world::World>(cx);
    auto started = ::t2::start_conversation(runtime_of(*w), npc->view(), name->view());
    if (!started) return unexpected(MessageError{started.error().message()});
    // A returned name means an earlier conversation was still running. It is logged as an error,
    // but the start still succeeds.
    if (*started)
        t2_log().error("Conversation `{}` was already going on! We probably dropped some data on the ground...",
                       **started);
    return {};
}

Result<vm::Value, ConversationPlaybackErr> t2_conversation_execute(vm::Context& cx, uint64_t time) {
    FreezeMut<world::World> w = borrow_mut<world::World>(cx);
    // The state record is built from the played line's id and the line itself.
    auto played = ::t2::execute_conversation(runtime_of(*w), time);
    if (!played) return unexpected(playback_error(std::move(played).error()));
    return script_record(cx, ::t2::kConversationStateRecord,
                         ::t2::conversation_state_json(played->line_id, *played->line));
}

Result<bool, ConversationPlaybackErr> t2_conversation_select_prompt(vm::Context& cx, Usize index) {
    FreezeMut<world::World> w = borrow_mut<world::World>(cx);
    auto finished = ::t2::select_prompt(runtime_of(*w), index.value);
    // A prompt index past the list comes back as a `Prompt` error that carries the index and the
    // length.
    if (!finished) return unexpected(playback_error(std::move(finished).error()));
    return *finished;
}

Result<vm::Value, ConversationPlaybackErr> t2_conversation_end(vm::Context& cx, uint64_t time) {
    FreezeMut<world::World> w = borrow_mut<world::World>(cx);
    auto actions = ::t2::end_conversation(runtime_of(*w), time);
    if (!actions) return unexpected(playback_error(std::move(actions).error()));
    // The actions are turned into JSON, then into a script value.
    return anvil::stdlib::json_to_value(cx, ::t2::actions_json(*actions));
}

bool t2_conversation_is_group(vm::Context& cx, vm::String* name) {
    const FreezeRef<world::World> w = borrow<world::World>(cx);
    const ::t2::Conversation* conversation = runtime_of(*w).loaded.conversation(name->view());
    // An unknown name answers false rather than failing.
    return conversation && conversation->is_group;
}

Result<int64_t, UnknownConversationName> t2_conversation_requirement_count(vm::Context& cx, vm::String* name) {
    FreezeMut<world::World> w = borrow_mut<world::World>(cx);
    const ::t2::Conversation* conversation = runtime_of(*w).loaded.conversation(name->view());
    // Unlike `t2_conversation_is_group`, this treats an unknown name as an error.
    if (!conversation) return unexpected(UnknownConversationName{});
    return int64_t(conversation->requirements.size());
}

bool t2_npc_is_speaker_in_conversation(vm::Context& cx, vm::String* name, vm::String* npc) {
    const FreezeRef<world::World> w = borrow<world::World>(cx);
    const ::t2::Conversation* conversation = runtime_of(*w).loaded.conversation(name->view());
    if (!conversation) return false;
    // Exact string comparison over the speakers; an unknown conversation also answers false.
    for (const std::string& speaker : conversation->speakers)
        if (speaker == npc->view()) return true;
    return false;
}

Result<vm::String*, MessageError> t2_fuzzy_search(vm::Context& cx, vm::String* npc, vm::String* query,
                                                  OptionalRequestKind kind) {
    const FreezeRef<world::World> w = borrow<world::World>(cx);
    auto found = ::t2::fuzzy_search(runtime_of(*w).loaded, npc->view(), query->view(), kind.kind);
    // Any failure, whatever its cause, becomes one fixed message.
    if (!found) return unexpected(MessageError{"couldn't find conversation with fuzzy search"});
    return intern(cx, *found);
}

Result<vm::Value, PortraitDidNotExist> t2_fallback_portrait(vm::Context& cx, vm::String* portrait) {
    const FreezeRef<world::World> w = borrow<world::World>(cx);
    // The lookup result is dereferenced twice below to reach the entry; no result at all is
    // `PortraitDidNotExist`.
    auto entry = ::t2::lookup_portrait_fallback(runtime_of(*w).program.portrait_fallbacks, portrait->view());
    if (!entry) return unexpected(PortraitDidNotExist{});
    return script_record(cx, ::t2::kPortraitFallbackRecord, ::t2::portrait_fallback_json(**entry));
}

// The whole module in its registration order, the schedule and clock builtins among the rest.
const BuiltinRow kT2Builtins[] = {
    VELMORA_API_BUILTIN(t2, t2_begin_game),
    VELMORA_API_BUILTIN(t2, t2_update),
    VELMORA_API_BUILTIN(t2, t2_exact_gameplay_conversation),
    VELMORA_API_BUILTIN(t2, t2_fuzzy_search),
    VELMORA_API_BUILTIN(t2, t2_names),
    VELMORA_API_BUILTIN(t2, t2_world_fact_names),
    VELMORA_API_BUILTIN(t2, t2_write_world_fact),
    VELMORA_API_BUILTIN(t2, t2_read_world_fact),
    VELMORA_API_BUILTIN(t2, t2_schedule_end),
    VELMORA_API_BUILTIN(t2, t2_request_schedule),
    VELMORA_API_BUILTIN(t2, t2_schedule_start),
    VELMORA_API_BUILTIN(t2, t2_schedule_will_execute),
    VELMORA_API_BUILTIN(t2, t2_schedule_execute),
    VELMORA_API_BUILTIN(t2, t2_schedule_current_action_has_arrived),
    VELMORA_API_BUILTIN(t2, t2_tp_to_zone),
    VELMORA_API_BUILTIN(t2, t2_request_conversation),
    VELMORA_API_BUILTIN(t2, t2_conversation_is_group),
    VELMORA_API_BUILTIN(t2, t2_npc_is_speaker_in_conversation),
    VELMORA_API_BUILTIN(t2, t2_conversation_start),
    VELMORA_API_BUILTIN(t2, t2_conversation_select_prompt),
    VELMORA_API_BUILTIN(t2, t2_conversation_execute),
    VELMORA_API_BUILTIN(t2, t2_conversation_requirement_count),
    VELMORA_API_BUILTIN(t2, t2_conversation_end),
    VELMORA_API_BUILTIN(t2, t2_schedule_name),
    VELMORA_API_BUILTIN(t2, t2_schedule_reload),
    VELMORA_API_BUILTIN(t2, t2_schedule_current_action),
    VELMORA_API_BUILTIN(t2, t2_schedule_current_destination),
    VELMORA_API_BUILTIN(t2, t2_schedule_execute_any),
    VELMORA_API_BUILTIN(t2, t2_schedule_arrived_at_destination),
    VELMORA_API_BUILTIN(t2, t2_schedule_serialize_expirator),
    VELMORA_API_BUILTIN(t2, t2_schedule_deserialize_expirator),
    VELMORA_API_BUILTIN(t2, t2_why),
    VELMORA_API_BUILTIN(t2, t2_list_conversations),
    VELMORA_API_BUILTIN(t2, t2_read_world),
    VELMORA_API_BUILTIN(t2, t2_fallback_portrait),
};

}  // namespace

// Exposes the table above as a span, in registration order.
std::span<const BuiltinRow> t2_builtins() { return kT2Builtins; }

}  // namespace velmora::runner::api::t2
