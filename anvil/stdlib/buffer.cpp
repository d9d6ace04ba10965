/*
 * Byte buffers for scripts. Each buffer is user data holding a `DsBuffer`, whose state is its
 * bytes, a current position, an alignment stored as an exponent and a fixed or growable kind.
 * `buffer_lib` registers the kind, seek-origin and data-type constants as user data, and the
 * builtins downcast them back from their arguments. Sequential `buffer_write` and `buffer_read`
 * start at the position rounded up to the alignment and advance it. `buffer_peek` and
 * `buffer_fill` work at absolute offsets and leave the position alone. `write_at` extends a
 * growable buffer. Any operation that may resize a buffer reports its memory to the arena once it
 * ends.
 */
#include "anvil/stdlib/buffer.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <string>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/stdlib/id_methods.hpp"
#include "anvil/stdlib/format.hpp"
#include "anvil/stdlib/library.hpp"
#include "anvil/stdlib/limits.hpp"
#include "anvil/stdlib/utf8.hpp"
#include "anvil/util/fatal.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/limits.hpp"
#include "anvil/vm/operators.hpp"
#include "anvil/vm/string.hpp"

namespace anvil::stdlib {

namespace {

using vm::Execution;
using State = DsBuffer::State;

// Gives each buffer the next id, starting at 0.
std::atomic<uint64_t> g_next_buffer_id{0};

// Every slot but the numeric coercions is the default.
class BufferMethods final : public IdMethods<DsBuffer> {};

// Wraps text as a script-visible runtime error.
vm::RuntimeError message(std::string text) { return vm::RuntimeError(vm::MessageError{std::move(text)}); }

// Builds a message such as "write to pos 12 on buffer of length 8", where `pos` is the end of the
// attempted access.
vm::RuntimeError position_error(std::string_view what, uint64_t pos, uint64_t len) {
    std::string text(what);
    text += " to pos ";
    append_uint(text, pos);
    text += " on buffer of length ";
    append_uint(text, len);
    return message(std::move(text));
}

// `p` rounded up to a multiple of the alignment; saturates instead of wrapping.
uint64_t align_up(uint64_t p, uint64_t alignment) {
    uint64_t bumped;
    // The mask needs a power-of-two alignment. For example, 5 with alignment 4 gives 8, and 8
    // stays 8. On overflow the result saturates, so it exceeds every length and size check.
    if (__builtin_add_overflow(p, alignment - 1, &bumped)) return UINT64_MAX;
    return bumped & ~(alignment - 1);
}

// Writes `data` at `offset`: past the end a `Fixed` buffer fails and a `Grow` one is extended with
// zeros to the end rounded up to the alignment. The position is not touched.
Result<void, vm::RuntimeError> write_at(State& s, uint64_t offset, std::span<const uint8_t> data) {
    uint64_t end;
    // A write whose end would pass 2^64 is treated as ending at UINT64_MAX. A growable buffer then
    // fails the size limit.
    if (__builtin_add_overflow(offset, data.size(), &end)) end = UINT64_MAX;
    const uint64_t len = s.bytes.size();
    if (end > len) {
        if (s.kind == BufferKind::Fixed) return unexpected(position_error("write", end, len));
        // For example, writing 4 bytes at 6 into 8 bytes with alignment 4 gives an end of 10,
        // which is grown to 12. The growth is checked against `kMaxAllocationBytes` before
        // resizing.
        const uint64_t grown = align_up(end, s.alignment());
        if (grown > kMaxAllocationBytes) return unexpected(vm::RuntimeError(TooLarge{"buffer size", grown, kMaxAllocationBytes}));
        s.bytes.resize(size_t(grown), 0);
    }
    if (!data.empty()) std::memcpy(s.bytes.data() + offset, data.data(), data.size());
    return {};
}

// A fixed-width value as its little-endian bytes.
struct Encoded {
    // Room for the widest type. Only the first `size` bytes are used.
    uint8_t bytes[8];
    uint32_t size;
    std::span<const uint8_t> span() const { return {bytes, size}; }
};

template <class T>
Encoded little_endian(T v) {
    // Copies the value's bytes into a 64-bit word and emits its low `sizeof(T)` bytes, least
    // significant first.
    Encoded e{};
    e.size = sizeof(T);
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof(T));
    for (uint32_t i = 0; i < sizeof(T); ++i) e.bytes[i] = uint8_t(bits >> (8 * i));
    return e;
}

// Reports the buffer's memory when an operation that may have resized it ends, however it ends.
class AccountOnExit {
public:
    // Declared before the buffer's borrow, so the borrow is released before the destructor
    // accounts. Accounting also runs on every early return through `ANVIL_TRY`.
    AccountOnExit(DsBuffer& buffer, gc::Arena& arena) : buffer_(buffer), arena_(arena) {}
    ~AccountOnExit() { buffer_.account(arena_); }
    AccountOnExit(const AccountOnExit&) = delete;
    AccountOnExit& operator=(const AccountOnExit&) = delete;

private:
    DsBuffer& buffer_;
    gc::Arena& arena_;
};

// Converts a value for a fixed-width type. `U64` takes a signed value for writes (stored as its
// two's-complement pattern) and an unsigned one for fills.
Result<Encoded, vm::TypeError> encode(BufferDataType type, const Value& v, bool unsigned_u64) {
    // The conversion for each type does its own range checking. Bool never fails, because it
    // writes 1 for any truthy value and 0 otherwise.
    switch (type) {
        case BufferDataType::U8: return little_endian(ANVIL_TRY(vm::from_value_u8(v)));
        case BufferDataType::I8: return little_endian(ANVIL_TRY(vm::from_value_i8(v)));
        case BufferDataType::U16: return little_endian(ANVIL_TRY(vm::from_value_u16(v)));
        case BufferDataType::I16: return little_endian(ANVIL_TRY(vm::from_value_i16(v)));
        case BufferDataType::U32: return little_endian(ANVIL_TRY(vm::from_value_u32(v)));
        case BufferDataType::I32: return little_endian(ANVIL_TRY(vm::from_value_i32(v)));
        case BufferDataType::U64:
            if (unsigned_u64) return little_endian(ANVIL_TRY(vm::from_value_u64(v)));
            return little_endian(ANVIL_TRY(vm::from_value_i64(v)));
        case BufferDataType::F32: return little_endian(ANVIL_TRY(vm::from_value_f32(v)));
        case BufferDataType::F64: return little_endian(ANVIL_TRY(vm::from_value_f64(v)));
        case BufferDataType::Bool: return little_endian(uint8_t(vm::truthy(v) ? 1 : 0));
        case BufferDataType::String:
        case BufferDataType::Text: break;
    }
    // String and Text have no fixed encoding here. Callers route them elsewhere first.
    fatal("encode called for a type without a fixed width");
}

uint64_t read_le(const uint8_t* p, uint32_t n) {
    // Assembles `n` bytes into an integer, the first byte as the least significant.
    uint64_t bits = 0;
    for (uint32_t i = 0; i < n; ++i) bits |= uint64_t(p[i]) << (8 * i);
    return bits;
}

Value decode(BufferDataType type, const uint8_t* p) {
    switch (type) {
        case BufferDataType::U8: return Value::integer(p[0]);
        case BufferDataType::I8: return Value::integer(int8_t(p[0]));
        case BufferDataType::U16: return Value::integer(uint16_t(read_le(p, 2)));
        case BufferDataType::I16: return Value::integer(int16_t(read_le(p, 2)));
        case BufferDataType::U32: return Value::integer(uint32_t(read_le(p, 4)));
        case BufferDataType::I32: return Value::integer(int32_t(read_le(p, 4)));
        // The 64-bit pattern is read as signed, so stored values from 2^63 upward come back
        // negative.
        case BufferDataType::U64: return Value::integer(int64_t(read_le(p, 8)));
        case BufferDataType::F32: return Value::number(std::bit_cast<float>(uint32_t(read_le(p, 4))));
        case BufferDataType::F64: return Value::number(std::bit_cast<double>(read_le(p, 8)));
        case BufferDataType::Bool: return Value::boolean(p[0] != 0);
        // String and Text yield undefined. Callers decode only types with a nonzero width.
        default: return Value();
    }
}

// The bytes from `start` up to the first zero byte or the end, as an interned string.
Result<Value, vm::RuntimeError> read_text(vm::Context& cx, const State& s, uint64_t start, uint64_t stop) {
    // The caller guarantees start <= stop <= size. The bytes must be valid UTF-8 and within the
    // string length limit before they are interned.
    std::string_view text(reinterpret_cast<const char*>(s.bytes.data()) + start, size_t(stop - start));
    if (std::optional<Utf8Error> bad = utf8::validate(text)) return unexpected(vm::RuntimeError(*bad));
    ANVIL_TRY(vm::check_string_length(cx.arena(), text.size()));
    return vm::intern_value(cx, text);
}

uint64_t zero_or_end(const State& s, uint64_t start) {
    // The index of the first zero byte at or after `start`, or the buffer's size when there is
    // none.
    auto it = std::find(s.bytes.begin() + ptrdiff_t(start), s.bytes.end(), uint8_t(0));
    return uint64_t(it - s.bytes.begin());
}

// A buffer argument and a constant argument, each taken as user data first and checked for its
// native type after: the order in which their failures are reported.
template <class Constant>
Result<std::pair<DsBuffer*, Constant>, vm::RuntimeError> buffer_and(const Value& buffer_arg, const Value& constant_arg) {
    vm::UserData* buffer_ud = ANVIL_TRY(arg_user_data(buffer_arg));
    vm::UserData* constant_ud = ANVIL_TRY(arg_user_data(constant_arg));
    DsBuffer* buffer = ANVIL_TRY(buffer_ud->downcast<DsBuffer>());
    Constant* constant = ANVIL_TRY(constant_ud->downcast<Constant>());
    return std::pair<DsBuffer*, Constant>(buffer, *constant);
}

// ---- Builtins --------------------------------------------------------------------------------

Outcome builtin_buffer_create(vm::Context& cx, Execution& ex) {
    // Arguments fail in this order: size, kind as user data, alignment, power-of-two check, then
    // kind's native type. Alignment 0 is not a single bit and fails.
    auto [size_arg, kind_arg, alignment_arg] = take_args<3>(ex);
    uint64_t size = ANVIL_TRY(vm::from_value_usize(size_arg));
    vm::UserData* kind_ud = ANVIL_TRY(arg_user_data(kind_arg));
    uint64_t alignment = ANVIL_TRY(vm::from_value_usize(alignment_arg));
    if (!std::has_single_bit(alignment)) {
        std::string text = "buffer alignment ";
        append_uint(text, alignment);
        text += " is not a power of 2";
        return unexpected(message(std::move(text)));
    }
    BufferKind kind = *ANVIL_TRY(kind_ud->downcast<BufferKind>());
    // The buffer starts zero-filled at the size rounded up to the alignment. For example, size 10
    // with alignment 8 gives 16 bytes.
    const uint64_t padded = align_up(size, alignment);
    if (padded > kMaxAllocationBytes) return unexpected(TooLarge{"buffer size", padded, kMaxAllocationBytes});
    DsBuffer buffer = buffer_from_bytes(std::vector<uint8_t>(size_t(padded), 0), kind, alignment);
    ex.push(Value::user_data(buffer_into_userdata(cx, std::move(buffer))));
    return {};
}

Outcome builtin_buffer_write(vm::Context& cx, Execution& ex) {
    auto [buffer_arg, type_arg, value] = take_args<3>(ex);
    auto [buffer, type] = ANVIL_TRY(buffer_and<BufferDataType>(buffer_arg, type_arg));
    // Everything that may run script code (a struct's toString) happens before the borrow.
    std::string_view text;
    Encoded encoded{};
    if (type == BufferDataType::String || type == BufferDataType::Text) {
        // Text and String write the value's string form. Any other type is encoded to its fixed
        // width.
        text = ANVIL_TRY(value_to_string(cx, ex.thread(), value))->view();
    } else {
        encoded = ANVIL_TRY(encode(type, value, false));
    }
    AccountOnExit accounted(*buffer, cx.arena());
    DsBuffer::RefMut ref = buffer->borrow_mut();
    State& s = ref.state();
    // Writes start at the position rounded up to the alignment. For example, position 5 with
    // alignment 4 writes a U16 at bytes 8 and 9 and leaves the position at 10.
    const uint64_t start = align_up(s.position, s.alignment());
    if (type != BufferDataType::String && type != BufferDataType::Text) {
        ANVIL_TRY(write_at(s, start, encoded.span()));
        s.position = start + encoded.size;
        return {};
    }
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (type == BufferDataType::String) {
        // A String whose text holds a zero byte is cut there. Only the text up to and including
        // that zero is written, and no second terminator is added.
        if (size_t zero = text.find('\0'); zero != std::string_view::npos) {
            ANVIL_TRY(write_at(s, start, bytes.first(zero + 1)));
            s.position = start + zero + 1;
            return {};
        }
    }
    // Text is written without a terminator.
    ANVIL_TRY(write_at(s, start, bytes));
    s.position = start + bytes.size();
    if (type == BufferDataType::String) {
        // The terminator is a write of its own, right after the text (not aligned).
        const uint8_t zero = 0;
        ANVIL_TRY(write_at(s, s.position, {&zero, 1}));
        s.position += 1;
    }
    return {};
}

Outcome builtin_buffer_read(vm::Context& cx, Execution& ex) {
    auto [buffer_arg, type_arg] = take_args<2>(ex);
    auto [buffer, type] = ANVIL_TRY(buffer_and<BufferDataType>(buffer_arg, type_arg));
    // A mutable borrow, because the position advances.
    DsBuffer::RefMut ref = buffer->borrow_mut();
    State& s = ref.state();
    const uint64_t len = s.bytes.size();
    const uint64_t start = align_up(s.position, s.alignment());
    if (uint32_t width = data_type_width(type)) {
        const uint64_t end = start + width;
        // For example, with 8 bytes, alignment 4 and position 6, a U32 read starts at 8, ends at
        // 12 and fails as "read to pos 12 on buffer of length 8".
        if (end > len) return unexpected(position_error("read", end, len));
        ex.push(decode(type, s.bytes.data() + start));
        s.position = end;
        return {};
    }
    // A text ends at the first zero byte, which the position moves past, or at the end.
    const uint64_t stop = zero_or_end(s, start);
    // The position is set before the text is checked, so it still moves when the UTF-8 or length
    // check fails.
    s.position = stop < len ? stop + 1 : len;
    ex.push(ANVIL_TRY(read_text(cx, s, start, stop)));
    return {};
}

// Reads at an absolute offset with no alignment. The position is neither read nor moved. Arguments
// are converted in order, and both user data checks come before either downcast.
Outcome builtin_buffer_peek(vm::Context& cx, Execution& ex) {
    auto [buffer_arg, offset_arg, type_arg] = take_args<3>(ex);
    vm::UserData* buffer_ud = ANVIL_TRY(arg_user_data(buffer_arg));
    uint64_t offset = ANVIL_TRY(vm::from_value_usize(offset_arg));
    vm::UserData* type_ud = ANVIL_TRY(arg_user_data(type_arg));
    DsBuffer* buffer = ANVIL_TRY(buffer_ud->downcast<DsBuffer>());
    BufferDataType type = *ANVIL_TRY(type_ud->downcast<BufferDataType>());
    DsBuffer::Ref ref = buffer->borrow();
    const State& s = ref.state();
    const uint64_t len = s.bytes.size();
    if (uint32_t width = data_type_width(type)) {
        const uint64_t end = offset + width;  // offset < 2^63
        if (end > len) return unexpected(position_error("read", end, len));
        ex.push(decode(type, s.bytes.data() + offset));
        return {};
    }
    // For a text, an offset equal to the length gives an empty string.
    if (offset > len) return unexpected(position_error("read", offset, len));
    ex.push(ANVIL_TRY(read_text(cx, s, offset, zero_or_end(s, offset))));
    return {};
}

// Writes the value repeatedly at absolute offsets in [offset, end), one width at a time. The
// position is untouched.
Outcome builtin_buffer_fill(vm::Context& cx, Execution& ex) {
    auto [buffer_arg, offset_arg, type_arg, value, end_arg] = take_args<5>(ex);
    vm::UserData* buffer_ud = ANVIL_TRY(arg_user_data(buffer_arg));
    uint64_t offset = ANVIL_TRY(vm::from_value_usize(offset_arg));
    vm::UserData* type_ud = ANVIL_TRY(arg_user_data(type_arg));
    uint64_t end = ANVIL_TRY(vm::from_value_usize(end_arg));
    DsBuffer* buffer = ANVIL_TRY(buffer_ud->downcast<DsBuffer>());
    AccountOnExit accounted(*buffer, cx.arena());
    DsBuffer::RefMut ref = buffer->borrow_mut();
    State& s = ref.state();
    BufferDataType type = *ANVIL_TRY(type_ud->downcast<BufferDataType>());
    const uint64_t width = data_type_width(type);
    // String and Text, with width 0, always fail here, as does any type narrower than the buffer's
    // alignment. For example, U16 at alignment 4 fails, while U64 at alignment 4 passes.
    if (width == 0 || width < s.alignment()) {
        std::string text = "data width not a whole multiple of the alignment ";
        append_uint(text, s.alignment());
        return unexpected(message(std::move(text)));
    }
    // A range that starts at or after its end fills nothing.
    if (offset >= end) return {};
    // For example, offset 0 and end 6 with U32 fail, because 6 is not a multiple of 4.
    if ((end - offset) % width != 0) {
        std::string text = "requested write length ";
        append_uint(text, end - offset);
        text += " not a whole multiple of data width ";
        append_uint(text, width);
        return unexpected(message(std::move(text)));
    }
    Encoded encoded = ANVIL_TRY(encode(type, value, true));
    // Each copy is its own `write_at`. A growable buffer extends as needed. A fixed one fails at
    // the first copy past its end, keeping the copies written before it.
    for (uint64_t p = offset; p < end; p += width) ANVIL_TRY(write_at(s, p, encoded.span()));
    return {};
}

Outcome builtin_buffer_seek(vm::Context&, Execution& ex) {
    auto [buffer_arg, origin_arg, offset_arg] = take_args<3>(ex);
    vm::UserData* buffer_ud = ANVIL_TRY(arg_user_data(buffer_arg));
    vm::UserData* origin_ud = ANVIL_TRY(arg_user_data(origin_arg));
    int64_t offset = ANVIL_TRY(vm::from_value_isize(offset_arg));
    DsBuffer* buffer = ANVIL_TRY(buffer_ud->downcast<DsBuffer>());
    SeekOrigin origin = *ANVIL_TRY(origin_ud->downcast<SeekOrigin>());
    DsBuffer::RefMut ref = buffer->borrow_mut();
    State& s = ref.state();
    const uint64_t len = s.bytes.size();
    // Start counts from 0, Relative from the current position and End from the length.
    const uint64_t base = origin == SeekOrigin::Start ? 0 : origin == SeekOrigin::Relative ? s.position : len;
    uint64_t target;
    if (offset >= 0) {
        // A positive offset that overflows saturates and is then clamped to the length.
        if (__builtin_add_overflow(base, uint64_t(offset), &target)) target = UINT64_MAX;
    } else {
        // The magnitude of a negative offset, which is correct even for the most negative int64.
        // Moving back past 0 stops at 0.
        const uint64_t back = uint64_t(0) - uint64_t(offset);
        target = back > base ? 0 : base - back;
    }
    // The target is always clamped into [0, length]. For example, with length 10 and position 4,
    // Relative -6 gives 0 and End +3 gives 10.
    s.position = std::min(target, len);
    return {};
}

Outcome builtin_buffer_delete(vm::Context& cx, Execution& ex) {
    auto [buffer_arg] = take_args<1>(ex);
    DsBuffer* buffer = ANVIL_TRY(arg_payload<DsBuffer>(buffer_arg));
    {
        DsBuffer::RefMut ref = buffer->borrow_mut();
        // Swapping with an empty vector releases the storage, not just the size. The buffer stays
        // usable afterwards.
        std::vector<uint8_t>().swap(ref.state().bytes);
        ref.state().position = 0;
    }
    // Accounts after the borrow's block has ended, reporting the emptied buffer.
    buffer->account(cx.arena());
    return {};
}

Outcome builtin_buffer_get_address(vm::Context& cx, Execution& ex) {
    auto [buffer_arg] = take_args<1>(ex);
    DsBuffer* buffer = ANVIL_TRY(arg_payload<DsBuffer>(buffer_arg));
    uintptr_t address;
    {
        DsBuffer::RefMut ref = buffer->borrow_mut();
        // The address of the bytes at this moment. Deleting the buffer or growing it can
        // reallocate them.
        address = reinterpret_cast<uintptr_t>(ref.state().bytes.data());
    }
    ex.push(Value::user_data(vm::UserData::create(cx, Pointer{address})));
    return {};
}

Outcome builtin_buffer_get_size(vm::Context&, Execution& ex) {
    auto [buffer_arg] = take_args<1>(ex);
    DsBuffer* buffer = ANVIL_TRY(arg_payload<DsBuffer>(buffer_arg));
    // The byte length, including the alignment padding.
    ex.push(Value::integer(int64_t(buffer->borrow().bytes().size())));
    return {};
}

Outcome builtin_buffer_sizeof(vm::Context&, Execution& ex) {
    auto [type_arg] = take_args<1>(ex);
    BufferDataType type = *ANVIL_TRY(arg_payload<BufferDataType>(type_arg));
    if (uint32_t width = data_type_width(type)) {
        ex.push(Value::integer(width));
        return {};
    }
    // For example, String fails with "String does not have a fixed width".
    return unexpected(message(std::string(data_type_name(type)) + " does not have a fixed width"));
}

// Script names mapped to their builtins, registered by `buffer_lib` after the constants.
constexpr BuiltinEntry kBufferBuiltins[] = {
    {"buffer_create", builtin_buffer_create},
    {"buffer_write", builtin_buffer_write},
    {"buffer_seek", builtin_buffer_seek},
    {"buffer_read", builtin_buffer_read},
    {"buffer_delete", builtin_buffer_delete},
    {"buffer_get_address", builtin_buffer_get_address},
    {"buffer_get_size", builtin_buffer_get_size},
    {"buffer_fill", builtin_buffer_fill},
    {"buffer_sizeof", builtin_buffer_sizeof},
    {"buffer_peek", builtin_buffer_peek},
};

// Each data type is registered as a user-data constant under this name. The builtins downcast it
// back to `BufferDataType`.
constexpr std::pair<std::string_view, BufferDataType> kDataTypes[] = {
    {"buffer_u8", BufferDataType::U8},     {"buffer_i8", BufferDataType::I8},
    {"buffer_u16", BufferDataType::U16},   {"buffer_i16", BufferDataType::I16},
    {"buffer_u32", BufferDataType::U32},   {"buffer_i32", BufferDataType::I32},
    {"buffer_u64", BufferDataType::U64},   {"buffer_f32", BufferDataType::F32},
    {"buffer_f64", BufferDataType::F64},   {"buffer_bool", BufferDataType::Bool},
    {"buffer_string", BufferDataType::String}, {"buffer_text", BufferDataType::Text},
};

}  // namespace

