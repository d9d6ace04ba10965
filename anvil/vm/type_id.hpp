#pragma once
// The 128-bit identity of a native type, as user data payloads and registry singletons record it.
// The high half hashes the type's name (stable across runs); the low half is the address of a
// per-type tag, which makes the identity unique within the run whatever the hash does.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "anvil/util/hash.hpp"

namespace anvil::vm {

struct TypeId {
    uint64_t hi = 0;
    uint64_t lo = 0;
    friend constexpr bool operator==(TypeId, TypeId) = default;
};

struct TypeIdHash {
    size_t operator()(TypeId id) const noexcept { return size_t(id.hi ^ (id.lo * 0x9e3779b97f4a7c15ULL)); }
};

namespace type_id_detail {
template <class T>
inline constexpr char tag = 0;

template <class T>
std::string_view type_name() {
    return __PRETTY_FUNCTION__;
}
}  // namespace type_id_detail

template <class T>
TypeId type_id_of() {
    static const TypeId id{util::hash_bytes(type_id_detail::type_name<T>()),
                           uint64_t(reinterpret_cast<uintptr_t>(&type_id_detail::tag<T>))};
    return id;
}

}  // namespace anvil::vm
