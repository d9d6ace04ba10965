#pragma once
// Byte buffers: a byte vector with a read / write position, a power-of-two alignment that pads
// every positioned read and write, and a kind that says whether writes past the end grow it
// (`Grow`) or fail (`Fixed`). Multi-byte values are little-endian.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "anvil/util/borrow_flag.hpp"
#include "anvil/vm/external_bytes.hpp"
#include "anvil/vm/magic.hpp"
#include "anvil/vm/user_data.hpp"

namespace anvil::vm {
class Context;
class UserData;
}  // namespace anvil::vm

namespace anvil::stdlib {

enum class BufferKind : uint8_t { Fixed = 0, Grow = 1 };
enum class SeekOrigin : uint8_t { Start = 0, Relative = 1, End = 2 };
enum class BufferDataType : uint8_t { U8, I8, U16, I16, U32, I32, U64, F32, F64, Bool, String, Text };

// The width in bytes of a fixed-width type; 0 for `String` and `Text`.
uint32_t data_type_width(BufferDataType type);
std::string_view data_type_name(BufferDataType type);

// The payload of a buffer user data. The bytes, position, alignment and kind are guarded by one
// borrow flag; the id is not. The bytes count for the collector's pacing: code that changes their
// size through `RefMut` calls `account` afterwards.
class DsBuffer {
public:
    struct State {
        std::vector<uint8_t> bytes;  // the length is always a multiple of the alignment
        uint64_t position = 0;       // never beyond the length
        uint32_t alignment_exp = 0;
        BufferKind kind = BufferKind::Grow;
        uint64_t alignment() const { return uint64_t(1) << alignment_exp; }
    };

    // Read access for the host: every byte, whatever the position.
    class Ref {
    public:
        std::span<const uint8_t> bytes() const { return s_->bytes; }
        const State& state() const { return *s_; }

    private:
        friend class DsBuffer;
        explicit Ref(const DsBuffer& b) : s_(&b.state_), borrow_(b.borrow_) {}
        const State* s_;
        SharedBorrow borrow_;
    };
    class RefMut {
    public:
        State& state() const { return *s_; }

    private:
        friend class DsBuffer;
        explicit RefMut(DsBuffer& b) : s_(&b.state_), borrow_(b.borrow_) {}
        State* s_;
        ExclusiveBorrow borrow_;
    };

    DsBuffer(State state, uint64_t id) : state_(std::move(state)), id_(id) {}
    DsBuffer(DsBuffer&& o) noexcept : state_(std::move(o.state_)), id_(o.id_), external_(o.external_) {}

    Ref borrow() const { return Ref(*this); }
    RefMut borrow_mut() { return RefMut(*this); }
    uint64_t id() const { return id_; }

    // Reports the memory the bytes hold now.
    void account(gc::Arena& arena) { external_.update(arena, state_.bytes.capacity()); }
    void finalize(gc::Arena& arena) { external_.release(arena); }

private:
    BorrowFlag borrow_;
    State state_;
    uint64_t id_;
    vm::ExternalBytes external_;
};

// For the host: a buffer that takes over `bytes`, padded with zeros to the alignment (a power of
// two; anything else is a programming error), position 0, with the next buffer id.
DsBuffer buffer_from_bytes(std::vector<uint8_t> bytes, BufferKind kind, uint64_t alignment);
// Moves a buffer onto the heap as a user data with the buffer methods.
vm::UserData* buffer_into_userdata(vm::Context& cx, DsBuffer buffer);

// Registers the 17 buffer constants and the 10 buffer builtins.
void buffer_lib(vm::Context& cx, vm::MagicSet& set);

}  // namespace anvil::stdlib
