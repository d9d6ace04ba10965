/*
 * Converts between script values and JSON text or documents. For parsing, the JSON reader hands
 * events to ValueBuilder, which stacks values and keys and folds them into an array or object when
 * the container closes. For writing, ValueWalker goes through a value depth-first, with object
 * fields in key byte order, and hands the same kind of events to a sink: TextSink for compact
 * text, PrettySink for indented text, or JsonDocumentBuilder for a JsonValue. The walker keeps the
 * path of open containers to refuse cycles and nesting past kMaxJsonWriteDepth, and checks text
 * sinks against the string length limit between members.
 */
#include "anvil/stdlib/json.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "anvil/stdlib/arguments.hpp"
#include "anvil/stdlib/errors.hpp"
#include "anvil/stdlib/json_reader.hpp"
#include "anvil/stdlib/limits.hpp"
#include "anvil/vm/array.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/limits.hpp"
#include "anvil/vm/field_table.hpp"
#include "anvil/vm/float_text.hpp"
#include "anvil/vm/object.hpp"
#include "anvil/vm/string.hpp"
#include "anvil/vm/thread/thread.hpp"
#include "anvil/vm/user_data.hpp"

namespace anvil::stdlib {

// Appends the message for the error's kind; kind_of_value is a kind name such as "array", and
// number is only read for InvalidNumericalRepresentation.
void JsonConversionError::display(std::string& out) const {
    switch (kind) {
        case Kind::Recursive:
            out += "cannot convert recursive ";
            out += kind_of_value;
            out += " to JSON";
            return;
        case Kind::InvalidConversion:
            out += "cannot convert ";
            out += kind_of_value;
            out += " to JSON";
            return;
        case Kind::InvalidNumericalRepresentation:
            out += "invalid JSON number ";
            vm::format_float_display(out, number);
            return;
        // The depth message comes from the shared nesting error, so it reads like the stdlib's
        // other nesting limits.
        case Kind::TooDeep: NestingTooDeep{"convert it to JSON", kMaxJsonWriteDepth}.display(out); return;
        case Kind::TooLong:
            out += "JSON text longer than the limit of ";
            append_uint(out, kMaxStringLength);
            out += " bytes";
            return;
    }
}

void JsonConversionError::debug(std::string& out) const {
    static constexpr std::string_view names[] = {"Recursive", "InvalidConversion", "InvalidNumericalRepresentation",
                                                 "TooDeep", "TooLong"};
    // Indexed by the enum's value, so this table must list the names in the order Kind declares
    // them. For example, Recursive of an array gives Recursive("cannot convert recursive array to
    // JSON").
    out += names[size_t(kind)];
    out += "(\"";
    display(out);
    out += "\")";
}

namespace {

using vm::Context;
using vm::String;

// Makes an object from key / value pairs: sorted by key bytes, the last of repeated keys kept.
vm::Object* object_from_pairs(Context& cx, std::span<std::pair<String*, Value>> pairs) {
    // The sort is stable, so pairs with equal keys stay in the order they came in, and the later
    // one is set into the table after the earlier one.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first->view() < b.first->view(); });
    vm::FieldTable table;
    table.reserve(pairs.size());
    for (const auto& [key, value] : pairs) table.set(key, value);
    return vm::Object::with_fields(cx, std::move(table));
}

// Values up to INT64_MAX stay exact integers; anything larger becomes a float. For example,
// 9223372036854775808 (2^63) becomes the float 2^63, and larger values may round.
Value integer_value(uint64_t u) {
    return u <= uint64_t(INT64_MAX) ? Value::integer(int64_t(u)) : Value::number(static_cast<double>(u));
}

// Builds script values straight from JSON text.
class ValueBuilder {
public:
    // Receives the reader's events in text order; each scalar is pushed on values_, each key on
    // keys_, and a closing bracket replaces the last n entries with the container.
    explicit ValueBuilder(Context& cx) : cx_(cx) {}
    // The values made so far count on the script heap: reading stops once it is past its ceiling.
    bool should_stop() const { return cx_.arena().over_limit(); }

