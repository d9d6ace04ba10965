// The string builtins: characters where they count characters, bytes where they count bytes.
function fails(f) {
    try {
        f();
        return "no error";
    } catch (e) {
        return string(e);
    }
}
function q(text) {
    return "\"" + text + "\"";
}

show_debug_message("lengths: {0} {1} {2} {3} {4}", string_length("héllo"), string_byte_length("héllo"), string_length(12.5),
    string_length(), string_byte_length([1, 2]));

// Character positions.
show_debug_message("char_at: {0} {1} {2} {3} {4} {5} {6}", q(string_char_at("abc", 0)), q(string_char_at("abc", -3)),
    q(string_char_at("a", 0)), q(string_char_at("abc", 4)), q(string_char_at("abc", 2.9)), q(string_char_at("héllo", 2)),
    q(string_char_at("abc", 1)));
show_debug_message("char_at string index: {0}", fails(function() { string_char_at("abc", "1"); }));
show_debug_message("pos: {0} {1} {2} {3} {4}", string_pos("b", "abcb"), string_last_pos("b", "abcb"), string_pos("x", "abc"),
    string_pos("", "abc"), string_pos("l", "héllo"));
show_debug_message("last_pos: {0} {1}", string_last_pos("l", "héllo"), string_last_pos("é", "héllo"));
show_debug_message("count: {0} {1} {2}", string_count("aa", "aaaa"), string_count("a", "banana"), string_count("x", ""));
show_debug_message("count empty: {0}", fails(function() { string_count("", "abc"); }));
show_debug_message("pos number: {0}", fails(function() { string_pos(1, "a1"); }));

// Cutting.
show_debug_message("copy: {0} {1} {2} {3} {4}", q(string_copy("hello", 2, 3)), q(string_copy("hello", 4, 10)),
    q(string_copy("hello", 9, 1)), q(string_copy("hello", 1, 0)), q(string_copy("héllo", 2, 2)));
show_debug_message("copy 0: {0}", fails(function() { string_copy("hello", 0, 1); }));
show_debug_message("copy -1: {0}", fails(function() { string_copy("hello", -1, 1); }));
show_debug_message("delete: {0} {1} {2} {3} {4}", q(string_delete("hello", 2, 2)), q(string_delete("abcde", 3, -2)),
    q(string_delete("abcde", -1, 1)), q(string_delete("héllo", 2, 1)), q(string_delete("abc", 4, 0)));
show_debug_message("delete 0: {0}", fails(function() { string_delete("abc", 0, 1); }));
show_debug_message("delete past the end: {0}", fails(function() { string_delete("abc", 10, 1); }));
show_debug_message("delete far back: {0}", fails(function() { string_delete("abc", -3, 1); }));
show_debug_message("delete backwards past the start: {0}", fails(function() { string_delete("abc", 2, -3); }));
show_debug_message("insert: {0} {1} {2} {3}", q(string_insert("X", "abc", 1)), q(string_insert("X", "abc", 0)),
    q(string_insert("X", "abc", 99)), q(string_insert("X", "abc", 3)));
// A byte position inside a character moves to that character's start.
show_debug_message("insert inside é: {0}", q(string_insert("X", "héllo", 3)));

// Replacing.
show_debug_message("replace: {0} {1} {2} {3}", string_replace("a.b.c", ".", "-"), string_replace_all("a.b.c", ".", "-"),
    string_replace_all("aaa", "aa", "b"), string_replace_all("abc", "x", "y"));
show_debug_message("replace empty: {0} {1} {2}", string_replace("ab", "", "-"), string_replace_all("ab", "", "-"),
    string_replace_all("é", "", "-"));
show_debug_message("ends_with: {0} {1} {2}", string_ends_with("hello", "llo"), string_ends_with("hello", ""),
    string_ends_with("lo", "hello"));

// Trimming.
show_debug_message("trim: {0} {1} {2}", q(string_trim("  hi \n")), q(string_trim(" 　x ")), q(string_trim("   ")));
show_debug_message("trim patterns: {0} {1} {2} {3}", q(string_trim("-+-x-+-", ["-", "+"])), q(string_trim("xxaxx", ["x"])),
    q(string_trim("ab", [""])), q(string_trim("abab", ["ab"])));
show_debug_message("trim 5: {0}", fails(function() { string_trim("ab", 5); }));
show_debug_message("trim [\"a\", 1]: {0}", fails(function() { string_trim("ab", ["a", 1]); }));
show_debug_message("trim_end: {0} {1} {2} {3} {4}", q(string_trim_end("xx--", ["-"])), q(string_trim_end("x-+-", ["-", "+"])),
    q(string_trim_end("ab ", [])), q(string_trim_end("  ab \t")), q(string_trim_end("a12", [2, 1])));
show_debug_message("trim_end empty pattern: {0}", q(string_trim_end("ab", [""])));
show_debug_message("trim_end 1.5: {0}", q(string_trim_end("x1.5", [1.5])));
show_debug_message("trim_end 5: {0}", fails(function() { string_trim_end("ab", 5); }));
show_debug_message("trim_end [undefined]: {0}", fails(function() { string_trim_end("ab", [undefined]); }));

// Case, digits, ord.
show_debug_message("case: {0} {1} {2}", string_upper("straße"), string_lower("ÀBC"), string_digits("a1b2c3"));
show_debug_message("ord: {0} {1} {2}", ord("A"), ord("€"), ord("😀"));
show_debug_message("ord empty: {0}", fails(function() { ord(""); }));
show_debug_message("ord ab: {0}", fails(function() { ord("ab"); }));
show_debug_message("ord number: {0}", fails(function() { ord(65); }));

// string_format: width total + dec, one more when the value has a fraction.
show_debug_message("format: {0} {1} {2} {3} {4}", q(string_format(5, 3, 2)), q(string_format(5.5, 3, 2)),
    q(string_format(2.5, 1, 0)), q(string_format(3.5, 1, 0)), q(string_format(-1.25, 0, 1)));
show_debug_message("format ties: {0} {1} {2}", q(string_format(0.125, 0, 2)), q(string_format(0.375, 0, 2)),
    q(string_format(1e21, 0, 0)));
show_debug_message("format specials: {0} {1} {2}", q(string_format(NaN, 2, 0)), q(string_format(infinity, 0, 0)),
    q(string_format(-infinity, 5, 1)));
show_debug_message("format width: {0}", fails(function() { string_format(1, 65536, 0); }));
show_debug_message("format negative: {0}", fails(function() { string_format(1, -1, 0); }));

// string(): a string first argument is always a template.
show_debug_message("string: {0} {1} {2} {3}", string("Hi {0}", "you"), string("{0}"), string(1.0), string(12, "ignored"));
