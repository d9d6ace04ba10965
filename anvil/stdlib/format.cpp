/*
 * Turns script values into text. A Formatter walks one value recursively: it writes strings as
 * their text, writes arrays and structs from snapshots taken during a short borrow, and calls a
 * struct's `toString` when it has one. It keeps its own set of visited containers. The nesting
 * depth and the snapshot stack are thread-local, so formatting calls nested inside a `toString`
 * share them and count against the same limit. `TemplateScanner` splits a template into text
 * pieces and "{N}" pieces.
 */
#include "anvil/stdlib/format.hpp"

#include <cstring>
#include <memory>
#include <vector>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/stdlib/errors.hpp"
#include "anvil/stdlib/number_text.hpp"
#include "anvil/util/fatal.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/limits.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/string.hpp"
#include "anvil/vm/thread/thread.hpp"
#include "anvil/vm/user_data.hpp"

namespace anvil::stdlib {

namespace {

// A set of cell addresses: open addressing over inline slots, moving to the heap when it fills.
class AddressSet {
public:
    // True when `p` was not yet in the set.
    bool insert(const void* p) {
        // The set grows once it would pass three quarters full: with 32 slots, an insert made
        // while 24 are used first grows the set to 64. The check runs before the lookup, so even
        // an address already present can trigger growth.
        if ((count_ + 1) * 4 > capacity_ * 3) grow();
        size_t i = slot(p);
        if (slots_[i] == p) return false;
        slots_[i] = p;
        ++count_;
        return true;
    }

private:
    static constexpr size_t kInline = 32;

    size_t slot(const void* p) const {
        size_t mask = capacity_ - 1;
        // The capacity is a power of two, so the mask keeps the hashed address in range, and the
        // low four bits are shifted off first. A null slot means empty, and collisions probe
        // linearly.
        size_t i = size_t((uintptr_t(p) >> 4) * 0x9e3779b97f4a7c15ULL) & mask;
        while (slots_[i] && slots_[i] != p) i = (i + 1) & mask;
        return i;
    }
    void grow() {
        size_t old_capacity = capacity_;
        const void** old = slots_;
        std::unique_ptr<const void*[]> next(new const void*[old_capacity * 2]());
        slots_ = next.get();
        capacity_ = old_capacity * 2;
        for (size_t i = 0; i < old_capacity; ++i)
            if (old[i]) slots_[slot(old[i])] = old[i];
        // `heap_` is replaced only after rehashing, because `old` may point into the previous heap
        // array.
        heap_ = std::move(next);
    }