    // A default Value is undefined, the script form of JSON null.
    void null() { values_.emplace_back(); }
    void boolean(bool b) { values_.push_back(Value::boolean(b)); }
    void unsigned_integer(uint64_t u) { values_.push_back(integer_value(u)); }
    void integer(int64_t i) { values_.push_back(Value::integer(i)); }
    void number(double f) { values_.push_back(Value::number(f)); }
    // Strings and keys are interned on the script heap as they arrive, which is what should_stop
    // watches.
    void string(std::string_view s) { values_.push_back(Value::string(vm::intern_string(cx_, s))); }
    void key(std::string_view k) { keys_.push_back(vm::intern_string(cx_, k)); }
    void begin_array() {}
    void begin_object() {}
    void end_array(size_t n) {
        // The reader refuses arrays longer than `kMaxElements` before they end.
        std::vector<Value> items(values_.end() - ptrdiff_t(n), values_.end());
        values_.resize(values_.size() - n);
        values_.push_back(Value::array(vm::Array::from_values(cx_, std::move(items))));
    }
    void end_object(size_t n) {
        // pairs_ is scratch kept across objects to reuse its storage, so it is emptied first;
        // object_from_pairs sorts it in place.
        pairs_.clear();
        // An object of n members has its n keys on top of keys_ and their n values on top of
        // values_, in matching order.
        const size_t first_value = values_.size() - n, first_key = keys_.size() - n;
        for (size_t i = 0; i < n; ++i) pairs_.emplace_back(keys_[first_key + i], values_[first_value + i]);
        values_.resize(first_value);
        keys_.resize(first_key);
        values_.push_back(Value::object(object_from_pairs(cx_, pairs_)));
    }

    // Only meaningful after parse_document succeeded, when the single remaining value is the whole
    // document.
    Value take() const { return values_.back(); }

private:
    Context& cx_;
    // Values whose container has not closed yet, the innermost last.
    std::vector<Value> values_;
    std::vector<String*> keys_;
    std::vector<std::pair<String*, Value>> pairs_;
};

// Writes the compact text.
class TextSink {
public:
    // need_comma_ says whether the next value or key must be preceded by a comma. For
    // {"a":1,"b":[]}: after '{' it is false; key a writes "a": and stays false; 1 sets it; key b
    // writes ,"b":; '[' clears it; ']' and '}' set it.
    explicit TextSink(std::string& out, vm::ExponentSign sign = vm::ExponentSign::Always) : out_(out), sign_(sign) {}

    void null() { scalar("null"); }
    void boolean(bool b) { scalar(b ? "true" : "false"); }
    void integer(int64_t i) {
        separate();
        append_int(out_, i);
        need_comma_ = true;
    }
    void number(double f) {
        separate();
        vm::format_float_json(out_, f, sign_);
        need_comma_ = true;
    }
    void string(std::string_view s) {
        separate();
        write_json_string(out_, s);
        need_comma_ = true;
    }
    void key(std::string_view k) {
        separate();
        write_json_string(out_, k);
        out_ += ':';
        // The value that follows a key comes right after the colon, with no comma.
        need_comma_ = false;
    }
    void begin_array() { open('['); }
    void begin_object() { open('{'); }
    void end_array(size_t) { close(']'); }
    void end_object(size_t) { close('}'); }
    // Text length so far, read by the walker's size check.
    size_t size() const { return out_.size(); }

private:
    // A comma goes between two values of a container, and between a value and the next key.
    void separate() {
        if (need_comma_) out_ += ',';
    }
    void scalar(std::string_view text) {
        separate();
        out_ += text;
        need_comma_ = true;
    }
    void open(char c) {
        separate();
        out_ += c;
        need_comma_ = false;
    }
    void close(char c) {
        // No separator before a closing bracket; the closed container then counts as a value, so a
        // comma follows it if more comes.
        out_ += c;
        need_comma_ = true;
    }

    std::string& out_;
    vm::ExponentSign sign_;
    bool need_comma_ = false;
};

// Writes the indented text: each entry of a non-empty container on its own line, two blanks
// deeper than the line that opened it; empty containers as "[]" and "{}".
class PrettySink {
public:
    // For {"a":[1]} the output is {, newline, two blanks, "a": [, newline, four blanks, 1,
    // newline, two blanks, ], newline, }.
    PrettySink(std::string& out, vm::ExponentSign sign) : out_(out), sign_(sign) {}

