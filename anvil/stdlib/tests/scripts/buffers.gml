// Byte buffers: alignment, growth, every data type, text reads and writes, seeks, fills, peeks and
// the state a failing call leaves behind.
function fails(f) {
    try {
        f();
        return "no error";
    } catch (e) {
        return string(e);
    }
}
// The bytes of a buffer in hexadecimal.
function dump(b) {
    var out = "";
    var n = buffer_get_size(b);
    for (var i = 0; i < n; i++) {
        var v = buffer_peek(b, i, buffer_u8);
        out += string_char_at("0123456789abcdef", v div 16 + 1) + string_char_at("0123456789abcdef", v % 16 + 1) + " ";
    }
    return string("[{0}] len {1}", string_trim_end(out), n);
}

show_debug_message("sizes: {0} {1} {2}", buffer_get_size(buffer_create(5, buffer_fixed, 4)),
    buffer_get_size(buffer_create(0, buffer_grow, 1)), buffer_get_size(buffer_create(3, buffer_grow, 8)));
show_debug_message("alignment 3: {0}", fails(function() { buffer_create(1, buffer_grow, 3); }));
show_debug_message("alignment 0: {0}", fails(function() { buffer_create(1, buffer_grow, 0); }));
show_debug_message("kind check: {0}", fails(function() { buffer_create(1, buffer_u8, 1); }));
show_debug_message("kind number: {0}", fails(function() { buffer_create(1, 1, 1); }));
show_debug_message("negative size: {0}", fails(function() { buffer_create(-1, buffer_grow, 1); }));
show_debug_message("too large: {0}", fails(function() { buffer_create(4294967296, buffer_grow, 1); }));

// Alignment pads every positioned write.
var g = buffer_create(0, buffer_grow, 4);
buffer_write(g, buffer_u8, 1);
show_debug_message("one u8: {0}", dump(g));
buffer_write(g, buffer_u8, 2);
show_debug_message("two u8: {0}", dump(g));
buffer_seek(g, buffer_seek_start, 0);
show_debug_message("read back: {0} {1}", buffer_read(g, buffer_u8), buffer_read(g, buffer_u8));

// Every fixed-width type, little-endian, and read back.
var all = buffer_create(0, buffer_grow, 1);
var types = [buffer_u8, buffer_i8, buffer_u16, buffer_i16, buffer_u32, buffer_i32, buffer_u64, buffer_f32, buffer_f64, buffer_bool];
var values = [255, -128, 65535, -32768, 4294967295, -2147483648, -1, 1.5, 0.1, 0.6];
for (var i = 0; i < array_length(types); i++) buffer_write(all, types[i], values[i]);
show_debug_message("all types: {0}", dump(all));
buffer_seek(all, buffer_seek_start, 0);
var back = [];
for (var i = 0; i < array_length(types); i++) array_push(back, buffer_read(all, types[i]));
show_debug_message("read: {0}", back);
show_debug_message("sizeof: {0} {1} {2} {3}", buffer_sizeof(buffer_u8), buffer_sizeof(buffer_u64), buffer_sizeof(buffer_f32),
    buffer_sizeof(buffer_bool));
show_debug_message("sizeof text: {0}", fails(function() { buffer_sizeof(buffer_text); }));
show_debug_message("sizeof string: {0}", fails(function() { buffer_sizeof(buffer_string); }));
show_debug_message("sizeof grow: {0}", fails(function() { buffer_sizeof(buffer_grow); }));

// u64 above 2^63 reads back negative; f32 rounds.
var big = buffer_create(8, buffer_fixed, 1);
buffer_write(big, buffer_u64, 9223372036854775807);
buffer_seek(big, buffer_seek_start, 0);
show_debug_message("u64 max: {0}", buffer_read(big, buffer_u64));
var f = buffer_create(4, buffer_fixed, 1);
buffer_write(f, buffer_f32, 0.1);
show_debug_message("f32 of 0.1: {0} {1}", buffer_peek(f, 0, buffer_f32), dump(f));

