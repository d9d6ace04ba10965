#pragma once
// The identity of a concrete backend type behind one of the engine's interfaces. Every interface
// has `type_id` as its first operation; callers that need what only one backend offers (the SDL
// window's `show` and `sync`, its clipboard and cursors) test the type and then downcast.

#include <string_view>

namespace kiln::kle {

struct TypeIdentity {
    const void* tag = nullptr;
    std::string_view name;  // the type's name for log lines, e.g. "sdl_backend::SdlBackend"

    friend constexpr bool operator==(TypeIdentity a, TypeIdentity b) { return a.tag == b.tag; }
};

namespace detail {
template <class T>
inline constexpr char type_tag = 0;
}  // namespace detail

// The identity of T, which declares `static constexpr std::string_view kTypeName`.
template <class T>
constexpr TypeIdentity type_identity_of() {
    return TypeIdentity{&detail::type_tag<T>, T::kTypeName};
}

// `object` as a T when its concrete type is exactly T, else null.
template <class T, class Interface>
T* downcast(Interface& object) {
    return object.type_id() == type_identity_of<T>() ? static_cast<T*>(&object) : nullptr;
}
template <class T, class Interface>
const T* downcast(const Interface& object) {
    return object.type_id() == type_identity_of<T>() ? static_cast<const T*>(&object) : nullptr;
}

}  // namespace kiln::kle