    void null() { scalar("null"); }
    void boolean(bool b) { scalar(b ? "true" : "false"); }
    void integer(int64_t i) {
        entry();
        append_int(out_, i);
    }
    void number(double f) {
        entry();
        vm::format_float_json(out_, f, sign_);
    }
    void string(std::string_view s) {
        entry();
        write_json_string(out_, s);
    }
    void key(std::string_view k) {
        entry();
        write_json_string(out_, k);
        out_ += ": ";
        after_key_ = true;
    }
    void begin_array() { open('['); }
    void begin_object() { open('{'); }
    void end_array(size_t n) { close(']', n); }
    void end_object(size_t n) { close('}', n); }
    size_t size() const { return out_.size(); }

private:
    // Starts an entry: a member's value follows its key on the same line; any other entry of a
    // container goes on a new line after a comma when it is not the first.
    void entry() {
        // after_key_ is set only by key(), so the value right after a key is written on the key's
        // line without a comma.
        if (after_key_) {
            after_key_ = false;
            return;
        }
        // A top-level value has no container, so it gets no comma and no line break.
        if (depth_ == 0) return;
        if (!first_) out_ += ',';
        new_line(depth_);
        first_ = false;
    }
    void new_line(size_t depth) {
        out_ += '\n';
        out_.append(2 * depth, ' ');
    }
    void scalar(std::string_view text) {
        entry();
        out_ += text;
    }
    void open(char c) {
        entry();
        out_ += c;
        ++depth_;
        first_ = true;
    }
    void close(char c, size_t entries) {
        // entries decides the layout: zero keeps "[]" or "{}" on one line, otherwise the bracket
        // goes on its own line at the parent's indentation.
        --depth_;
        if (entries > 0) new_line(depth_);
        out_ += c;
        // The closed container was an entry of its parent, so the parent's next entry needs a
        // comma.
        first_ = false;
    }

    std::string& out_;
    vm::ExponentSign sign_;
    // Number of containers open; the indentation of an entry is twice this.
    size_t depth_ = 0;
    // True right after a bracket opens, until its first entry is written.
    bool first_ = true;
    bool after_key_ = false;
};

using Converted = Result<void, JsonConversionError>;

// Walks a script value in JSON order (object fields by key bytes) and hands it to a sink.
template <class Sink>
class ValueWalker {
public:
    // With on_non_finite null, NaN and infinities fail the walk; otherwise they are reported to it
    // and written as 0.0.
    ValueWalker(Context& cx, Sink& sink, void (*on_non_finite)(double) = nullptr)
        : cx_(cx), sink_(sink), on_non_finite_(on_non_finite) {}

    Converted walk(const Value& v) {
        using Kind = JsonConversionError::Kind;
        switch (v.tag()) {
            // Undefined, the script value made from JSON null, goes back out as null.
            case vm::Tag::Undefined: sink_.null(); return {};
            case vm::Tag::Boolean: sink_.boolean(v.as_boolean()); return {};
            case vm::Tag::Integer: sink_.integer(v.as_integer()); return {};
            case vm::Tag::Float: return number(v.as_float());
            case vm::Tag::String: sink_.string(v.as_string()->view()); return {};
            case vm::Tag::Array: return walk_array(v.as_array());
            case vm::Tag::Object: return walk_object(v.as_object());
            case vm::Tag::Closure:
            case vm::Tag::Callback: return unexpected(JsonConversionError{Kind::InvalidConversion, v.kind_name()});
            case vm::Tag::UserData: {
                vm::UserData* ud = v.as_user_data();
                // Coercions are tried in order string, integer, float; the first that gives a
                // value decides how the user data is written.
                if (std::optional<String*> s = ud->coerce_string(cx_)) {
                    sink_.string((*s)->view());
                    return {};
                }
                if (std::optional<int64_t> i = ud->coerce_integer(cx_)) {
                    sink_.integer(*i);
                    return {};
                }
                if (std::optional<double> f = ud->coerce_float(cx_)) return number(*f);
                return unexpected(JsonConversionError{Kind::InvalidConversion, "userdata"});
            }
        }
        // Reached only for a tag the switch does not name.
        return {};
    }

private:
    Converted number(double f) {
        if (!std::isfinite(f)) {
            if (!on_non_finite_) {
                // The error keeps the offending number so its message can print it.
                return unexpected(JsonConversionError{JsonConversionError::Kind::InvalidNumericalRepresentation, {}, f});
            }
            on_non_finite_(f);
            f = 0.0;
        }
        sink_.number(f);
        return {};
    }

