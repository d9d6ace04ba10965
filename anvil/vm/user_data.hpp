#pragma once
// User data: a native value on the script heap, with an optional behaviour table
// (`UserDataMethods`) that answers field and index access, `with` iteration and coercions.
//
// The payload lives inline in the cell when it is at most 16 bytes (and 16-byte aligned at most),
// otherwise in one separate allocation the cell owns. A payload type that holds heap references
// provides `void trace(gc::Tracer&) const`, and native code that stores a reference into a payload
// applies `cx.arena().write_barrier(user_data)` first. A payload that reports memory of its own to
// the arena (`ExternalBytes`) provides `void finalize(gc::Arena&)`, called when the cell is freed.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "anvil/gc/arena.hpp"
#include "anvil/util/result.hpp"
#include "anvil/vm/error.hpp"
#include "anvil/vm/registry.hpp"
#include "anvil/vm/type_id.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {

class Context;
class String;
class UserData;

// What `with_iter` hands back for a `with` loop: the iterator function (a closure or callback),
// its state and the first control value.
struct WithIterator {
    Value function;
    Value state;
    Value control;
};

// The eight-slot behaviour table of a user data type. Each slot receives the user data cell and
// the context. A slot the type does not override answers as the defaults below say. One instance
// per native type lives in the registry (`methods_singleton<M>`).
class UserDataMethods : public gc::Cell {
public:
    // Default: `MethodUnimplemented` naming "get_field".
    virtual Result<Value, RuntimeError> get_field(Context& cx, UserData& ud, String* key);
    // Default: `MethodUnimplemented` naming "set_field".
    virtual Result<void, RuntimeError> set_field(Context& cx, UserData& ud, String* key, const Value& value);
    // Default: `MethodUnimplemented` naming "get_index".
    virtual Result<Value, RuntimeError> get_index(Context& cx, UserData& ud, std::span<const Value> indexes);
    // Default: `MethodUnimplemented` naming "set_index".
    virtual Result<void, RuntimeError> set_index(Context& cx, UserData& ud, std::span<const Value> indexes,
                                                 const Value& value);
    // Nothing means "not iterable" (the default): a `with` loop then runs once with the cell itself.
    virtual Result<std::optional<WithIterator>, RuntimeError> with_iter(Context& cx, UserData& ud);
    // Defaults: no coercion.
    virtual std::optional<String*> coerce_string(Context& cx, UserData& ud);
    virtual std::optional<int64_t> coerce_integer(Context& cx, UserData& ud);
    virtual std::optional<double> coerce_float(Context& cx, UserData& ud);
};

namespace user_data_detail {

struct PayloadOps {
    void (*destroy)(void* payload);
    void (*trace)(const void* payload, gc::Tracer& t);
    void (*finalize)(void* payload, gc::Arena& arena);
    size_t size;
};

template <class T>
inline constexpr bool kInline = sizeof(T) <= 16 && alignof(T) <= 16;

template <class T>
const PayloadOps* ops_for() {
    static const PayloadOps ops{
        [](void* p) {
            if constexpr (kInline<T>) static_cast<T*>(p)->~T();
            else delete static_cast<T*>(p);
        },
        [](const void* p, gc::Tracer& t) {
            if constexpr (requires(const T& v, gc::Tracer& tr) { v.trace(tr); }) static_cast<const T*>(p)->trace(t);
        },
        [](void* p, gc::Arena& arena) {
            if constexpr (requires(T& v, gc::Arena& a) { v.finalize(a); }) static_cast<T*>(p)->finalize(arena);
        },
        sizeof(T),
    };
    return &ops;
}

}  // namespace user_data_detail

class UserData final : public gc::Cell {
public:
    // A new cell holding `value`, without methods.
    template <class T>
    static UserData* create(Context& cx, T value);
    // A new cell holding `value` with methods attached.
    template <class T>
    static UserData* create(Context& cx, T value, UserDataMethods* methods);

    ~UserData() override;

    UserDataMethods* methods() const { return methods_; }
    // Attaches a methods table (write barrier first).
    void set_methods(Context& cx, UserDataMethods* methods);
    TypeId type_id() const { return type_; }

    template <class T>
    bool is() const { return type_ == type_id_of<T>(); }
    // The payload when it is a T, else `BadUserDataType`.
    template <class T>
    Result<T*, RuntimeError> downcast() {
        if (!is<T>()) return unexpected(RuntimeError(BadUserDataType{}));
        return static_cast<T*>(payload());
    }
    template <class T>
    T* payload_if() { return is<T>() ? static_cast<T*>(payload()) : nullptr; }

    // Calls into the methods table; a cell without methods fails with `NoMethods`.
    Result<Value, RuntimeError> get_field(Context& cx, String* key);
    Result<void, RuntimeError> set_field(Context& cx, String* key, const Value& value);
    Result<Value, RuntimeError> get_index(Context& cx, std::span<const Value> indexes);
    Result<void, RuntimeError> set_index(Context& cx, std::span<const Value> indexes, const Value& value);
    Result<std::optional<WithIterator>, RuntimeError> with_iter(Context& cx);
    // A cell without methods gives nothing.
    std::optional<String*> coerce_string(Context& cx);
    std::optional<int64_t> coerce_integer(Context& cx);
    std::optional<double> coerce_float(Context& cx);

    void trace(gc::Tracer& t) const override;
    void finalize(gc::Arena& arena) override;

private:
    friend class gc::Arena;
    UserData(TypeId type, const user_data_detail::PayloadOps* ops) : type_(type), ops_(ops) {}

    void* payload() {
        return boxed_ ? *reinterpret_cast<void**>(storage_) : static_cast<void*>(storage_);
    }
    const void* payload() const { return const_cast<UserData*>(this)->payload(); }

    UserDataMethods* methods_ = nullptr;
    TypeId type_;
    const user_data_detail::PayloadOps* ops_;
    bool boxed_ = false;
    alignas(16) unsigned char storage_[16];
};

template <class T>
UserData* UserData::create(Context& cx, T value) {
    using namespace user_data_detail;
    UserData* ud = cx.arena().make<UserData>(type_id_of<T>(), ops_for<T>());
    if constexpr (kInline<T>) {
        new (ud->storage_) T(std::move(value));
    } else {
        T* boxed = new T(std::move(value));
        std::memcpy(ud->storage_, &boxed, sizeof boxed);
        ud->boxed_ = true;
        cx.arena().add_external(sizeof(T));
    }
    return ud;
}

template <class T>
UserData* UserData::create(Context& cx, T value, UserDataMethods* methods) {
    UserData* ud = create<T>(cx, std::move(value));
    ud->methods_ = methods;  // fresh cell: no barrier needed
    return ud;
}

// The registry holder of one methods table per type M (M derives from `UserDataMethods` and is
// default-constructible).
template <class M>
struct MethodsSingleton {
    explicit MethodsSingleton(Context& cx) : methods(cx.arena().make<M>()) {}
    void trace(gc::Tracer& t) const { t.mark(methods); }
    M* methods;
};

template <class M>
M* methods_singleton(Context& cx) {
    return cx.registry().singleton<MethodsSingleton<M>>(cx).methods;
}

}  // namespace anvil::vm
