#pragma once
// The `t2` module's conversation and world-fact builtins: scripts read, write and list world
// facts, take a snapshot of them, ask why a conversation or schedule is (not) available, request
// and play conversations line by line, and look conversations up by name, over the World's
// dialogue runtime.

#include <cstdint>
#include <optional>
#include <span>

#include "t2/facts/conversation_kind.hpp"
#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"

namespace velmora::runner::api::t2 {

// A request kind: an integer (booleans as 0 or 1, floats truncated) from 0 to 3.
struct RequestKind {
    ::t2::ConversationKind kind;
};
Result<RequestKind, vm::TypeError> request_kind_arg(ArgCursor& args);

// A request kind, or none for a missing or undefined argument.
struct OptionalRequestKind {
    std::optional<::t2::ConversationKind> kind;
};
Result<OptionalRequestKind, vm::TypeError> optional_request_kind_arg(ArgCursor& args);

// An absolute game time in seconds, or none for a missing or undefined argument.
struct OptionalGameTime {
    std::optional<uint64_t> seconds;
};
Result<OptionalGameTime, vm::TypeError> optional_game_time_arg(ArgCursor& args);

// Every builtin of the module, the schedule and clock ones (t2_schedule.hpp) included, in
// registration order.
std::span<const BuiltinRow> t2_builtins();

}  // namespace velmora::runner::api::t2

template <>
struct velmora::host::ArgReader<velmora::runner::api::t2::RequestKind> {
    static auto read(ArgCursor& a) { return runner::api::t2::request_kind_arg(a); }
};

template <>
struct velmora::host::ArgReader<velmora::runner::api::t2::OptionalRequestKind> {
    static auto read(ArgCursor& a) { return runner::api::t2::optional_request_kind_arg(a); }
};

template <>
struct velmora::host::ArgReader<velmora::runner::api::t2::OptionalGameTime> {
    static auto read(ArgCursor& a) { return runner::api::t2::optional_game_time_arg(a); }
};