    // Enters a container: refused when it is already on the path or the path is at its limit.
    Converted enter(const void* cell, std::string_view kind) {
        // path_ holds only the containers still open, so the same array reached twice side by side
        // is written twice, while one that holds itself is refused.
        if (std::find(path_.begin(), path_.end(), cell) != path_.end()) {
            return unexpected(JsonConversionError{JsonConversionError::Kind::Recursive, kind});
        }
        // With the limit at 512, containers nested 512 deep are written and the 513th level is
        // refused.
        if (path_.size() >= kMaxJsonWriteDepth) return unexpected(JsonConversionError{JsonConversionError::Kind::TooDeep, kind});
        path_.push_back(cell);
        return {};
    }

    // A text sink must stay within the string length limit; checked between members, so the
    // text passes it by one member at most before the walk stops.
    Converted check_size() const {
        // Only sinks with size(), the two text sinks, are checked; JsonDocumentBuilder has none,
        // so building a document has no length limit.
        if constexpr (requires { sink_.size(); }) {
            if (sink_.size() > kMaxStringLength) return unexpected(JsonConversionError{JsonConversionError::Kind::TooLong, {}});
        }
        return {};
    }

    Converted walk_array(vm::Array* array) {
        ANVIL_TRY(enter(array, "array"));
        vm::Array::Ref values = array->borrow();
        sink_.begin_array();
        for (const Value& e : values.values()) {
            ANVIL_TRY(walk(e));
            ANVIL_TRY(check_size());
        }
        // The element count lets PrettySink lay out empty and non-empty arrays differently.
        sink_.end_array(values.size());
        // Popped only on success; a failed walk returns at once and the walker is not used again.
        path_.pop_back();
        return {};
    }

    Converted walk_object(vm::Object* object) {
        ANVIL_TRY(enter(object, "object"));
        vm::Object::Ref fields = object->borrow();
        // This object's fields sit on the shared scratch stack while its members are walked.
        const size_t base = fields_.size();
        fields.fields().for_each([&](String* key, const Value& value) { fields_.emplace_back(key, value); });
        const size_t end = fields_.size();
        // fields_.end() equals `end` here, so only this object's fields are sorted.
        std::sort(fields_.begin() + ptrdiff_t(base), fields_.end(),
                  [](const auto& a, const auto& b) { return a.first->view() < b.first->view(); });
        sink_.begin_object();
        for (size_t i = base; i < end; ++i) {
            // The pair is copied because walking the value may grow fields_ and move its storage;
            // indices stay valid, references would not.
            auto [key, value] = fields_[i];
            sink_.key(key->view());
            ANVIL_TRY(walk(value));
            ANVIL_TRY(check_size());
        }
        sink_.end_object(end - base);
        // Leaves the scratch stack as the caller found it.
        fields_.resize(base);
        path_.pop_back();
        return {};
    }

