// json_parse and json_stringify: the value mapping, key order, number forms, escapes and the
// reader's messages with their positions.
function fails(f) {
    try {
        f();
        return "no error";
    } catch (e) {
        return string(e);
    }
}
function kinds(values) {
    var out = "";
    for (var i = 0; i < array_length(values); i++) out += typeof(values[i]) + " ";
    return out;
}

var parsed = json_parse("[1, 2.5, -3, 1e2, null, true, \"x\"]");
show_debug_message("parsed: {0} / {1}", parsed, kinds(parsed));
show_debug_message("big: {0} {1} {2}", typeof(json_parse("18446744073709551615")), typeof(json_parse("9223372036854775807")),
    typeof(json_parse("9223372036854775808")));
show_debug_message("negative: {0} {1} {2} {3}", json_parse("-9223372036854775808"), typeof(json_parse("-9223372036854775808")),
    typeof(json_parse("-9223372036854775809")), typeof(json_parse("-0")));
show_debug_message("3 and 3.0: {0} {1}", typeof(json_parse("3")), typeof(json_parse("3.0")));
var obj = json_parse("{\"b\":1,\"a\":2}");
show_debug_message("object: {0} names {1}", obj, struct_get_names(obj));
show_debug_message("stringified: {0}", json_stringify(obj));
show_debug_message("escapes in: {0}", json_parse("\"q\\\"b\\\\s\\/n\\n\\u00e9\\ud83d\\ude00\""));
show_debug_message("nested: {0}", json_parse(" { \"list\" : [ { } , [ ] ] , \"n\" : { \"m\" : null } } "));

// Numbers out.
show_debug_message("numbers: {0} {1} {2} {3} {4} {5}", json_stringify(1), json_stringify(1.0), json_stringify(0.1),
    json_stringify(1e16), json_stringify(-0.0), json_stringify(1e15));
show_debug_message("numbers: {0} {1} {2} {3} {4} {5}", json_stringify(1e-5), json_stringify(1.5e-7), json_stringify(123.456),
    json_stringify(-2.5e20), json_stringify(0.0), json_stringify(1e-6));
show_debug_message("scalars: {0} {1} {2} {3}", json_stringify(undefined), json_stringify(), json_stringify(true),
    json_stringify(-9223372036854775807 - 1));

// Strings out.
var tricky = "a\"b\\c\nd\te/f" + chr_free_controls();
function chr_free_controls() {
    return json_parse("\"\\u0001\\u001f\\b\\f\\r é\"");
}
show_debug_message("string: {0}", json_stringify(tricky));
show_debug_message("round trip: {0}", json_parse(json_stringify(tricky)) == tricky);

// Containers out: own fields only, sorted by key bytes; the same array twice is fine.
var shared = [1, 2];
var holder = {z: shared, a: [shared, shared], B: {}};
struct_set(holder, "", []);
struct_set(holder, "é", 0);
show_debug_message("containers: {0}", json_stringify(holder));
var child = {own: 1};
set_super(child, {inherited: 2});
show_debug_message("own fields: {0}", json_stringify(child));
show_debug_message("ds_map: {0}", json_stringify(ds_map_create()) == string(int64(ds_map_create()) - 1));

// Refused values.
show_debug_message("NaN: {0}", fails(function() { json_stringify(NaN); }));
show_debug_message("inf: {0}", fails(function() { json_stringify([-infinity]); }));
show_debug_message("closure: {0}", fails(function() { json_stringify(function() {}); }));
show_debug_message("callback: {0}", fails(function() { json_stringify({f: show_debug_message}); }));
show_debug_message("pointer: {0}", fails(function() { json_stringify(pointer_null); }));
var loop = [];
array_push(loop, [loop]);
show_debug_message("recursive array: {0}", fails(method({loop: loop}, function() { json_stringify(loop); })));
var knot = {};
knot.me = [knot];
show_debug_message("recursive object: {0}", fails(method({knot: knot}, function() { json_stringify(knot); })));
var deep = [];
var at = deep;
repeat (600) {
    var inner = [];
    array_push(at, inner);
    at = inner;
}
show_debug_message("600 levels: {0}", fails(method({deep: deep}, function() { json_stringify(deep); })));
show_debug_message("not a string: {0}", fails(function() { json_parse(5); }));

// The reader's messages: " at line L column C".
var bad = [
    "[1] x", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{1:2}", "[1 2]", "{\"a\":1 \"b\":2}", "tru", "nul", "[", "{", "\"abc",
    "", "   ", "01", "1.", "1.x", "-", "1e", "1e+", "2e999", "\"\\x\"", "\"\\u12\"", "\"\\uZZZZ\"", "\"\\udc00\"",
    "\"\\ud800x\"", "\"\\ud800\\u0041\"", "\"a\nb\"", "[1,\n  ?]", "{\"a\"", "{\"a\":", "[1,", "\"\\"
];
for (var i = 0; i < array_length(bad); i++) {
    show_debug_message("parse {0}: {1}", json_stringify(bad[i]), fails(method({text: bad[i]}, function() { json_parse(text); })));
}

// Nesting: 127 levels parse, 128 fail.
function nested(levels) {
    var text = "";
    repeat (levels) text += "[";
    repeat (levels) text += "]";
    return text;
}
show_debug_message("127 levels: {0}", fails(function() { json_parse(nested(127)); }));
show_debug_message("128 levels: {0}", fails(function() { json_parse(nested(128)); }));