// Width 0 means no fixed width. The builtins use it to tell String and Text from the fixed-width
// types.
uint32_t data_type_width(BufferDataType type) {
    switch (type) {
        case BufferDataType::U8:
        case BufferDataType::I8:
        case BufferDataType::Bool: return 1;
        case BufferDataType::U16:
        case BufferDataType::I16: return 2;
        case BufferDataType::U32:
        case BufferDataType::I32:
        case BufferDataType::F32: return 4;
        case BufferDataType::U64:
        case BufferDataType::F64: return 8;
        case BufferDataType::String:
        case BufferDataType::Text: return 0;
    }
    // Reached only for a value outside the enumeration.
    return 0;
}

std::string_view data_type_name(BufferDataType type) {
    static constexpr std::string_view names[] = {"U8",  "I8",  "U16", "I16",  "U32",    "I32",
                                                 "U64", "F32", "F64", "Bool", "String", "Text"};
    // Indexed by the enumerator's value, so the names follow the enumeration's order.
    return names[size_t(type)];
}

// Stops with a fatal error when the alignment is not a power of two.
DsBuffer buffer_from_bytes(std::vector<uint8_t> bytes, BufferKind kind, uint64_t alignment) {
    if (!std::has_single_bit(alignment)) fatal("assertion failed: alignment.is_power_of_two()");
    // The bytes are zero-padded to a multiple of the alignment.
    bytes.resize(size_t(align_up(bytes.size(), alignment)), 0);
    State state;
    state.bytes = std::move(bytes);
    // The alignment is kept as its exponent, so 8 is stored as 3.
    state.alignment_exp = uint32_t(std::countr_zero(alignment));
    state.kind = kind;
    return DsBuffer(std::move(state), g_next_buffer_id.fetch_add(1, std::memory_order_seq_cst));
}

