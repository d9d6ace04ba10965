/*
 * Creates objects, reads fields through the parent chain and changes own fields. Every change runs
 * in one order: the arena's write barrier, then an exclusive borrow scoped to the table edit, then
 * `account`, which reports the table's heap bytes to the arena once that borrow is released.
 * `RefMut` splits this order between `borrow_mut` and its destructor.
 */
#include "anvil/vm/object.hpp"

#include "anvil/vm/context.hpp"

namespace anvil::vm {

Object* Object::create(Context& cx) { return cx.arena().make<Object>(); }

// A prepared table may already own heap bytes, so they are reported before the object is returned.
Object* Object::with_table(Context& cx, FieldTable table, Object* parent) {
    Object* o = cx.arena().make<Object>();
    o->fields_ = std::move(table);
    o->parent_ = parent;
    o->account(cx.arena());
    return o;
}

Object::RefMut Object::borrow_mut(Context& cx) {
    cx.arena().write_barrier(this);
    return RefMut(this, cx.arena());
}

// Edits made through the exclusive borrow may change the table's size, so its bytes are reported
// when the borrow ends.
Object::RefMut::~RefMut() {
    if (o_) o_->account(*arena_);
}

std::optional<Value> Object::get_field(const String* key) const {
    const Object* current = this;
    // Each object's borrow is held only while its own table is searched; the found value is copied
    // out, so it outlives the borrow.
    do {
        SharedBorrow b(current->borrow_);
        if (const Value* v = current->fields_.find(key)) return *v;
        current = current->parent_;
    } while (current);
    return std::nullopt;
}

const Value* Object::lookup_beyond_scan(const String* key) const {
    // The own table was scanned already: only its index is left.
    if (fields_.indexed()) {
        if (const Value* v = fields_.find_indexed(key)) return v;
    }
    for (const Object* o = parent_; o; o = o->parent_) {
        // Only checked, not held: the returned pointer outlives this call.
        o->borrow_.check_readable();
        if (const Value* v = o->fields_.find(key)) return v;
    }
    return nullptr;
}

std::optional<Value> Object::get_own(const String* key) const {
    SharedBorrow b(borrow_);
    if (const Value* v = fields_.find(key)) return *v;
    return std::nullopt;
}

void Object::set_field(Context& cx, String* key, const Value& value) {
    cx.arena().write_barrier(this);
    {
        ExclusiveBorrow b(borrow_);
        if (!fields_.set(key, value)) return;
    }
    account(cx.arena());
}

std::optional<Value> Object::remove_field(Context& cx, const String* key) {
    cx.arena().write_barrier(this);
    std::optional<Value> old;
    {
        ExclusiveBorrow b(borrow_);
        old = fields_.remove(key);
    }
    account(cx.arena());
    return old;
}

void Object::clear(Context& cx) {
    cx.arena().write_barrier(this);
    {
        ExclusiveBorrow b(borrow_);
        fields_.clear();
    }
    account(cx.arena());
}

Object* Object::parent() const {
    borrow_.check_readable();
    return parent_;
}

size_t Object::size() const {
    borrow_.check_readable();
    return fields_.size();
}

void Object::trace(gc::Tracer& t) const {
    fields_.trace(t);
    t.mark(parent_);
}

void Object::account(gc::Arena& arena) { external_.update(arena, fields_.heap_bytes()); }

void Object::finalize(gc::Arena& arena) { external_.release(arena); }

}  // namespace anvil::vm
