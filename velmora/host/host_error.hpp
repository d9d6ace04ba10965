#pragma once
// Host errors: what a builtin body returns when it fails. Each error has two texts: its message
// (what scripts, the error log and the fatal message box show) and its debug text (its structure:
// `AssetDoesNotExist(InvalidId("Font"))`), which stop messages embed.
//
// Five shapes, all declared as data:
//   - unit errors and one-field errors: `SimpleError<Name, Message, Fields...>`, whose message is
//     the template with each "{}" filled by a field's message and each "{:?}" by its debug text;
//   - composite errors: `CompositeError<Name, Variants...>`, one of several variants, each itself
//     a `SimpleError` (usually `Wraps<"Variant", InnerError>`, whose message is the inner one's);
//   - two-way errors: `TwoWayErr<L, R>`, side `Left` or `Right`;
//   - message errors: `MessageError`, a text whose debug text is the text in double quotes.
// A builtin's wrapper moves the error into the virtual machine's `RuntimeError` handle, which
// keeps both texts (`vm::ErrorKind` plus `debug`).
//
// Declaring an error is one line:
//   VELMORA_UNIT_ERROR(LayerDoesNotExist, "requested layer does not exist");
//   VELMORA_FIELD_ERROR(InvalidId, "invalid asset id, required {}", std::string);
//   VELMORA_COMPOSITE_ERROR(TilemapLookupErr, Wraps<"LayerDoesNotExist", LayerDoesNotExist>,
//                           Fixed<"TilemapDoesNotExist", "tilemap does not exist on layer specified">);
// and raising one is `return unexpected(TilemapLookupErr(tag<"TilemapDoesNotExist">));` or, for
// a variant that wraps a type no other variant wraps, `return unexpected(TilemapLookupErr(LayerDoesNotExist{}));`.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <new>
#include <utility>

#include "anvil/util/freeze_cell.hpp"
#include "anvil/vm/error.hpp"

namespace velmora::host {

namespace vm = anvil::vm;
using anvil::Result;
using anvil::unexpected;

// ---- The debug text of a text ----------------------------------------------------------------

// `text` in double quotes: `"` and `\` behind a backslash, \n \r \t \0, other control and invisible
// characters as \u{XXXX} (lower-case hex, no leading zeros), everything else as it is. Every {:?}
// of a host message and every text inside a debug text is written by this one function.
void write_debug_text(std::string& out, std::string_view text);
std::string debug_text(std::string_view text);

// ---- Declaring errors ------------------------------------------------------------------------

// A text as a template argument: an error's name or message template.
template <size_t N>
struct Literal {
    char chars[N]{};
    constexpr Literal(const char (&s)[N]) {
        for (size_t i = 0; i < N; ++i) chars[i] = s[i];
    }
    constexpr std::string_view view() const { return {chars, N - 1}; }
};

namespace host_error_detail {

template <class T>
concept HasDebug = requires(const T& v, std::string& out) { v.debug(out); };

template <class T>
concept Displayable = requires(const T& v, std::string& out) { v.display(out); };

void write_integer(std::string& out, int64_t v);
void write_unsigned(std::string& out, uint64_t v);
void write_float(std::string& out, double v, bool debug);

// One field as a message names it (a text as it is) or as a debug text shows it (a text quoted).
// Numbers print in decimal either way; an error prints its message or its debug text, and an error
// kind without a debug text shows as `Kind("message")`.
template <class T>
void write_field(std::string& out, const T& v, bool debug) {
    if constexpr (std::is_same_v<T, bool>) {
        out += v ? "true" : "false";
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        write_integer(out, v);
    } else if constexpr (std::is_integral_v<T>) {
        write_unsigned(out, v);
    } else if constexpr (std::is_floating_point_v<T>) {
        write_float(out, double(v), debug);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        if (debug) write_debug_text(out, std::string_view(v));
        else out += std::string_view(v);
    } else if constexpr (std::is_same_v<T, vm::RuntimeError>) {
        if (debug) out += v.debug();
        else v.message(out);
    } else {
        static_assert(Displayable<T>, "an error field must be a text, a number or an error");
        if (!debug) {
            v.display(out);
        } else if constexpr (HasDebug<T>) {
            v.debug(out);
        } else {
            out += T::kind_name;
            out += '(';
            std::string message;
            v.display(message);
            write_debug_text(out, message);
            out += ')';
        }
    }
}

// Placeholders ("{}" and "{:?}") in a message template.
constexpr size_t count_placeholders(std::string_view t) {
    size_t n = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t.substr(i, 2) == "{}") ++n, ++i;
        else if (t.substr(i, 4) == "{:?}") ++n, i += 3;
    }
    return n;
}

