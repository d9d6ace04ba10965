#pragma once
// Runtime errors of the virtual machine and the errors that leave the heap for the host.
//
// A `RuntimeError` is a counted handle on one immutable error object of any kind: the kinds of this
// file, or any host-defined struct with a `kind_name` and a `display`. Error objects hold no heap
// references (values inside them are `ExternValue`s), so they may outlive the heap and cross
// threads in error reports.

#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "anvil/vm/extern_value.hpp"
#include "anvil/vm/value.hpp"

namespace anvil::vm {

// What an error kind provides: its name (the Debug form's head) and its message.
template <class E>
concept ErrorKind = requires(const E& e, std::string& out) {
    { E::kind_name } -> std::convertible_to<std::string_view>;
    e.display(out);
};

namespace error_detail {

class ErrorObject {
public:
    virtual ~ErrorObject() = default;
    virtual void display(std::string& out) const = 0;
    virtual void debug(std::string& out) const = 0;
    virtual std::string_view kind_name() const = 0;

    std::atomic<uint64_t> strong{1};
};

template <class E>
concept HasDebug = requires(const E& e, std::string& out) { e.debug(out); };

template <ErrorKind E>
class ErrorBox final : public ErrorObject {
public:
    explicit ErrorBox(E v) : value(std::move(v)) {}
    void display(std::string& out) const override { value.display(out); }
    void debug(std::string& out) const override {
        if constexpr (HasDebug<E>) {
            value.debug(out);
        } else {
            out += E::kind_name;
            out += "(\"";
            value.display(out);
            out += "\")";
        }
    }
    std::string_view kind_name() const override { return E::kind_name; }

    const E value;
};

}  // namespace error_detail

class RuntimeError {
public:
    template <ErrorKind E>
        requires(!std::same_as<std::decay_t<E>, RuntimeError>)
    RuntimeError(E e) : p_(new error_detail::ErrorBox<std::decay_t<E>>(std::move(e))) {}