// Range errors.
show_debug_message("u16 70000: {0}", fails(function() { buffer_write(buffer_create(2, buffer_grow, 1), buffer_u16, 70000); }));
show_debug_message("u8 -1: {0}", fails(function() { buffer_write(buffer_create(2, buffer_grow, 1), buffer_u8, -1); }));
show_debug_message("i8 string: {0}", fails(function() { buffer_write(buffer_create(2, buffer_grow, 1), buffer_i8, "1"); }));
show_debug_message("f64 undefined: {0}", fails(function() { buffer_write(buffer_create(8, buffer_grow, 1), buffer_f64); }));

// Bool stores the truth of the value.
var bools = buffer_create(0, buffer_grow, 1);
buffer_write(bools, buffer_bool, 0.5);
buffer_write(bools, buffer_bool, 0.6);
buffer_write(bools, buffer_bool, undefined);
buffer_write(bools, buffer_bool, "text");
buffer_write(bools, buffer_bool, -1);
show_debug_message("bools: {0}", dump(bools));

// A fixed buffer that ends: the position stays where it was.
var fixed = buffer_create(2, buffer_fixed, 1);
buffer_seek(fixed, buffer_seek_start, 2);
show_debug_message("u16 past the end: {0}", fails(method({b: fixed}, function() { buffer_write(b, buffer_u16, 1); })));
show_debug_message("then a u8 at the end: {0}", fails(method({b: fixed}, function() { buffer_write(b, buffer_u8, 1); })));
buffer_seek(fixed, buffer_seek_start, 1);
buffer_write(fixed, buffer_u8, 7);
show_debug_message("position was 2 after the failures, 1 now: {0}", dump(fixed));
show_debug_message("read past the end: {0}", fails(method({b: fixed}, function() { buffer_read(b, buffer_u16); })));

// Strings and texts.
var s = buffer_create(0, buffer_grow, 1);
buffer_write(s, buffer_string, "ab");
buffer_write(s, buffer_text, "ab");
buffer_write(s, buffer_string, "é");
show_debug_message("string, text, string: {0}", dump(s));
buffer_seek(s, buffer_seek_start, 0);
show_debug_message("read: {0} {1} {2}", buffer_read(s, buffer_string), buffer_read(s, buffer_text), buffer_read(s, buffer_string));
show_debug_message("at the end: \"{0}\"", buffer_read(s, buffer_string));
var zero = buffer_create(0, buffer_grow, 1);
buffer_write(zero, buffer_string, json_parse("\"a\\u0000b\""));
buffer_write(zero, buffer_text, json_parse("\"c\\u0000d\""));
show_debug_message("zero bytes inside: {0}", dump(zero));
buffer_seek(zero, buffer_seek_start, 0);
show_debug_message("read up to the zero byte: {0} {1} {2}", buffer_read(zero, buffer_string), buffer_read(zero, buffer_text),
    buffer_read(zero, buffer_text));
var numbers = buffer_create(0, buffer_grow, 1);
buffer_write(numbers, buffer_text, 1.5);
buffer_write(numbers, buffer_string, [1, "a"]);
show_debug_message("text of values: {0}", dump(numbers));
var aligned = buffer_create(0, buffer_grow, 4);
buffer_write(aligned, buffer_u8, 9);
buffer_write(aligned, buffer_string, "xyz");
show_debug_message("aligned string, unaligned terminator: {0}", dump(aligned));
var full = buffer_create(2, buffer_fixed, 1);
show_debug_message("string that fills a fixed buffer: {0}", fails(method({b: full}, function() { buffer_write(b, buffer_string, "ab"); })));
show_debug_message("text stays written: {0}", dump(full));
buffer_seek(full, buffer_seek_start, 0);
show_debug_message("read without a terminator: {0}", buffer_read(full, buffer_string));
show_debug_message("peek at the end: \"{0}\"", buffer_peek(full, 2, buffer_string));
show_debug_message("peek past the end: {0}", fails(method({b: full}, function() { buffer_peek(b, 3, buffer_text); })));
show_debug_message("peek u16 past the end: {0}", fails(method({b: full}, function() { buffer_peek(b, 1, buffer_u16); })));
show_debug_message("toString fails: {0}", fails(function() { buffer_write(buffer_create(0, buffer_grow, 1), buffer_text, {toString: 1}); }));

