/*
 * Builds closures. create resolves each heap-variable descriptor of a prototype that has no
 * enclosing function into a fresh list, and from_parts allocates the closure. The constructor
 * caches call-entry data from the prototype's decoded code. rebind shares the prototype and the
 * list, so rebound copies see the same cells.
 */
#include "anvil/vm/closure.hpp"

#include "anvil/vm/context.hpp"

namespace anvil::vm {

Result<Closure*, MissingUpValue> Closure::create(Context& cx, Prototype* proto, const Value& this_value) {
    std::vector<HeapVar> vars;
    vars.reserve(proto->heap_vars().size());
    for (const HeapVarDescriptor& d : proto->heap_vars()) {
        switch (d.kind) {
            case HeapVarKind::Owned: vars.push_back({nullptr, d.index}); break;
            // at throws std::out_of_range when a descriptor indexes past the prototype's statics.
            case HeapVarKind::Static: vars.push_back({proto->static_vars().at(d.index), 0}); break;
            // An up-value needs an enclosing frame's cell; returning here leaves the partly built
            // vector to be destroyed before any list is allocated.
            case HeapVarKind::UpValue: return unexpected(MissingUpValue{});
        }
    }
    HeapVarList* list = cx.arena().make<HeapVarList>(std::move(vars));
    return from_parts(cx, proto, list, this_value);
}

// var_data_ stays null when no list is given; the other cached fields are copied so a call need
// not load them through the prototype.
Closure::Closure(const Value& this_value, Prototype* proto, HeapVarList* vars)
    : this_(this_value),
      proto_(proto),
      vars_(vars),
      var_data_(vars ? vars->vars.data() : nullptr),
      entry_(proto->decoded().steps()),
      argument_prefix_(proto->decoded().argument_prefix()),
      arguments_in_place_(proto->decoded().arguments_in_place()),
      owned_heap_count_(proto->owned_heap_count()) {}

Closure* Closure::from_parts(Context& cx, Prototype* proto, HeapVarList* vars, const Value& this_value) {
    return cx.arena().make<Closure>(this_value, proto, vars);
}

Closure* Closure::rebind(Context& cx, const Value& this_value) const { return from_parts(cx, proto_, vars_, this_value); }

// The cached pointers are not marked: they refer into the prototype and the list marked here.
void Closure::trace(gc::Tracer& t) const {
    this_.trace(t);
    t.mark(proto_);
    t.mark(vars_);
}

}  // namespace anvil::vm