// Writes `t` with its placeholders filled in order: placeholder i by `fill(out, i, debug)`.
template <class Fill>
void fill_template(std::string& out, std::string_view t, Fill&& fill) {
    size_t field = 0;
    size_t i = 0;
    while (i < t.size()) {
        if (t.substr(i, 2) == "{}") {
            fill(out, field++, false);
            i += 2;
        } else if (t.substr(i, 4) == "{:?}") {
            fill(out, field++, true);
            i += 4;
        } else {
            out += t[i++];
        }
    }
}

}  // namespace host_error_detail

// A unit error (no fields: the message is the fixed text) or an error with fields (the message is
// the template filled with them). The debug text is the name, then the fields' debug texts in
// parentheses when there are any.
template <Literal Name, Literal Message, class... Fields>
class SimpleError {
public:
    static constexpr std::string_view kind_name = Name.view();
    static_assert(sizeof...(Fields) == 0 ||
                      host_error_detail::count_placeholders(Message.view()) == sizeof...(Fields),
                  "the message template must have one placeholder per field");

    SimpleError() requires(sizeof...(Fields) == 0) = default;
    template <class... A>
        requires(sizeof...(A) == sizeof...(Fields) && sizeof...(A) > 0 &&
                 (std::is_constructible_v<Fields, A&&> && ...))
    explicit SimpleError(A&&... a) : fields_(std::forward<A>(a)...) {}

    template <size_t I = 0>
    const auto& field() const {
        return std::get<I>(fields_);
    }

    void display(std::string& out) const {
        if constexpr (sizeof...(Fields) == 0) {
            out += Message.view();
        } else {
            host_error_detail::fill_template(out, Message.view(), [&](std::string& o, size_t i, bool debug) {
                visit_field(i, [&](const auto& f) { host_error_detail::write_field(o, f, debug); });
            });
        }
    }

    void debug(std::string& out) const {
        out += kind_name;
        if constexpr (sizeof...(Fields) > 0) {
            out += '(';
            for (size_t i = 0; i < sizeof...(Fields); ++i) {
                if (i) out += ", ";
                visit_field(i, [&](const auto& f) { host_error_detail::write_field(out, f, true); });
            }
            out += ')';
        }
    }

private:
    template <class F>
    void visit_field(size_t i, F&& f) const {
        std::apply([&](const auto&... fs) {
            size_t k = 0;
            ((k++ == i ? f(fs) : void()), ...);
        }, fields_);
    }

    std::tuple<Fields...> fields_;
};

// A variant of a composite error that holds one inner value and prints its message.
template <Literal Name, class Inner>
using Wraps = SimpleError<Name, "{}", Inner>;
// A variant without payload, with its fixed text.
template <Literal Name, Literal Text>
using Fixed = SimpleError<Name, Text>;

// Names a variant when constructing a composite error: `UniformLookupErr(tag<"Uniform">)`.
template <Literal Name>
struct VariantTag {};
template <Literal Name>
inline constexpr VariantTag<Name> tag{};

namespace host_error_detail {

// The storage of a composite error: exactly one of `Vs`, chosen by its index. A plain tagged union
// rather than `std::variant`: every translation unit that declares the module errors instantiates
// each composite's storage, and `std::variant`'s layers and visitation tables cost more compile time
// there than everything else an error needs.
template <class... Vs>
class VariantSlot {
public:
    template <size_t I>
    using Alternative = std::tuple_element_t<I, std::tuple<Vs...>>;

    template <size_t I, class... A>
    explicit VariantSlot(std::in_place_index_t<I>, A&&... a) : index_(I) {
        ::new (static_cast<void*>(bytes_)) Alternative<I>(std::forward<A>(a)...);
    }
    VariantSlot(const VariantSlot& o) : index_(o.index_) { o.construct_copy_in(*this); }
    VariantSlot(VariantSlot&& o) noexcept : index_(o.index_) { o.move_into(*this); }
    // Copies first, so a copy that throws leaves this one as it was (destroying before copying would
    // leave it holding nothing, to be destroyed again).
    VariantSlot& operator=(const VariantSlot& o) {
        if (this != &o) *this = VariantSlot(o);
        return *this;
    }
    VariantSlot& operator=(VariantSlot&& o) noexcept {
        if (this != &o) {
            destroy();
            index_ = o.index_;
            o.move_into(*this);
        }
        return *this;
    }
    ~VariantSlot() { destroy(); }