    Context& cx_;
    Sink& sink_;
    void (*on_non_finite_)(double);
    std::vector<const void*> path_;
    std::vector<std::pair<String*, Value>> fields_;
};

// ---- Builtins ------------------------------------------------------------------------------

Outcome builtin_json_parse(Context& cx, vm::Execution& ex) {
    // The single argument must be a string; anything else fails through arg_string.
    auto [text_arg] = take_args<1>(ex);
    String* text = ANVIL_TRY(arg_string(text_arg));
    ValueBuilder builder(cx);
    JsonParser<ValueBuilder> parser(text->view(), builder);
    if (auto r = parser.parse_document(); !r) {
        // Stopped comes from the builder's should_stop, so it is reported as the heap being over
        // its limit, not as a syntax error.
        if (r.error().code == JsonReadError::Code::Stopped) return unexpected(vm::heap_limit_error(cx.arena()));
        return unexpected(std::move(r).error());
    }
    ex.push(builder.take());
    return {};
}

Outcome builtin_json_stringify(Context& cx, vm::Execution& ex) {
    auto [value] = take_args<1>(ex);
    // The walk may leave text past the limit by one member, so the full length is checked before
    // the string is made.
    std::string text = ANVIL_TRY(value_to_json_text(cx, value));
    ANVIL_TRY(vm::check_string_length(cx.arena(), text.size()));
    ex.push(vm::intern_value(cx, text));
    return {};
}

// The builtins this file exports through json_builtins.
constexpr BuiltinEntry kJsonBuiltins[] = {
    {"json_parse", builtin_json_parse},
    {"json_stringify", builtin_json_stringify},
};

}  // namespace

// Recursive, one call per nested value, with no depth limit of its own. Object members come from
// the document already sorted and with unique keys, which is the key order this function promises.
Value json_to_value(Context& cx, const JsonValue& document) {
    switch (document.kind()) {
        case JsonValue::Kind::Null: return Value();
        case JsonValue::Kind::Boolean: return Value::boolean(document.as_boolean());
        case JsonValue::Kind::Unsigned: return integer_value(document.as_unsigned());
        case JsonValue::Kind::Signed: return Value::integer(document.as_signed());
        case JsonValue::Kind::Float: return Value::number(document.as_float());
        case JsonValue::Kind::String: return vm::intern_value(cx, document.as_string());
        case JsonValue::Kind::Array: {
            std::vector<Value> items;
            items.reserve(document.as_array().size());
            for (const JsonValue& v : document.as_array()) items.push_back(json_to_value(cx, v));
            return Value::array(vm::Array::from_values(cx, std::move(items)));
        }
        case JsonValue::Kind::Object: {
            vm::FieldTable table;
            table.reserve(document.as_object().size());
            for (const JsonMember& m : document.as_object()) table.set(vm::intern_string(cx, m.key), json_to_value(cx, m.value));
            return Value::object(vm::Object::with_fields(cx, std::move(table)));
        }
    }
    return Value();
}

// The document sink has no size limit, and with no callback a non-finite float fails the
// conversion.
Result<JsonValue, JsonConversionError> value_to_json(Context& cx, const Value& value) {
    JsonDocumentBuilder sink;
    ValueWalker<JsonDocumentBuilder> walker(cx, sink);
    ANVIL_TRY(walker.walk(value));
    return sink.take();
}

Result<std::string, JsonConversionError> value_to_json_text(Context& cx, const Value& value) {
    std::string text;
    // A starting reservation only; the string grows as needed.
    text.reserve(128);
    TextSink sink(text);
    ValueWalker<TextSink> walker(cx, sink);
    ANVIL_TRY(walker.walk(value));
    return text;
}

Result<std::string, JsonConversionError> value_to_json_text(Context& cx, const Value& value,
                                                            const JsonTextOptions& options) {
    std::string text;
    text.reserve(128);
    // Both layouts share the walker; only the sink differs, and the options' callback and exponent
    // sign are passed through.
    if (options.layout == JsonTextOptions::Layout::Pretty) {
        PrettySink sink(text, options.exponent_sign);
        ValueWalker<PrettySink> walker(cx, sink, options.on_non_finite);
        ANVIL_TRY(walker.walk(value));
    } else {
        TextSink sink(text, options.exponent_sign);
        ValueWalker<TextSink> walker(cx, sink, options.on_non_finite);
        ANVIL_TRY(walker.walk(value));
    }
    return text;
}

Result<Result<JsonValue, JsonConversionError>, vm::ExternError> call_on_idle_thread_json(
    Context& cx, vm::Thread& thread, const Value& callable, std::optional<Value> this_value,
    std::span<const Value> args) {
    // A failed call returns here as the outer error; a script that returned nothing converts as
    // undefined, i.e. JSON null.
    std::vector<Value> results = ANVIL_TRY(vm::call_on_idle_thread(cx, thread, callable, this_value, args));
    return value_to_json(cx, results.empty() ? Value() : results.front());
}

// The span views the static table, so it stays valid for the whole program.
std::span<const BuiltinEntry> json_builtins() { return kJsonBuiltins; }

}  // namespace anvil::stdlib
