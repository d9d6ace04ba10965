#pragma once
// The `object` module: instances made and destroyed from scripts (their Create, Destroy and
// Cleanup handlers run inline, on the calling thread, before the builtin returns), object event
// handlers fetched, inherited and replaced, and objects defined at run time from structs of
// handlers.
//
// Every builtin releases its borrow of the World before it runs script code, so the handlers it
// runs may call any builtin again.

#include <cstdint>
#include <optional>
#include <span>

#include "velmora/host/binding.hpp"
#include "velmora/runner/api/module.hpp"
#include "velmora/world/object_event.hpp"

namespace velmora::runner::api::object {

// The builtins of the module, in registration order.
std::span<const BuiltinRow> object_builtins();

// What `event_inherit` last ran on this thread and is still running: the object whose handler it
// took and the event. Running the same again while it runs is refused as endless recursion.
struct InheritRecord {
    uint64_t object = 0;
    std::optional<world::ObjectEvent> event;
};
const InheritRecord& inherit_record();

// Records one inherited handler's run; the record before it comes back however the run ends.
class InheritScope {
public:
    InheritScope(uint64_t object, world::ObjectEvent event);
    ~InheritScope();
    InheritScope(const InheritScope&) = delete;
    InheritScope& operator=(const InheritScope&) = delete;

private:
    InheritRecord saved_;
};

}  // namespace velmora::runner::api::object
