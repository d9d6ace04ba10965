/*
 * Implements the string builtins named in `kStringBuiltins`, which `string_lib` registers. Each
 * builtin reads its arguments from the execution, works on byte views of the strings, and pushes
 * its result, mostly as interned text through `push_text`. Positions and counts given by scripts
 * are in UTF-8 characters and are turned into byte offsets with the utf8 helpers; `string_insert`
 * is the exception, taking a byte index. Builtins that can grow text check the final length with
 * `vm::check_string_length`. Those whose result equals their input push the original value rather
 * than a new string.
 */
#include "anvil/stdlib/strings.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/stdlib/format.hpp"
#include "anvil/stdlib/library.hpp"
#include "anvil/stdlib/utf8.hpp"
#include "anvil/util/white_space.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/limits.hpp"
#include "anvil/vm/string.hpp"

namespace anvil::stdlib {

namespace {

using vm::Execution;

vm::RuntimeError message(std::string_view text) { return vm::RuntimeError(vm::MessageError{std::string(text)}); }

void push_text(vm::Context& cx, Execution& ex, std::string_view text) { ex.push(vm::intern_value(cx, text)); }

// ---- Conversion to text ----------------------------------------------------------------------

class StringSink {
public:
    explicit StringSink(std::string& out) : out_(out) {}
    Result<void, vm::RuntimeError> write(std::string_view text) {
        // The sum is formed in 64 bits and checked before appending, so a refused write leaves
        // `out_` unchanged.
        const uint64_t length = uint64_t(out_.size()) + text.size();
        if (length > vm::kMaxStringLength) {
            return unexpected(vm::RuntimeError(TooLarge{"string length", length, vm::kMaxStringLength}));
        }
        out_ += text;
        return {};
    }

private:
    std::string& out_;
};

// Writes to standard output under its (re-entrant) stream lock.
class StdoutSink {
public:
    Result<void, vm::RuntimeError> write(std::string_view text) {
        // An empty write succeeds without calling `fwrite`. A short write is reported with the
        // text for the current `errno`.
        if (text.empty() || std::fwrite(text.data(), 1, text.size(), stdout) == text.size()) return {};
        return unexpected(vm::RuntimeError(FmtError{std::string("failed to write to standard output: ") + std::strerror(errno)}));
    }
};

class StdoutLock {
public:
    // Holding the stream lock for the whole message keeps other threads' output out of the middle
    // of it. The destructor releases the lock on every return path.
    StdoutLock() { flockfile(stdout); }
    ~StdoutLock() { funlockfile(stdout); }
    StdoutLock(const StdoutLock&) = delete;
    StdoutLock& operator=(const StdoutLock&) = delete;
};

Outcome builtin_string(vm::Context& cx, Execution& ex) {
    if (ex.arg_count() == 0) {
        push_text(cx, ex, "undefined");
        return {};
    }
    Value first = ex.arg(0);
    // A non-string first argument is converted on its own and any further arguments are ignored;
    // only a string first argument is used as a template.
    if (!first.is_string()) {
        ex.clear();
        ex.push(Value::string(ANVIL_TRY(value_to_string(cx, ex.thread(), first))));
        return {};
    }
    std::string text;
    StringSink sink(text);
    // The template's arguments start one slot above the stack bottom, right after the template
    // itself. As the text grows, `StringSink` refuses any write past `vm::kMaxStringLength`.
    ANVIL_TRY(expand_template(sink, cx, ex.thread(), first.as_string()->view(), ex.stack_bottom() + 1,
                              ex.arg_count() - 1));
    // The arena check runs on the finished text, separately from the sink's fixed limit.
    ANVIL_TRY(vm::check_string_length(cx.arena(), text.size()));
    ex.clear();
    push_text(cx, ex, text);
    return {};
}

Outcome builtin_show_debug_message(vm::Context& cx, Execution& ex) {
    vm::String* tmpl = ANVIL_TRY(arg_string(ex.arg(0)));
    const size_t args = ex.arg_count() - 1;
    StdoutSink sink;
    {
        StdoutLock lock;
        // Expansion writes straight to standard output, so an error partway through leaves the
        // text written so far. The lock is still released when `lock` goes out of scope.
        ANVIL_TRY(expand_template(sink, cx, ex.thread(), tmpl->view(), ex.stack_bottom() + 1, args));
        ANVIL_TRY(sink.write("\n"));
        std::fflush(stdout);
    }
    ex.clear();
    return {};
}

Outcome builtin_string_length(vm::Context& cx, Execution& ex) {
    auto [v] = take_args<1>(ex);
    vm::String* s = ANVIL_TRY(value_to_string(cx, ex.thread(), v));
    // Accepts any value and converts it first. The count is in characters, not bytes as in
    // `string_byte_length`.
    ex.push(Value::integer(int64_t(utf8::count_chars(s->view()))));
    return {};
}

Outcome builtin_string_byte_length(vm::Context& cx, Execution& ex) {
    auto [v] = take_args<1>(ex);
    vm::String* s = ANVIL_TRY(value_to_string(cx, ex.thread(), v));
    ex.push(Value::integer(int64_t(s->size())));
    return {};
}

Outcome builtin_ord(vm::Context&, Execution& ex) {
    auto [arg] = take_args<1>(ex);
    std::string_view s = ANVIL_TRY(arg_string(arg))->view();
    if (!s.empty()) {
        utf8::Decoded d = utf8::decode_first(s);
        // Accepts only a text that decodes as exactly one character. A U+FFFD of length 1 from a
        // byte at or above 0x80 marks a byte that did not decode and is refused; a real U+FFFD,
        // which is three bytes long, is accepted.
        if (d.length == s.size() && !(d.code_point == 0xFFFD && d.length == 1 && static_cast<unsigned char>(s[0]) >= 0x80)) {
            ex.push(Value::integer(int64_t(d.code_point)));
            return {};
        }
    }
    return unexpected(message("`ord` must be given a single character string"));
}

// ---- Positions and searches --------------------------------------------------------------------

Outcome builtin_string_char_at(vm::Context& cx, Execution& ex) {
    auto [str_arg, index_arg] = take_args<2>(ex);
    std::string_view s = ANVIL_TRY(arg_string(str_arg))->view();
    int64_t index = ANVIL_TRY(vm::from_value_i64(index_arg));
    // Index k skips k - 1 characters, so index 1 gives the first character.
    uint64_t skip = index <= 0 ? 1 : uint64_t(index) - 1;
    size_t start = utf8::skip_chars(s, 0, skip);
    size_t end = utf8::skip_chars(s, start, 1);
    push_text(cx, ex, s.substr(start, end - start));
    return {};
}

Outcome builtin_string_digits(vm::Context& cx, Execution& ex) {
    auto [arg] = take_args<1>(ex);
    std::string_view s = ANVIL_TRY(arg_string(arg))->view();
    std::string digits;
    for (char c : s)
        if (c >= '0' && c <= '9') digits += c;
    push_text(cx, ex, digits);
    return {};
}

Outcome builtin_string_pos(vm::Context&, Execution& ex) {
    auto [sub_arg, str_arg] = take_args<2>(ex);
    std::string_view sub = ANVIL_TRY(arg_string(sub_arg))->view();
    std::string_view s = ANVIL_TRY(arg_string(str_arg))->view();
    size_t at = s.find(sub);
    // The byte offset of the match becomes a 1-based character position by counting the characters
    // before it; 0 means not found. Worked: in "héllo" the first "l" is at byte 3, and "hé" holds
    // 2 characters, so the result is 3. An empty `sub` matches at the start, giving 1.
    ex.push(Value::integer(at == std::string_view::npos ? 0 : int64_t(utf8::count_chars(s.substr(0, at)) + 1)));
    return {};
}

Outcome builtin_string_last_pos(vm::Context&, Execution& ex) {
    auto [sub_arg, str_arg] = take_args<2>(ex);
    std::string_view sub = ANVIL_TRY(arg_string(sub_arg))->view();
    std::string_view s = ANVIL_TRY(arg_string(str_arg))->view();
    size_t at = s.rfind(sub);
    // An empty `sub` matches at the end, giving the character count plus 1.
    ex.push(Value::integer(at == std::string_view::npos ? 0 : int64_t(utf8::count_chars(s.substr(0, at)) + 1)));
    return {};
}

Outcome builtin_string_count(vm::Context&, Execution& ex) {
    auto [sub_arg, str_arg] = take_args<2>(ex);
    std::string_view sub = ANVIL_TRY(arg_string(sub_arg))->view();
    std::string_view s = ANVIL_TRY(arg_string(str_arg))->view();
    if (sub.empty()) return unexpected(message("substr cannot be empty in `string_count`"));
    int64_t n = 0;
    // Each search resumes after the previous match, so matches do not overlap: "aaaa" holds "aa"
    // twice. An empty `sub` is refused above, because it would match at the same place forever.
    for (size_t at = s.find(sub); at != std::string_view::npos; at = s.find(sub, at + sub.size())) ++n;
    ex.push(Value::integer(n));
    return {};
}

Outcome builtin_string_ends_with(vm::Context&, Execution& ex) {
    auto [str_arg, sub_arg] = take_args<2>(ex);
    std::string_view s = ANVIL_TRY(arg_string(str_arg))->view();
    std::string_view sub = ANVIL_TRY(arg_string(sub_arg))->view();
    // Compares bytes; an empty `sub` is always a suffix.
    ex.push(Value::boolean(s.ends_with(sub)));
    return {};
}

// ---- Cutting and rebuilding -------------------------------------------------------------------

Outcome builtin_string_copy(vm::Context& cx, Execution& ex) {
    auto [str_arg, index_arg, count_arg] = take_args<3>(ex);
    std::string_view s = ANVIL_TRY(arg_string(str_arg))->view();
    uint64_t index = ANVIL_TRY(vm::from_value_usize(index_arg));
    uint64_t count = ANVIL_TRY(vm::from_value_usize(count_arg));
    // Both numbers count characters. Worked: "héllo" with index 2 and count 3 skips "h" and gives
    // "éll".
    if (index == 0) return unexpected(message("index given to `string_copy` is 1-indexed and cannot be 0"));
    size_t start = utf8::skip_chars(s, 0, index - 1);
    size_t end = utf8::skip_chars(s, start, count);
    push_text(cx, ex, s.substr(start, end - start));
    return {};
}

Outcome builtin_string_delete(vm::Context& cx, Execution& ex) {
    auto [str_arg, index_arg, count_arg] = take_args<3>(ex);
    std::string_view s = ANVIL_TRY(arg_string(str_arg))->view();
    int64_t index = ANVIL_TRY(vm::from_value_isize(index_arg));
    int64_t count = ANVIL_TRY(vm::from_value_isize(count_arg));
    if (index == 0) return unexpected(message("index given to `string_delete` is 1-indexed and cannot be 0"));
    const uint64_t n = utf8::count_chars(s);
    int64_t start;
    // Only INT64_MIN fails here. The 0-based start and the count then go to `array_range`, which
    // resolves them against the character count n.
    if (__builtin_sub_overflow(index, 1, &start)) return unexpected(ArrayIndexError{INT64_MIN, n});
    ArrayRange range = ANVIL_TRY(array_range(n, start, count));
    size_t from = utf8::skip_chars(s, 0, range.start);
    size_t to = utf8::skip_chars(s, from, range.size());
    std::string text;
    // The removed bytes are subtracted up front, so the reserve is exact.
    text.reserve(s.size() - (to - from));
    text.append(s.substr(0, from));
    text.append(s.substr(to));
    push_text(cx, ex, text);
    return {};
}

Outcome builtin_string_insert(vm::Context& cx, Execution& ex) {
    auto [sub_arg, str_arg, index_arg] = take_args<3>(ex);
    std::string_view sub = ANVIL_TRY(arg_string(sub_arg))->view();
    std::string_view s = ANVIL_TRY(arg_string(str_arg))->view();
    uint64_t index = ANVIL_TRY(vm::from_value_usize(index_arg));
    // Unlike the other positions here, this index counts bytes. 0 is treated as 1, and an index
    // past the end appends.
    uint64_t p = index == 0 ? 0 : index - 1;
    if (p > s.size()) p = s.size();
    // A byte position inside a character moves to that character's start.
    size_t at = utf8::char_start(s, size_t(p));
    ANVIL_TRY(vm::check_string_length(cx.arena(), uint64_t(s.size()) + sub.size()));
    std::string text;
    text.reserve(s.size() + sub.size());
    text.append(s.substr(0, at));
    text.append(sub);
    text.append(s.substr(at));
    push_text(cx, ex, text);
    return {};
}

// The length of the text `replace_text` makes, worked out before any of it is built; saturates.
uint64_t replaced_length(std::string_view s, std::string_view sub, std::string_view with, bool all) {
    uint64_t count;
    if (sub.empty()) {
        // With an empty `sub`, replacing all inserts `with` before every character and once at the
        // end; replacing only the first inserts it once.
        count = all ? utf8::count_chars(s) + 1 : 1;
    } else {
        count = 0;
        for (size_t at = s.find(sub); at != std::string_view::npos; at = s.find(sub, at + sub.size())) {
            ++count;
            if (!all) break;
        }
    }
    uint64_t added, length;
    // Matches do not overlap, so count * sub.size() never exceeds s.size(); only the growth can
    // overflow, and then the length saturates at UINT64_MAX. Worked: "a.b.c" with ".", "--" and
    // all gives count 2 and 5 - 2 + 4 = 7.
    if (__builtin_mul_overflow(count, uint64_t(with.size()), &added) ||
        __builtin_add_overflow(uint64_t(s.size()) - count * sub.size(), added, &length)) {
        return UINT64_MAX;
    }
    return length;
}

std::string replace_text(std::string_view s, std::string_view sub, std::string_view with, bool all) {
    std::string text;
    if (sub.empty()) {
        if (!all) {
            text.reserve(s.size() + with.size());
            text.append(with);
            text.append(s);
            return text;
        }
        // Before every character and once more at the end.
        text.reserve(s.size() + (utf8::count_chars(s) + 1) * with.size());
        size_t i = 0;
        while (i < s.size()) {
            // Steps one whole character at a time, so `with` never lands inside a multi-byte
            // sequence.
            size_t next = utf8::skip_chars(s, i, 1);
            text.append(with);
            text.append(s.substr(i, next - i));
            i = next;
        }
        text.append(with);
        return text;
    }
    size_t from = 0;
    for (size_t at = s.find(sub); at != std::string_view::npos; at = s.find(sub, from)) {
        text.append(s.substr(from, at - from));
        text.append(with);
        // The next search starts after this match, just as `replaced_length` counts matches.
        from = at + sub.size();
        if (!all) break;
    }
    text.append(s.substr(from));
    return text;
}

template <bool All>
Outcome builtin_string_replace(vm::Context& cx, Execution& ex) {
    auto [str_arg, sub_arg, with_arg] = take_args<3>(ex);
    std::string_view s = ANVIL_TRY(arg_string(str_arg))->view();
    std::string_view sub = ANVIL_TRY(arg_string(sub_arg))->view();
    std::string_view with = ANVIL_TRY(arg_string(with_arg))->view();
    // With no match the text stays as it is: the argument itself is pushed, with no length check
    // and no new string. An empty `sub` always goes on, because it matches everywhere.
    if (!sub.empty() && s.find(sub) == std::string_view::npos) {
        ex.push(str_arg);  // unchanged: the same interned string
        return {};
    }
    // The final length is checked before `replace_text` allocates anything.
    ANVIL_TRY(vm::check_string_length(cx.arena(), replaced_length(s, sub, with, All)));
    push_text(cx, ex, replace_text(s, sub, with, All));
    return {};
}

// ---- Trimming ------------------------------------------------------------------------------

std::string_view trim_white_start(std::string_view s) { return anvil::util::trim_white_space_start(s); }

std::string_view trim_white_end(std::string_view s) { return anvil::util::trim_white_space_end(s); }

// Removes every repetition of `pattern` from the end; true when anything was removed.
bool strip_suffixes(std::string_view& s, std::string_view pattern) {
    // An empty pattern must be skipped: every text ends with it, so the loop below would never
    // end.
    if (pattern.empty()) return false;
    bool removed = false;
    while (s.ends_with(pattern)) {
        s.remove_suffix(pattern.size());
        removed = true;
    }
    return removed;
}

void strip_prefixes(std::string_view& s, std::string_view pattern) {
    if (pattern.empty()) return;
    while (s.starts_with(pattern)) s.remove_prefix(pattern.size());
}

void push_trimmed(vm::Context& cx, Execution& ex, const Value& original, std::string_view whole, std::string_view kept) {
    // `kept` is a view into `whole`, so equal sizes mean nothing was trimmed, and the original
    // value is pushed instead of a new string.
    if (kept.size() == whole.size()) ex.push(original);
    else push_text(cx, ex, kept);
}

Outcome builtin_string_trim(vm::Context& cx, Execution& ex) {
    auto [str_arg, patterns_arg] = take_args<2>(ex);
    std::string_view whole = ANVIL_TRY(arg_string(str_arg))->view();
    std::string_view s = whole;
    if (patterns_arg.is_undefined()) {
        s = trim_white_end(trim_white_start(s));
    } else {
        // Each pattern, in array order, is stripped from both ends in a single pass, so a pattern
        // that a later one exposes is not removed again. Worked: "bax" with ["a", "b"]: "a"
        // removes nothing, "b" leaves "ax", and the result is "ax".
        std::vector<vm::String*> patterns = ANVIL_TRY(strings_from_array(patterns_arg));
        for (vm::String* p : patterns) {
            strip_prefixes(s, p->view());
            strip_suffixes(s, p->view());
        }
    }
    push_trimmed(cx, ex, str_arg, whole, s);
    return {};
}

Outcome builtin_string_trim_end(vm::Context& cx, Execution& ex) {
    auto [str_arg, patterns_arg] = take_args<2>(ex);
    std::string_view whole = ANVIL_TRY(arg_string(str_arg))->view();
    std::string_view s = whole;
    if (patterns_arg.is_undefined()) {
        s = trim_white_end(s);
    } else {
        vm::Array* patterns = ANVIL_TRY(arg_array(patterns_arg));
        // Passes over the patterns until one removes nothing. Every pass that goes on removed at
        // least one byte, so this ends; empty patterns remove nothing.
        std::vector<vm::String*> texts;
        {
            // The pattern texts are collected while the array is borrowed; the borrow ends before
            // trimming starts.
            vm::Array::Ref elements = patterns->borrow();
            texts.reserve(elements.size());
            for (const Value& e : elements.values()) {
                std::optional<vm::String*> text = key_to_string(cx, e);
                if (!text) return unexpected(message("trim pattern must be a string"));
                texts.push_back(*text);
            }
        }
        bool removed = true;
        // Worked: "xab" with ["a", "b"]: the first pass removes "b", the second removes "a", the
        // third removes nothing, giving "x".
        while (removed) {
            removed = false;
            for (vm::String* p : texts) removed |= strip_suffixes(s, p->view());
        }
    }
    push_trimmed(cx, ex, str_arg, whole, s);
    return {};
}

// ---- Case and numbers ------------------------------------------------------------------------

template <bool Upper>
Outcome builtin_string_case(vm::Context& cx, Execution& ex) {
    auto [arg] = take_args<1>(ex);
    std::string text(ANVIL_TRY(arg_string(arg))->view());
    for (char& c : text) {
        // Only ASCII letters change. Bytes at or above 0x80 are left alone, so UTF-8 sequences
        // stay intact.
        if (Upper && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (!Upper && c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    push_text(cx, ex, text);
    return {};
}

// The largest field width and number of places `string_format` accepts.
constexpr uint64_t kMaxFormatWidth = 65535;

Outcome builtin_string_format(vm::Context& cx, Execution& ex) {
    auto [value_arg, total_arg, dec_arg] = take_args<3>(ex);
    double value = ANVIL_TRY(vm::from_value_f64(value_arg));
    uint64_t total = ANVIL_TRY(vm::from_value_usize(total_arg));
    uint64_t dec = ANVIL_TRY(vm::from_value_usize(dec_arg));
    uint64_t width;
    bool overflow = __builtin_add_overflow(total, dec, &width);
    // The width is total + dec, plus 1 for the point when the value has a fractional part. A NaN
    // or infinite value also adds the 1, because value - trunc(value) is then NaN. Worked: 3.25
    // with 4 and 2 gives width 7 and "   3.25"; 3 with 4 and 2 gives width 6 and "  3.00".
    if (!overflow && value - std::trunc(value) != 0.0) overflow = __builtin_add_overflow(width, 1, &width);
    if (overflow || width > kMaxFormatWidth || dec > kMaxFormatWidth) {
        std::string text = "field width or precision beyond the limit of 65535 in `string_format`";
        return unexpected(message(text));
    }
    std::string digits;
    if (std::isnan(value)) {
        digits = "NaN";
    } else if (std::isinf(value)) {
        digits = value < 0 ? "-inf" : "inf";
    } else {
        // The exact decimal expansion, rounded to `dec` places (ties to even): at most 309 integer
        // digits, a sign, a point and the places.
        digits.resize(size_t(dec) + 320);
        // In `fixed` form with a precision, `to_chars` writes exactly `dec` places; the buffer is
        // then cut to the characters written.
        auto r = std::to_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed, int(dec));
        digits.resize(size_t(r.ptr - digits.data()));
    }
    std::string text;
    // Pads with spaces on the left up to the width; longer digits are kept whole, not cut.
    if (digits.size() < width) text.assign(size_t(width) - digits.size(), ' ');
    text += digits;
    push_text(cx, ex, text);
    return {};
}

// The names scripts call, each mapped to its builtin; `string_lib` registers the whole table.
constexpr BuiltinEntry kStringBuiltins[] = {
    {"string_trim", builtin_string_trim},
    {"string_length", builtin_string_length},
    {"string_byte_length", builtin_string_byte_length},
    {"ord", builtin_ord},
    {"show_debug_message", builtin_show_debug_message},
    {"string", builtin_string},
    {"string_char_at", builtin_string_char_at},
    {"string_digits", builtin_string_digits},
    {"string_pos", builtin_string_pos},
    {"string_last_pos", builtin_string_last_pos},
    {"string_count", builtin_string_count},
    {"string_copy", builtin_string_copy},
    {"string_delete", builtin_string_delete},
    {"string_insert", builtin_string_insert},
    {"string_replace", builtin_string_replace<false>},
    {"string_replace_all", builtin_string_replace<true>},
    {"string_ends_with", builtin_string_ends_with},
    {"string_trim_end", builtin_string_trim_end},
    {"string_format", builtin_string_format},
    {"string_lower", builtin_string_case<false>},
    {"string_upper", builtin_string_case<true>},
};

}  // namespace

void string_lib(vm::Context& cx, vm::MagicSet& set) { register_builtins(set, cx, kStringBuiltins); }

}  // namespace anvil::stdlib