    RuntimeError(const RuntimeError& o) : p_(o.p_) { retain(); }
    RuntimeError(RuntimeError&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    RuntimeError& operator=(RuntimeError o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~RuntimeError() { release(); }

    void message(std::string& out) const { p_->display(out); }
    std::string message() const;
    // "Kind(...)" with the kind's own fields.
    std::string debug() const;
    std::string_view kind_name() const { return p_->kind_name(); }

    // The error's contents when it is of kind E, else null.
    template <ErrorKind E>
    const E* downcast() const {
        auto* box = dynamic_cast<const error_detail::ErrorBox<E>*>(p_);
        return box ? &box->value : nullptr;
    }
    template <ErrorKind E>
    bool is() const { return downcast<E>() != nullptr; }

    // Two handles on the same error object.
    bool same_object(const RuntimeError& o) const { return p_ == o.p_; }
    uint64_t strong_count() const { return p_->strong.load(std::memory_order_relaxed); }

private:
    void retain();
    void release();

    error_detail::ErrorObject* p_;
};

// ---- Error kinds of the virtual machine ------------------------------------------------------

struct TypeError {
    static constexpr std::string_view kind_name = "TypeError";
    std::string expected;
    std::string found;
    void display(std::string& out) const;
    void debug(std::string& out) const;
};

struct MagicReadOnly {
    static constexpr std::string_view kind_name = "MagicReadOnly";
    void display(std::string& out) const { out += "cannot write to a read only magic value"; }
    void debug(std::string& out) const { out += kind_name; }
};

struct NoMethods {
    static constexpr std::string_view kind_name = "NoMethods";
    void display(std::string& out) const { out += "UserData does not have methods"; }
    void debug(std::string& out) const { out += kind_name; }
};

struct BadUserDataType {
    static constexpr std::string_view kind_name = "BadUserDataType";
    void display(std::string& out) const { out += "UserData type mismatch"; }
    void debug(std::string& out) const { out += kind_name; }
};

struct MethodUnimplemented {
    static constexpr std::string_view kind_name = "MethodUnimplemented";
    std::string_view name;
    void display(std::string& out) const;
};

struct CyclicObjectParent {
    static constexpr std::string_view kind_name = "CyclicObjectParent";
    void display(std::string& out) const { out += "new object parent would create a cycle"; }
    void debug(std::string& out) const { out += kind_name; }
};

struct ArrayBoundsError {
    static constexpr std::string_view kind_name = "ArrayBoundsError";
    uint64_t index;
    void display(std::string& out) const;
    void debug(std::string& out) const;
};

// A thrown script value viewed as an error (what an `ExternError` names as its source).
struct ExternScriptError {
    static constexpr std::string_view kind_name = "ExternScriptError";
    ExternValue value;
    void display(std::string& out) const { value.quoted(out); }
};

// An error whose whole message is one text.
struct MessageError {
    static constexpr std::string_view kind_name = "MessageError";
    std::string text;
    void display(std::string& out) const { out += text; }
};

struct DuplicateMagicName {
    static constexpr std::string_view kind_name = "DuplicateMagicName";
    std::string name;
    void display(std::string& out) const;
};

struct BadMagicIndex {
    static constexpr std::string_view kind_name = "BadMagicIndex";
    uint32_t position;
    void display(std::string& out) const;
    void debug(std::string& out) const;
};

// Script calls nested deeper than the thread allows (closure frames, or native code re-entering
// the thread): a catchable error instead of exhausting memory or the native stack.
struct CallDepthExceeded {
    static constexpr std::string_view kind_name = "CallDepthExceeded";
    uint64_t limit;
    void display(std::string& out) const;
};

// A size asked for by a script that is beyond what one container or allocation may hold.
struct TooLarge {
    static constexpr std::string_view kind_name = "TooLarge";
    std::string_view what;  // a static text: "array length", "string length", "buffer size", ...
    uint64_t requested;
    uint64_t limit;
    void display(std::string& out) const;
};

// The script heap (live cells plus the memory they hold) grew past the host's ceiling during one
// script call, where nothing is collected.
struct HeapLimitExceeded {
    static constexpr std::string_view kind_name = "HeapLimitExceeded";
    uint64_t limit;
    void display(std::string& out) const;
};

// A script call on a thread while one of its instructions is calling out (a user data method or a
// magic value's get or set): the dispatch loop holds pointers into the thread's vectors there, so
// the call is refused instead of moving them.
struct ThreadBusy {
    static constexpr std::string_view kind_name = "ThreadBusy";
    void display(std::string& out) const {
        out += "cannot call a script on a thread while one of its instructions is running";
    }
    void debug(std::string& out) const { out += kind_name; }
};

// The errors of instructions and operators.
struct OpError {
    static constexpr std::string_view kind_name = "OpError";
    enum class Kind : uint8_t {
        BadUnOp,           // op, a = arg
        BadBinOp,          // op, a = left, b = right
        BadObject,         // a = object
        BadKey,            // a = key
        NotIndexable,      // a = target
        NotMultiIndexable, // a = target
        BadIndex,          // a = target, b = index
        NoSuchField,       // a = target, b = field
        BadCall,           // op = the callee's kind name
        BadIndexValue,     // a = index
        NoStackFrame,      // op = the instruction's name
        DivisionByZero,    // op, a = left, b = right: integer `rem` / `int_div` by zero
    };
    Kind kind;
    std::string_view op;  // always a static text
    ExternValue a;
    ExternValue b;

    static OpError bad_un_op(std::string_view op, const Value& arg) { return {Kind::BadUnOp, op, arg.to_owned(), {}}; }
    static OpError bad_bin_op(std::string_view op, const Value& l, const Value& r) {
        return {Kind::BadBinOp, op, l.to_owned(), r.to_owned()};
    }
    static OpError division_by_zero(std::string_view op, const Value& l, const Value& r) {
        return {Kind::DivisionByZero, op, l.to_owned(), r.to_owned()};
    }
    static OpError bad_object(const Value& v) { return {Kind::BadObject, {}, v.to_owned(), {}}; }
    static OpError bad_key(const Value& v) { return {Kind::BadKey, {}, v.to_owned(), {}}; }
    static OpError not_indexable(const Value& v) { return {Kind::NotIndexable, {}, v.to_owned(), {}}; }
    static OpError not_multi_indexable(const Value& v) { return {Kind::NotMultiIndexable, {}, v.to_owned(), {}}; }
    static OpError bad_index(const Value& target, const Value& index) {
        return {Kind::BadIndex, {}, target.to_owned(), index.to_owned()};
    }
    static OpError no_such_field(const Value& target, const Value& field) {
        return {Kind::NoSuchField, {}, target.to_owned(), field.to_owned()};
    }
    static OpError bad_call(Tag callee) { return {Kind::BadCall, vm::kind_name(callee), {}, {}}; }
    static OpError bad_index_value(const Value& v) { return {Kind::BadIndexValue, {}, v.to_owned(), {}}; }
    static OpError no_stack_frame(std::string_view op) { return {Kind::NoStackFrame, op, {}, {}}; }

    void display(std::string& out) const;
    void debug(std::string& out) const;
};

// A closure was asked for of a prototype that needs a captured variable, with none to give.
struct MissingUpValue {
    static constexpr std::string_view kind_name = "MissingUpValue";
    void display(std::string& out) const { out += "missing up-value"; }
    void debug(std::string& out) const { out += kind_name; }
};

// ---- Script run failures -------------------------------------------------------------------

// A failed script run: a value the script threw, or a native runtime error. Any error kind and
// any `RuntimeError` convert to it implicitly, so natives can `return unexpected(TypeError{...})`.
class VmError {
public:
    static VmError script(const Value& thrown) { return VmError(thrown); }
    VmError(RuntimeError e) : thrown_(), runtime_(std::move(e)) {}
    template <ErrorKind E>
    VmError(E e) : VmError(RuntimeError(std::move(e))) {}

    bool is_script() const { return !runtime_.has_value(); }
    bool is_runtime() const { return runtime_.has_value(); }
    const Value& thrown() const { return thrown_; }
    const RuntimeError& runtime() const { return *runtime_; }

private:
    explicit VmError(const Value& v) : thrown_(v) {}
    Value thrown_;
    std::optional<RuntimeError> runtime_;
};

// "script error: `x`" for a thrown value, "runtime error: {message}" for a runtime error.
void error_display(std::string& out, const VmError& e);
std::string error_display(const VmError& e);

// One frame of a backtrace outside the heap.
struct ExternBacktraceFrame {
    bool is_callback = false;
    BytesRef chunk_name;        // closure frames
    uintptr_t address = 0;      // the closure's or the callback's cell, for display only
    uint32_t instruction = 0;   // closure frames: the instruction being executed
    uint64_t line_number = 0;   // closure frames: 0-based line of that instruction
};
using ExternClosureBacktraceFrame = ExternBacktraceFrame;
using ExternBacktrace = std::shared_ptr<const std::vector<ExternBacktraceFrame>>;

// A script failure as the host receives it: the thrown value (as an `ExternValue`) or the runtime
// error, with the script's call stack outermost first, or a bare runtime error with no frames.
// It is itself an error kind: a native callback that ran a script which failed returns it, and
// `call_on_idle_thread` then hands it on unchanged instead of nesting it.
class ExternError {
public:
    static constexpr std::string_view kind_name = "ExternError";

    static ExternError bare(RuntimeError e) { return ExternError(std::move(e), nullptr); }
    static ExternError with_frames(const VmError& e, ExternBacktrace frames);

    bool is_bare() const { return frames_ == nullptr; }
    bool is_thrown() const { return !error_.has_value(); }
    const ExternValue& thrown() const { return thrown_; }
    // The wrapped error: the runtime error, or a thrown value viewed as `ExternScriptError`.
    RuntimeError source() const;
    const std::vector<ExternBacktraceFrame>& frames() const;
    const ExternBacktrace& shared_frames() const { return frames_; }

    // The error line, then "VM backtrace:" and one numbered line per frame, innermost first.
    void display(std::string& out) const;
    std::string to_string() const;
    // The error line alone: "script error: ..." or "runtime error: ...".
    void error_line(std::string& out) const;

private:
    ExternError(RuntimeError e, ExternBacktrace frames) : error_(std::move(e)), frames_(std::move(frames)) {}
    ExternError(ExternValue thrown, ExternBacktrace frames) : thrown_(std::move(thrown)), frames_(std::move(frames)) {}

    ExternValue thrown_;
    std::optional<RuntimeError> error_;
    ExternBacktrace frames_;
};

// The same failure under the names the host and the compiler know it by.
using RunnerError = ExternError;
using CallError = ExternError;

void vm_backtrace_display(std::string& out, const ExternError& e);

}  // namespace anvil::vm