    size_t index() const { return index_; }

    template <size_t I>
    const Alternative<I>* get_if() const {
        return index_ == I ? std::launder(reinterpret_cast<const Alternative<I>*>(bytes_)) : nullptr;
    }

    // Calls `f` with the alternative held.
    template <class F>
    void visit(F&& f) const {
        visit_each(f, std::index_sequence_for<Vs...>{});
    }

private:
    template <class F, size_t... I>
    void visit_each(F& f, std::index_sequence<I...>) const {
        ((index_ == I ? f(*get_if<I>()) : void()), ...);
    }

    void construct_copy_in(VariantSlot& to) const {
        visit([&](const auto& v) { ::new (static_cast<void*>(to.bytes_)) std::remove_cvref_t<decltype(v)>(v); });
    }
    void move_into(VariantSlot& to) {
        visit([&](const auto& v) {
            using V = std::remove_cvref_t<decltype(v)>;
            ::new (static_cast<void*>(to.bytes_)) V(std::move(const_cast<V&>(v)));
        });
    }
    void destroy() {
        visit([](const auto& v) {
            using V = std::remove_cvref_t<decltype(v)>;
            const_cast<V&>(v).~V();
        });
    }

    static constexpr size_t kSize = std::max({sizeof(Vs)...});
    alignas(Vs...) unsigned char bytes_[kSize];
    size_t index_;
};

}  // namespace host_error_detail

// One of several variants. Its message is the variant's message and its debug text the variant's
// debug text, so a variant holding an inner error prints `Variant(Inner...)`.
template <Literal Name, class... Variants>
class CompositeError {
    static constexpr std::array<std::string_view, sizeof...(Variants)> kVariantNames{Variants::kind_name...};

    static constexpr size_t index_of(std::string_view name) {
        for (size_t i = 0; i < kVariantNames.size(); ++i)
            if (kVariantNames[i] == name) return i;
        throw "no variant of that name";  // reached only in constant evaluation: a compile error
    }

    template <class P>
    static constexpr size_t count_wrapping() {
        return (size_t(0) + ... + size_t(wraps_one<Variants, P>()));
    }
    template <class P>
    static constexpr size_t wrapping_index() {
        constexpr std::array<bool, sizeof...(Variants)> hits{wraps_one<Variants, P>()...};
        for (size_t i = 0; i < hits.size(); ++i)
            if (hits[i]) return i;
        return 0;
    }
    template <class V, class P>
    static constexpr bool wraps_one() {
        if constexpr (std::is_default_constructible_v<V>) {
            return false;
        } else {
            return std::is_same_v<std::remove_cvref_t<decltype(std::declval<const V&>().template field<0>())>, P> &&
                   std::is_constructible_v<V, P>;
        }
    }

public:
    static constexpr std::string_view kind_name = Name.view();

    // The variant named `V`, made from its fields.
    template <Literal V, class... A>
    CompositeError(VariantTag<V>, A&&... a)
        : v_(std::in_place_index<index_of(V.view())>, std::forward<A>(a)...) {}

    // The one variant that holds exactly a `P`. Never the composite itself or a type made from it
    // (a named composite copied): asking whether a variant wraps it would ask again how the
    // composite is copied, while that question is being answered.
    template <class P>
        requires(!std::is_base_of_v<CompositeError, std::remove_cvref_t<P>>) &&
                (count_wrapping<std::remove_cvref_t<P>>() == 1)
    CompositeError(P&& payload)
        : v_(std::in_place_index<wrapping_index<std::remove_cvref_t<P>>()>, std::forward<P>(payload)) {}

    size_t index() const { return v_.index(); }
    std::string_view variant_name() const { return kVariantNames[v_.index()]; }
    template <Literal V>
    bool is() const {
        constexpr size_t i = index_of(V.view());
        return v_.index() == i;
    }
    // The variant named `V`, or null when it holds another.
    template <Literal V>
    const auto* get_if() const {
        return v_.template get_if<index_of(V.view())>();
    }

    void display(std::string& out) const {
        v_.visit([&](const auto& v) { v.display(out); });
    }
    void debug(std::string& out) const {
        v_.visit([&](const auto& v) { v.debug(out); });
    }

private:
    host_error_detail::VariantSlot<Variants...> v_;
};

// Declares `Type` as a unit error, an error with fields, or a composite error named after itself.
#define VELMORA_UNIT_ERROR(Type, message)                                       \
    struct Type : ::velmora::host::SimpleError<#Type, message> {             \
        using SimpleError::SimpleError;                                         \
    }
