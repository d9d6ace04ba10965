#pragma once
// The script struct: an insertion-ordered field table keyed by interned strings and an optional
// parent object whose fields it inherits for reading. Parent chains never form a cycle (checked
// where a parent is set, `set_super`). The global scope is itself an `Object`.

#include <cstddef>
#include <optional>

#include "anvil/gc/arena.hpp"
#include "anvil/util/borrow_flag.hpp"
#include "anvil/vm/external_bytes.hpp"
#include "anvil/vm/field_table.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {

class Context;

class Object final : public gc::Cell {
public:
    // A shared borrow of the object's own fields and parent, released when dropped.
    class Ref {
    public:
        const FieldTable& fields() const { return o_->fields_; }
        Object* parent() const { return o_->parent_; }

    private:
        friend class Object;
        explicit Ref(const Object* o) : o_(o), borrow_(o->borrow_) {}
        const Object* o_;
        SharedBorrow borrow_;
    };

    // An exclusive borrow, taken after the write barrier; stores through it need no more barriers.
    class RefMut {
    public:
        FieldTable& fields() const { return o_->fields_; }
        Object* parent() const { return o_->parent_; }
        void set_parent(Object* parent) const { o_->parent_ = parent; }
        ~RefMut();
        RefMut(RefMut&&) = default;

    private:
        friend class Object;
        RefMut(Object* o, gc::Arena& arena) : o_(o), arena_(&arena), borrow_(o->borrow_) {}
        Object* o_;
        gc::Arena* arena_;
        ExclusiveBorrow borrow_;
    };

    // A new empty object with no parent.
    static Object* create(Context& cx);
    // A new object from a prepared field table and an optional parent.
    static Object* with_table(Context& cx, FieldTable table, Object* parent = nullptr);
    static Object* with_fields(Context& cx, FieldTable table) { return with_table(cx, std::move(table)); }

    Ref borrow() const { return Ref(this); }
    RefMut borrow_mut(Context& cx);

    // The value of `key` in this object or the nearest ancestor that has it.
    std::optional<Value> get_field(const String* key) const;
    // The value of `key` in this object's own table only.
    std::optional<Value> get_own(const String* key) const;
    // The dispatch loop's forms, valid until the object next changes: the value of `key` here or in
    // the nearest ancestor, and the replacement of an own field that exists (after the write
    // barrier; false when `key` is no own field).
    const Value* lookup(const String* key) const {
        borrow_.check_readable();
        if (const Value* v = fields_.scan(key)) return v;
        const Object* p = parent_;
        if (!p || fields_.indexed()) return lookup_beyond_scan(key);
        // Methods mostly live one level up: the parent's scan stays inline too.
        p->borrow_.check_readable();
        if (const Value* v = p->fields_.scan(key)) return v;
        return p->lookup_beyond_scan(key);
    }
    bool replace_own(gc::Arena& arena, const String* key, const Value& value) {
        Value* v = fields_.find(key);
        if (!v) return false;
        if (!borrow_.is_free()) fatal("already borrowed: BorrowMutError");
        arena.write_barrier(this);
        copy_value(*v, value);
        return true;
    }
    // Inserts or replaces `key` in the object's own table; a parent's field is shadowed, never written.
    void set_field(Context& cx, String* key, const Value& value);
    void set(Context& cx, String* key, const Value& value) { set_field(cx, key, value); }
    std::optional<Value> remove_field(Context& cx, const String* key);
    // Removes every own field.
    void clear(Context& cx);
    Object* parent() const;
    size_t size() const;

    void trace(gc::Tracer& t) const override;
    void finalize(gc::Arena& arena) override;

private:
    Object() = default;
    // `lookup` past the scan of the own table: the own index, then the ancestors.
    [[gnu::noinline]] const Value* lookup_beyond_scan(const String* key) const;
    friend class gc::Arena;
    void account(gc::Arena& arena);

    BorrowFlag borrow_;
    FieldTable fields_;
    Object* parent_ = nullptr;
    ExternalBytes external_;
};

}  // namespace anvil::vm