// Bytes that are not UTF-8.
var bad = buffer_create(0, buffer_grow, 1);
buffer_write(bad, buffer_u8, 65);
buffer_write(bad, buffer_u8, 255);
buffer_write(bad, buffer_u8, 66);
buffer_write(bad, buffer_u8, 0);
buffer_write(bad, buffer_u8, 67);
buffer_write(bad, buffer_u8, 226);
buffer_write(bad, buffer_u8, 130);
buffer_seek(bad, buffer_seek_start, 0);
show_debug_message("invalid: {0}", fails(method({b: bad}, function() { buffer_read(b, buffer_string); })));
show_debug_message("moved on past the zero byte: {0}", buffer_read(bad, buffer_u8));
show_debug_message("incomplete: {0}", fails(method({b: bad}, function() { buffer_read(b, buffer_text); })));
show_debug_message("peek from 5: {0}", fails(method({b: bad}, function() { buffer_peek(b, 5, buffer_text); })));

// Seeks clamp to the buffer.
var k = buffer_create(8, buffer_fixed, 1);
buffer_seek(k, buffer_seek_end, 5);
show_debug_message("seek past the end: {0}", fails(method({b: k}, function() { buffer_read(b, buffer_u8); })));
buffer_seek(k, buffer_seek_start, -3);
buffer_write(k, buffer_u8, 1);
buffer_seek(k, buffer_seek_relative, 2);
buffer_write(k, buffer_u8, 2);
buffer_seek(k, buffer_seek_end, -1);
buffer_write(k, buffer_u8, 3);
buffer_seek(k, buffer_seek_relative, -9223372036854775807);
buffer_write(k, buffer_u8, 4);
show_debug_message("seeks: {0}", dump(k));
show_debug_message("seek origin: {0}", fails(method({b: k}, function() { buffer_seek(b, buffer_fixed, 0); })));

// Fills.
show_debug_message("fill string: {0}", fails(function() { buffer_fill(buffer_create(4, buffer_grow, 1), 0, buffer_string, "a", 4); }));
show_debug_message("fill u8 at alignment 4: {0}", fails(function() { buffer_fill(buffer_create(4, buffer_grow, 4), 0, buffer_u8, 1, 4); }));
show_debug_message("fill 5 with u16: {0}", fails(function() { buffer_fill(buffer_create(8, buffer_grow, 1), 0, buffer_u16, 1, 5); }));
var fill = buffer_create(4, buffer_fixed, 1);
show_debug_message("fill past a fixed end: {0}", fails(method({b: fill}, function() { buffer_fill(b, 0, buffer_u8, 7, 6); })));
show_debug_message("filled before the failure: {0}", dump(fill));
show_debug_message("fill u64 -1: {0}", fails(method({b: fill}, function() { buffer_fill(b, 0, buffer_u64, -1, 8); })));
var grown = buffer_create(0, buffer_grow, 2);
buffer_fill(grown, 2, buffer_u16, 258, 6);
buffer_fill(grown, 0, buffer_u16, "not converted", 0);
show_debug_message("fill grows: {0}", dump(grown));

// Delete empties the buffer; a grow buffer can be written again, a fixed one cannot.
var del = buffer_create(4, buffer_fixed, 1);
buffer_write(del, buffer_u8, 1);
buffer_delete(del);
show_debug_message("deleted: size {0}, write {1}", buffer_get_size(del), fails(method({b: del}, function() { buffer_write(b, buffer_u8, 1); })));
var again = buffer_create(4, buffer_grow, 1);
buffer_delete(again);
buffer_write(again, buffer_u8, 5);
show_debug_message("grow after delete: {0}", dump(again));

// Addresses, ids and types.
var addr = buffer_get_address(g);
show_debug_message("address: {0} {1} {2}", is_ptr(addr), typeof(addr), is_ptr(g));
var next = buffer_create(1, buffer_grow, 1);
show_debug_message("ids: {0} {1}", int64(next) - int64(again), real(next) - real(again));
show_debug_message("write to a list: {0}", fails(function() { buffer_write(ds_list_create(), buffer_u8, 1); }));
show_debug_message("write to a number: {0}", fails(function() { buffer_write(5, buffer_u8, 1); }));
show_debug_message("type number: {0}", fails(function() { buffer_write(buffer_create(1, buffer_grow, 1), 0, 1); }));
show_debug_message("index: {0}", fails(method({b: g}, function() { return b[0]; })));
show_debug_message("field: {0}", fails(method({b: g}, function() { b.size = 1; })));
show_debug_message("text: {0}", string(g));