#define VELMORA_FIELD_ERROR(Type, message, ...)                                 \
    struct Type : ::velmora::host::SimpleError<#Type, message, __VA_ARGS__> { \
        using SimpleError::SimpleError;                                         \
    }
#define VELMORA_COMPOSITE_ERROR(Type, ...)                                      \
    struct Type : ::velmora::host::CompositeError<#Type, __VA_ARGS__> {      \
        using CompositeError::CompositeError;                                   \
    }

// Exactly one of two host errors: side `Left` or side `Right`, printing the side's message; the
// debug text is `Left(...)` or `Right(...)`.
template <class L, class R>
struct TwoWayErr : CompositeError<"TwoWayErr", Wraps<"Left", L>, Wraps<"Right", R>> {
    using CompositeError<"TwoWayErr", Wraps<"Left", L>, Wraps<"Right", R>>::CompositeError;
};

// A text as an error: fixed where the failure is written, or formatted there.
struct MessageError {
    static constexpr std::string_view kind_name = "MessageError";
    std::string text;
    void display(std::string& out) const { out += text; }
    void debug(std::string& out) const { write_debug_text(out, text); }
};

// ---- Errors shared by every API module -------------------------------------------------------

VELMORA_UNIT_ERROR(DrawStateUnavailable, "`DrawState` was not available -- it is only available in draw events");
VELMORA_FIELD_ERROR(InvalidId, "invalid asset id, required {}", std::string);
VELMORA_FIELD_ERROR(AssetDoesNotExist, "requested asset {:?} does not exist", std::string);
VELMORA_FIELD_ERROR(AnimationDoesNotExit, "{}", InvalidId);
// A shader named (side `Left`) or numbered (side `Right`).
VELMORA_COMPOSITE_ERROR(ShaderRef, Wraps<"Left", std::string>, Wraps<"Right", uint64_t>);
VELMORA_FIELD_ERROR(ShaderDoesNotExit, "shader {:?} does not exist", ShaderRef);
VELMORA_FIELD_ERROR(TangoAssetDoesNotExist, "fmod asset {:?} does not exist", std::string);
VELMORA_UNIT_ERROR(LayerDoesNotExist, "requested layer does not exist");
VELMORA_UNIT_ERROR(LayerAlreadyExists, "a layer of that name already exists");
VELMORA_UNIT_ERROR(LayerAssetDoesNotExist, "requested layer asset does not exist");
VELMORA_UNIT_ERROR(InstanceIsDead, "instance is dead");
VELMORA_UNIT_ERROR(AlreadyDead, "instance already dead");
VELMORA_UNIT_ERROR(NoFontBound, "no found was bound with `draw_set_font`");
VELMORA_UNIT_ERROR(FileAccessOutsideSandbox, "file access can only be in assets or LOCAL_DIR");
VELMORA_UNIT_ERROR(UnknownObjectEvent, "UnknownObjectEvent");

// An argument that must name one instance and does not: user data of another native type, or no
// user data at all.
VELMORA_COMPOSITE_ERROR(InstanceArgErr, Wraps<"NotInstanceUserData", vm::BadUserDataType>,
                        Wraps<"NotUserData", vm::TypeError>);

// A name that is already a global (or an enum): start-up fails with it.
VELMORA_FIELD_ERROR(DuplicateMagicName, "magic variable name {} is not unique", std::string);

// The static world data build's pattern lookups (start-up errors, never seen by scripts).
VELMORA_COMPOSITE_ERROR(PatternLookupErr,
                        SimpleError<"NoFile", "failed to find file from pattern {:?}", std::string>,
                        SimpleError<"NoValidReplacementFound", "failed to find TOML replacements from pattern {:?}",
                                    std::string>);

// ---- Texts ---------------------------------------------------------------------------------

template <class E>
std::string message_text(const E& e) {
    std::string s;
    e.display(s);
    return s;
}

template <class E>
std::string debug_text_of(const E& e) {
    std::string s;
    host_error_detail::write_field(s, e, true);
    return s;
}

// A step the caller treats as infallible failed anyway: stops with `what`, ": " and the error's
// debug text ("name already existed!: DuplicateMagicName(\"x\")").
[[noreturn]] void stop_with_debug(std::string_view what, std::string_view debug);

template <class E>
[[noreturn]] void stop_with(std::string_view what, const E& e) {
    stop_with_debug(what, debug_text_of(e));
}

}  // namespace velmora::host
