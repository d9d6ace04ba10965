// Byte buffers: every data type, the alignment and position rules, growth and the states a failed
// write leaves behind.

#include <gtest/gtest.h>

#include "anvil/stdlib/buffer.hpp"
#include "anvil/stdlib/tests/stdlib_fixture.hpp"
#include "anvil/vm/access.hpp"

using namespace anvil;
using namespace anvil::stdlib;
using namespace anvil::stdlib::test;

namespace {

// A Lib that builds buffers through the script builtins and reads their internal state back
// directly.
struct Buffers : Lib {
    Value make(int64_t size, std::string_view kind, int64_t alignment) {
        return result("buffer_create", {I(size), global(kind), I(alignment)});
    }
    Value type(std::string_view name) { return global(name); }
    static const DsBuffer::State& state(const Value& b) {
        return b.as_user_data()->payload_if<DsBuffer>()->borrow().state();
    }
    // The bytes in hexadecimal, then the position.
    static std::string dump(const Value& b) {
        const DsBuffer::State& s = state(b);
        std::string out;
        static constexpr char hex[] = "0123456789abcdef";
        for (uint8_t byte : s.bytes) {
            if (!out.empty()) out += ' ';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
        return out + " @" + std::to_string(s.position);
    }
};

}  // namespace

TEST(Buffers, CreateAndPad) {
    Buffers lib;
    // The size is rounded up to a multiple of the alignment, so 5 with alignment 4 gives 8 zero
    // bytes.
    EXPECT_EQ(Buffers::dump(lib.make(5, "buffer_fixed", 4)), "00 00 00 00 00 00 00 00 @0");
    EXPECT_EQ(Buffers::dump(lib.make(0, "buffer_grow", 1)), " @0");
    // The kind must be one of the buffer-kind globals: a data-type global fails the UserData type
    // check, and an integer fails the conversion. With alignment 2^62, a size of 1 rounds up to
    // 2^62, which exceeds the 2^31 limit.
    const std::pair<std::vector<Value>, std::string> failures[] = {
        {{I(1), lib.global("buffer_grow"), I(3)}, "error: buffer alignment 3 is not a power of 2"},
        {{I(1), lib.global("buffer_grow"), I(0)}, "error: buffer alignment 0 is not a power of 2"},
        {{I(1), lib.global("buffer_u8"), I(1)}, "error: UserData type mismatch"},
        {{I(1), I(1), I(1)}, "error: type error, expected UserData, found integer"},
        {{I(-1), lib.global("buffer_grow"), I(1)}, "error: type error, expected usize, found integer out of range"},
        {{I(int64_t(1) << 40), lib.global("buffer_grow"), I(1)}, "error: buffer size 1099511627776 is beyond the limit of 2147483648"},
        {{I(1), lib.global("buffer_grow"), I(int64_t(1) << 62)}, "error: buffer size 4611686018427387904 is beyond the limit of 2147483648"},
    };
    for (const auto& [args, want] : failures) EXPECT_EQ(lib.show("buffer_create", args), want);
}

TEST(Buffers, GrowAndAlign) {
    Buffers lib;
    Value b = lib.make(0, "buffer_grow", 4);
    // The first u8 lands at 0 and grows the buffer to one aligned block of 4. The second is
    // aligned up to position 4, leaving the position at 5 and the size at 8.
    EXPECT_EQ(lib.show("buffer_write", {b, lib.type("buffer_u8"), I(1)}), "");
    EXPECT_EQ(Buffers::dump(b), "01 00 00 00 @1");
    EXPECT_EQ(lib.show("buffer_write", {b, lib.type("buffer_u8"), I(2)}), "");
    EXPECT_EQ(Buffers::dump(b), "01 00 00 00 02 00 00 00 @5");
    EXPECT_EQ(lib.show("buffer_get_size", {b}), "8");
    // Reads pad the same way.
    EXPECT_EQ(lib.show("buffer_seek", {b, lib.global("buffer_seek_start"), I(1)}), "");
    EXPECT_EQ(lib.show("buffer_read", {b, lib.type("buffer_u8")}), "2");
}

TEST(Buffers, RoundTripEveryType) {
    Buffers lib;
    Value b = lib.make(0, "buffer_grow", 1);
    // All fixed-width values here total 43 bytes. "hé" takes 3 UTF-8 bytes plus its terminator,
    // ending at 47, and "tail" ends at 51. A u64 of -1 reads back as -1, and a value stored as f32
    // reads back with f32 precision.
    const std::tuple<std::string_view, Value, std::string> values[] = {
        {"buffer_u8", I(255), "255"},
        {"buffer_i8", I(-128), "-128"},
        {"buffer_u16", I(65535), "65535"},
        {"buffer_i16", I(-2), "-2"},
        {"buffer_u32", I(4294967295), "4294967295"},
        {"buffer_i32", I(-70000), "-70000"},
        {"buffer_u64", I(-1), "-1"},
        {"buffer_u64", I(INT64_MAX), "9223372036854775807"},
        {"buffer_f32", F(0.1), "0.10000000149011612"},
        {"buffer_f64", F(0.1), "0.1"},
        {"buffer_bool", F(0.6), "true"},
        {"buffer_string", lib.str("h\u00e9"), "\"h\u00e9\""},
        {"buffer_text", lib.str("tail"), "\"tail\""},
    };
    for (const auto& [type, v, want] : values) EXPECT_EQ(lib.show("buffer_write", {b, lib.type(type), v}), "") << type;
    EXPECT_EQ(lib.show("buffer_seek", {b, lib.global("buffer_seek_start"), I(0)}), "");
    for (const auto& [type, v, want] : values) EXPECT_EQ(lib.show("buffer_read", {b, lib.type(type)}), want) << type;
    // 43 bytes of numbers, "hé" with its zero byte, then "tail".
    EXPECT_EQ(lib.show("buffer_get_size", {b}), "51");
    // Reading one byte at position 51 would end at 52, past the length.
    EXPECT_EQ(lib.show("buffer_read", {b, lib.type("buffer_u8")}), "error: read to pos 52 on buffer of length 51");
    // Bytes ff 80 read little-endian give 0x80ff = 33023, which as a signed 16-bit value is 33023
    // - 65536.
    EXPECT_EQ(lib.show("buffer_peek", {b, I(0), lib.type("buffer_i16")}), "-32513");  // ff 80
    EXPECT_EQ(lib.show("buffer_peek", {b, I(50), lib.type("buffer_u16")}), "error: read to pos 52 on buffer of length 51");
    // A string peek at the very end gives an empty string, but one past the end fails. A text peek
    // runs to the end of the buffer.
    EXPECT_EQ(lib.show("buffer_peek", {b, I(51), lib.type("buffer_string")}), "\"\"");
    EXPECT_EQ(lib.show("buffer_peek", {b, I(52), lib.type("buffer_text")}), "error: read to pos 52 on buffer of length 51");
    EXPECT_EQ(lib.show("buffer_peek", {b, I(47), lib.type("buffer_text")}), "\"tail\"");
}

TEST(Buffers, WriteConversionsAndBytes) {
    Buffers lib;
    // A bool is written as 1 only when the value is truthy, so 0.5 and undefined give 0.
    // buffer_string adds a zero byte and stops at an embedded one, while buffer_text adds none.
    // Non-strings are written in their text form, but numeric types reject strings.
    const std::tuple<std::string_view, Value, std::string> cases[] = {
        {"buffer_u64", I(-1), "ff ff ff ff ff ff ff ff @8"},
        {"buffer_u16", I(70000), "error: type error, expected u16, found integer out of range"},
        {"buffer_bool", F(0.5), "00 @1"},
        {"buffer_bool", F(0.6), "01 @1"},
        {"buffer_bool", U(), "00 @1"},
        {"buffer_bool", lib.str(""), "01 @1"},
        {"buffer_string", lib.str("ab"), "61 62 00 @3"},
        {"buffer_text", lib.str("ab"), "61 62 @2"},
        {"buffer_string", lib.str(std::string_view("a\0b", 3)), "61 00 @2"},
        {"buffer_string", I(12), "31 32 00 @3"},
        {"buffer_text", lib.arr({I(1)}), "5b 31 5d @3"},
        {"buffer_f32", lib.str("1"), "error: type error, expected f32, found string"},
    };
    for (const auto& [type, v, want] : cases) {
        Value b = lib.make(0, "buffer_grow", 1);
        std::string r = lib.show("buffer_write", {b, lib.type(type), v});
        EXPECT_EQ(r.empty() ? Buffers::dump(b) : r, want) << type;
    }
    Value b = lib.make(0, "buffer_grow", 1);
    // A kind global in the type slot, or a type global in the buffer slot, fails the UserData type
    // check.
    EXPECT_EQ(lib.show("buffer_write", {b, lib.global("buffer_grow"), I(1)}), "error: UserData type mismatch");
    EXPECT_EQ(lib.show("buffer_write", {lib.global("buffer_u8"), lib.type("buffer_u8"), I(1)}), "error: UserData type mismatch");
    EXPECT_EQ(lib.show("buffer_write", {I(5), lib.type("buffer_u8"), I(1)}), "error: type error, expected UserData, found integer");
}

TEST(Buffers, FailedWritesKeepTheirState) {
    Buffers lib;
    // A U16 that does not fit leaves the position where it was.
    Value fixed = lib.make(2, "buffer_fixed", 1);
    EXPECT_EQ(lib.show("buffer_seek", {fixed, lib.global("buffer_seek_start"), I(2)}), "");
    // The u16 would end at 4 on a 2-byte buffer, so neither the bytes nor the position change.
    EXPECT_EQ(lib.show("buffer_write", {fixed, lib.type("buffer_u16"), I(1)}), "error: write to pos 4 on buffer of length 2");
    EXPECT_EQ(Buffers::dump(fixed), "00 00 @2");
    // A string whose text fits but whose terminator does not: the text stays written.
    Value two = lib.make(2, "buffer_fixed", 1);
    // The position moved past "ab" before the terminator failed.
    EXPECT_EQ(lib.show("buffer_write", {two, lib.type("buffer_string"), lib.str("ab")}), "error: write to pos 3 on buffer of length 2");
    EXPECT_EQ(Buffers::dump(two), "61 62 @2");
    // After a delete a fixed buffer has room for nothing; a growing one grows again.
    EXPECT_EQ(lib.show("buffer_delete", {two}), "");
    EXPECT_EQ(lib.show("buffer_get_size", {two}), "0");
    EXPECT_EQ(lib.show("buffer_write", {two, lib.type("buffer_u8"), I(1)}), "error: write to pos 1 on buffer of length 0");
    // With alignment 2, one u8 grows the buffer to 2 bytes.
    Value grow = lib.make(4, "buffer_grow", 2);
    EXPECT_EQ(lib.show("buffer_delete", {grow}), "");
    EXPECT_EQ(lib.show("buffer_write", {grow, lib.type("buffer_u8"), I(9)}), "");
    EXPECT_EQ(Buffers::dump(grow), "09 00 @1");
}

TEST(Buffers, Seek) {
    Buffers lib;
    Value b = lib.make(8, "buffer_fixed", 1);
    // Each row gives the origin, the offset and the resulting position on an 8-byte buffer.
    // Positions are clamped to [0, 8]: end+5 gives 8 and start-3 gives 0. Relative INT64_MAX from
    // 6 stops at 8.
    const std::tuple<std::string_view, int64_t, uint64_t> moves[] = {
        {"buffer_seek_end", 5, 8},       {"buffer_seek_start", -3, 0}, {"buffer_seek_start", 3, 3},
        {"buffer_seek_relative", 2, 5},  {"buffer_seek_relative", -9, 0}, {"buffer_seek_end", -2, 6},
        {"buffer_seek_relative", INT64_MAX, 8},
    };
    for (const auto& [origin, offset, want] : moves) {
        EXPECT_EQ(lib.show("buffer_seek", {b, lib.global(origin), I(offset)}), "");
        EXPECT_EQ(Buffers::state(b).position, want) << origin << " " << offset;
    }
    EXPECT_EQ(lib.show("buffer_seek", {b, lib.type("buffer_u8"), I(0)}), "error: UserData type mismatch");
}

TEST(Buffers, Fill) {
    Buffers lib;
    Value one = lib.make(4, "buffer_grow", 1);
    Value four = lib.make(4, "buffer_grow", 4);
    // Strings have no fixed width, so they cannot fill. A width that is not a multiple of the
    // alignment is rejected, and so is a length that is not a multiple of the width.
    EXPECT_EQ(lib.show("buffer_fill", {one, I(0), lib.type("buffer_string"), lib.str("x"), I(4)}),
              "error: data width not a whole multiple of the alignment 1");
    EXPECT_EQ(lib.show("buffer_fill", {four, I(0), lib.type("buffer_u8"), I(1), I(4)}),
              "error: data width not a whole multiple of the alignment 4");
    EXPECT_EQ(lib.show("buffer_fill", {one, I(0), lib.type("buffer_u16"), I(1), I(5)}),
              "error: requested write length 5 not a whole multiple of data width 2");
    EXPECT_EQ(lib.show("buffer_fill", {one, I(0), lib.type("buffer_u64"), I(-1), I(8)}),
              "error: type error, expected u64, found integer out of range");
    // Nothing to fill: nothing converted either.
    EXPECT_EQ(lib.show("buffer_fill", {one, I(2), lib.type("buffer_u64"), lib.str("bad"), I(2)}), "");
    EXPECT_EQ(lib.show("buffer_fill", {one, I(3), lib.type("buffer_u8"), I(1), I(1)}), "");
    Value fixed = lib.make(4, "buffer_fixed", 1);
    // A fixed buffer takes bytes until it runs out: four 7s stay written, and the fill leaves the
    // position at 0.
    EXPECT_EQ(lib.show("buffer_fill", {fixed, I(0), lib.type("buffer_u8"), I(7), I(6)}), "error: write to pos 5 on buffer of length 4");
    EXPECT_EQ(Buffers::dump(fixed), "07 07 07 07 @0");
    // Three u16 values are written over bytes 2 to 7. 258 is stored low byte first as 02 01, and
    // the position stays 0.
    EXPECT_EQ(lib.show("buffer_fill", {one, I(2), lib.type("buffer_u16"), I(258), I(8)}), "");
    EXPECT_EQ(Buffers::dump(one), "00 00 02 01 02 01 02 01 @0");
    EXPECT_EQ(lib.show("buffer_fill", {four, I(0), lib.type("buffer_bool"), I(1), I(4)}),
              "error: data width not a whole multiple of the alignment 4");
}

TEST(Buffers, TextReads) {
    Buffers lib;
    Value b = lib.make(0, "buffer_grow", 1);
    // The buffer holds "one", 0, "two", 0, then 0xff.
    EXPECT_EQ(lib.show("buffer_write", {b, lib.type("buffer_string"), lib.str("one")}), "");
    EXPECT_EQ(lib.show("buffer_write", {b, lib.type("buffer_string"), lib.str("two")}), "");
    EXPECT_EQ(lib.show("buffer_write", {b, lib.type("buffer_u8"), I(0xff)}), "");
    EXPECT_EQ(lib.show("buffer_seek", {b, lib.global("buffer_seek_start"), I(0)}), "");
    // A read stops at the zero byte and moves past it.
    EXPECT_EQ(lib.show("buffer_read", {b, lib.type("buffer_string")}), "\"one\"");
    EXPECT_EQ(lib.show("buffer_read", {b, lib.type("buffer_text")}), "\"two\"");
    EXPECT_EQ(lib.show("buffer_read", {b, lib.type("buffer_text")}), "error: invalid utf-8 sequence of 1 bytes from index 0");
    EXPECT_EQ(Buffers::state(b).position, 9u);  // moved all the same
    EXPECT_EQ(lib.show("buffer_read", {b, lib.type("buffer_string")}), "\"\"");
    Value cut = lib.make(0, "buffer_grow", 1);
    // "xé" takes bytes 0 to 2. The 0xe2 at index 3 starts a multi-byte sequence that never
    // finishes.
    EXPECT_EQ(lib.show("buffer_write", {cut, lib.type("buffer_text"), lib.str("x\u00e9")}), "");
    EXPECT_EQ(lib.show("buffer_write", {cut, lib.type("buffer_u8"), I(0xe2)}), "");
    EXPECT_EQ(lib.show("buffer_peek", {cut, I(0), lib.type("buffer_text")}), "error: incomplete utf-8 byte sequence from index 3");
}

TEST(Buffers, SizesAddressesAndMethods) {
    Buffers lib;
    const std::pair<std::string_view, std::string> sizes[] = {
        {"buffer_u8", "1"}, {"buffer_i16", "2"}, {"buffer_f32", "4"}, {"buffer_u64", "8"}, {"buffer_bool", "1"},
        {"buffer_string", "error: String does not have a fixed width"},
        {"buffer_text", "error: Text does not have a fixed width"},
    };
    for (const auto& [type, want] : sizes) EXPECT_EQ(lib.show("buffer_sizeof", {lib.type(type)}), want);
    Value b = lib.make(4, "buffer_fixed", 1);
    // The address is a pointer UserData holding the address of the buffer's byte storage.
    Value address = lib.result("buffer_get_address", {b});
    EXPECT_EQ(lib.show("is_ptr", {address}), "true");
    EXPECT_EQ(address.as_user_data()->payload_if<Pointer>()->address,
              reinterpret_cast<uintptr_t>(Buffers::state(b).bytes.data()));
    // Numeric and JSON conversions give the buffer's id. The next buffer created gets the
    // following id.
    const uint64_t id = b.as_user_data()->payload_if<DsBuffer>()->id();
    EXPECT_EQ(lib.show("int64", {b}), std::to_string(id));
    EXPECT_EQ(lib.show("real", {b}), std::to_string(id) + ".0");
    EXPECT_EQ(lib.show("json_stringify", {b}), "\"" + std::to_string(id) + "\"");
    EXPECT_EQ(lib.result("buffer_create", {I(0), lib.global("buffer_grow"), I(1)})
                  .as_user_data()->payload_if<DsBuffer>()->id(),
              id + 1);
    const Value index = I(0);
    // A buffer has no indexing or fields, so both lookups report the missing method.
    auto r = vm::get_index(lib.cx, b, {&index, 1});
    EXPECT_EQ(r.error().message(), "`UserDataMethods` impl does not have a get_index method");
    EXPECT_EQ(vm::get_field(lib.cx, b, vm::intern_string(lib.cx, "x")).error().message(),
              "`UserDataMethods` impl does not have a get_field method");
}

TEST(Buffers, HostInterface) {
    Buffers lib;
    // Three bytes with alignment 4 are padded to 4.
    DsBuffer buffer = buffer_from_bytes({1, 2, 3}, BufferKind::Grow, 4);
    EXPECT_EQ(buffer.borrow().bytes().size(), 4u);
    Value b = lib.pin(Value::user_data(buffer_into_userdata(lib.cx, std::move(buffer))));
    // From position 0, bytes 01 02 read little-endian as 0x0201 = 513, and the position moves to
    // 2.
    EXPECT_EQ(lib.show("buffer_read", {b, lib.type("buffer_u16")}), "513");
    EXPECT_EQ(Buffers::dump(b), "01 02 03 00 @2");
}

TEST(Buffers, TextFormRunsBeforeTheBufferIsHeld) {
    Buffers lib;
    // The struct's toString writes into the very buffer being written.
    Value b = lib.make(0, "buffer_grow", 1);
    // Calls buffer_write(b, buffer_u8, 7) through the magic slots that lib.position finds, then
    // returns "S". The outer write converts the struct to text before taking the buffer. So the
    // inner write puts 07 at 0, and "S" (0x53) follows at position 1.
    TestFunction to_string{R"(
        get_magic r0 m)" + std::to_string(lib.position("buffer_write")) + R"(
        load_constant r1 c0
        get_magic r2 m)" + std::to_string(lib.position("buffer_u8")) + R"(
        load_constant r3 c1
        push_stack_frame
        stack_push_3 r1 r2 r3
        call false r0 r0
        pop_stack_frame
        load_constant r4 c2
        push_stack_frame
        stack_push_1 r4
        return
    )", {b, I(7), lib.str("S")}};
    Value s = lib.obj({{"toString", lib.fn(to_string)}});
    EXPECT_EQ(lib.show("buffer_write", {b, lib.type("buffer_text"), s}), "");
    EXPECT_EQ(Buffers::dump(b), "07 53 @2");
}