vm::UserData* buffer_into_userdata(vm::Context& cx, DsBuffer buffer) {
    // Every buffer gets the shared `BufferMethods` table of this context.
    vm::UserData* ud = vm::UserData::create(cx, std::move(buffer), vm::methods_singleton<BufferMethods>(cx));
    // The initial bytes are reported to the arena at once.
    ud->payload_if<DsBuffer>()->account(cx.arena());
    return ud;
}

void buffer_lib(vm::Context& cx, vm::MagicSet& set) {
    // Kinds, seek origins and data types are each a distinct user-data constant, which the
    // builtins tell apart by native type.
    register_userdata_constant(set, cx, "buffer_fixed", vm::UserData::create(cx, BufferKind::Fixed));
    register_userdata_constant(set, cx, "buffer_grow", vm::UserData::create(cx, BufferKind::Grow));
    register_userdata_constant(set, cx, "buffer_seek_start", vm::UserData::create(cx, SeekOrigin::Start));
    register_userdata_constant(set, cx, "buffer_seek_relative", vm::UserData::create(cx, SeekOrigin::Relative));
    register_userdata_constant(set, cx, "buffer_seek_end", vm::UserData::create(cx, SeekOrigin::End));
    for (const auto& [name, type] : kDataTypes) register_userdata_constant(set, cx, name, vm::UserData::create(cx, type));
    register_builtins(set, cx, kBufferBuiltins);
}

}  // namespace anvil::stdlib