    const void* inline_[kInline] = {};
    std::unique_ptr<const void*[]> heap_;
    const void** slots_ = inline_;
    size_t capacity_ = kInline;
    size_t count_ = 0;
};

// Snapshots of the arrays and structs being written, shared as a stack by all formatting calls on
// this thread (a nested call from a `toString` pushes above and cuts back to where it began). A
// struct's fields take two entries each: the key as a string value, then the value.
thread_local std::vector<Value> t_snapshots;
// Arrays and structs entered, counted across nested formatting calls.
thread_local uint32_t t_depth = 0;

class DepthGuard {
public:
    DepthGuard() { ++t_depth; }
    ~DepthGuard() { --t_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

class SnapshotFrame {
public:
    SnapshotFrame() : base_(t_snapshots.size()) {}
    // Cutting back in the destructor drops this frame's snapshots on every exit, including early
    // error returns.
    ~SnapshotFrame() { t_snapshots.resize(base_); }
    SnapshotFrame(const SnapshotFrame&) = delete;
    SnapshotFrame& operator=(const SnapshotFrame&) = delete;
    size_t base() const { return base_; }

private:
    size_t base_;
};

using Written = Result<void, vm::RuntimeError>;

class Formatter {
public:
    Formatter(vm::Context& cx, vm::Thread& thread) : cx_(cx), thread_(thread) {}

    Written write(std::string& out, const Value& v) {
        switch (v.tag()) {
            case vm::Tag::String: return append(out, v.as_string()->view());
            case vm::Tag::Array: return write_array(out, v.as_array());
            case vm::Tag::Object: return write_object(out, v.as_object());
            case vm::Tag::UserData:
                // User data that converts to a string is written as that string; any other user
                // data uses its display form.
                if (std::optional<vm::String*> s = v.as_user_data()->coerce_string(cx_)) return append(out, (*s)->view());
                v.display(out);
                return {};
            default: v.display(out); return {};
        }
    }

private:
    // The text stays within the string length limit: checked before each piece a script controls
    // the size of, and between the members of containers.
    static Written fits(const std::string& out, size_t more) {
        const uint64_t length = uint64_t(out.size()) + more;
        if (length > vm::kMaxStringLength) {
            return unexpected(vm::RuntimeError(TooLarge{"string length", length, vm::kMaxStringLength}));
        }
        return {};
    }
    static Written append(std::string& out, std::string_view piece) {
        ANVIL_TRY(fits(out, piece.size()));
        out += piece;
        return {};
    }

    Written enter() {
        // The check comes before the DepthGuard increments, so at most kMaxFormatDepth containers
        // are entered at once on this thread.
        if (t_depth >= kMaxFormatDepth) {
            return unexpected(vm::RuntimeError(NestingTooDeep{"format it", kMaxFormatDepth}));
        }
        return {};
    }

    Written write_array(std::string& out, vm::Array* array) {
        // The set lives as long as one Formatter, so a container met again anywhere in the same
        // value, not only inside itself, is written as recursive.
        if (!visited_.insert(array)) {
            out += "<recursive array>";
            return {};
        }
        ANVIL_TRY(enter());
        DepthGuard depth;
        SnapshotFrame frame;
        {
            // The borrow ends with this block, before any element is written, so a `toString` may
            // change the array.
            vm::Array::Ref values = array->borrow();
            t_snapshots.insert(t_snapshots.end(), values.values().begin(), values.values().end());
        }
        const size_t end = t_snapshots.size();
        out += '[';
        for (size_t i = frame.base(); i < end; ++i) {
            if (i != frame.base()) out += ", ";
            ANVIL_TRY(fits(out, 0));
            // Each element is read by index and copied, because nested calls push onto
            // `t_snapshots` and may reallocate it.
            Value element = t_snapshots[i];
            ANVIL_TRY(write(out, element));
        }
        out += ']';
        return {};
    }

    Written write_object(std::string& out, vm::Object* object) {
        if (!to_string_key_) to_string_key_ = vm::intern_string(cx_, "toString");
        // A struct with `toString` is handled before the visited set and is never added to it, so
        // each appearance calls the function again.
        if (std::optional<Value> to_string = object->get_field(to_string_key_)) {
            return write_with_to_string(out, object, *to_string);
        }
        if (!visited_.insert(object)) {
            out += "<recursive object>";
            return {};
        }
        ANVIL_TRY(enter());
        DepthGuard depth;
        SnapshotFrame frame;
        {
            vm::Object::Ref fields = object->borrow();
            fields.fields().for_each([](vm::String* key, const Value& value) {
                t_snapshots.push_back(Value::string(key));
                t_snapshots.push_back(value);
            });
        }
        const size_t end = t_snapshots.size();
        // Fields a: 1 and b: 2 give "{ a: 1, b: 2 }".
        if (end == frame.base()) {
            out += "{}";
            return {};
        }
        out += '{';
        for (size_t i = frame.base(); i < end; i += 2) {
            if (i != frame.base()) out += ',';
            out += ' ';
            ANVIL_TRY(append(out, t_snapshots[i].as_string()->view()));
            out += ": ";
            Value value = t_snapshots[i + 1];
            ANVIL_TRY(write(out, value));
        }
        out += " }";
        return {};
    }

    // Calls the struct's `toString` with no arguments and the struct as `this`.
    Written write_with_to_string(std::string& out, vm::Object* object, const Value& function) {
        if (!function.is_closure() && !function.is_callback()) {
            return unexpected(vm::RuntimeError(type_error("callback or closure", function)));
        }
        vm::Thread& th = thread_;
        // The call gets no arguments because its base is the current top. The recorded lengths let
        // everything the call leaves behind be cut away, whether it succeeded or failed.
        const size_t stack_len = th.stack.size();
        const size_t this_len = th.this_stack.size();
        th.this_stack.push_back(Value::object(object));
        Result<void, vm::RuntimeError> called = invoke_function(cx_, th, function, stack_len);
        // The result is the first value left above the old top, or a default value when the call
        // left none. The stacks are restored before the outcome is checked.
        Value first = th.stack.size() > stack_len ? th.stack[stack_len] : Value();
        th.stack.resize(stack_len);
        if (th.this_stack.size() > this_len) th.this_stack.resize(this_len);
        if (!called) return unexpected(std::move(called).error());
        if (!first.is_string()) return unexpected(vm::RuntimeError(type_error("string", first)));
        return append(out, first.as_string()->view());
    }

    vm::Context& cx_;
    vm::Thread& thread_;
    AddressSet visited_;
    // Interned at the first object; no collection runs while a value is formatted.
    vm::String* to_string_key_ = nullptr;
};

// "+"? digits, fitting 64 bits unsigned.
std::optional<uint64_t> placeholder_number(std::string_view content) {
    // "+12" gives 12, while "", "+", "-1", "1a" and values above 2^64 - 1 give nothing, so braces
    // around them stay text.
    if (!content.empty() && content[0] == '+') content.remove_prefix(1);
    if (content.empty()) return std::nullopt;
    uint64_t n = 0;
    for (char c : content) {
        if (!is_digit(c)) return std::nullopt;
        if (__builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, uint64_t(c - '0'), &n)) return std::nullopt;
    }
    return n;
}

}  // namespace

Result<void, vm::RuntimeError> format_value_into(std::string& out, vm::Context& cx, vm::Thread& thread,
                                                 const Value& value) {
    Formatter f(cx, thread);
    // Each call starts a new visited set, while the depth and the snapshots carry over from any
    // enclosing call on this thread.
    return f.write(out, value);
}

Result<vm::String*, vm::RuntimeError> value_to_string(vm::Context& cx, vm::Thread& thread, const Value& value) {
    if (value.is_string()) return value.as_string();
    std::string text;
    ANVIL_TRY(format_value_into(text, cx, thread, value));
    // The length is checked against the arena's limit before the text is interned.
    ANVIL_TRY(vm::check_string_length(cx.arena(), text.size()));
    return vm::intern_string(cx, text);
}

std::optional<TemplatePiece> TemplateScanner::next() {
    while (!rest_.empty()) {
        // `open` is the first '{' at or after the bytes already known to be plain text, and
        // `close` is the next brace of either kind after it.
        size_t open = rest_.find('{', scanned_);
        size_t close = open == std::string_view::npos ? open : rest_.find_first_of("{}", open + 1);
        // If there is no '{', or nothing closes it, the rest is one text piece.
        if (close == std::string_view::npos) {
            TemplatePiece text{TemplatePiece::Kind::Text, rest_, 0};
            rest_ = {};
            scanned_ = 0;
            return text;
        }
        if (rest_[close] == '{') {
            // Another '{' comes first, so the earlier one is plain text and the search restarts
            // here: "{{0}" yields the text "{" and then placeholder 0.
            scanned_ = close;
            continue;
        }
        std::optional<uint64_t> n = placeholder_number(rest_.substr(open + 1, close - open - 1));
        if (!n) {
            // Braces around anything but a number stay in the text, and scanning resumes after
            // them.
            scanned_ = close + 1;
            continue;
        }
        // Text before a placeholder is returned first and the placeholder on the next call, so
        // "a{0}b" yields "a", placeholder 0, then "b".
        if (open > 0) {
            TemplatePiece text{TemplatePiece::Kind::Text, rest_.substr(0, open), 0};
            rest_.remove_prefix(open);
            scanned_ = 0;
            return text;
        }
        rest_.remove_prefix(close + 1);
        scanned_ = 0;
        return TemplatePiece{TemplatePiece::Kind::Placeholder, {}, *n};
    }
    return std::nullopt;
}

}  // namespace anvil::stdlib
