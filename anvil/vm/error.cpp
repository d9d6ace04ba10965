/*
 * Implements error reference counting and the text forms of errors. Each kind's display appends
 * its message and debug appends a Kind(...) form into the caller's string. VmError and ExternError
 * get the one-line "script error" or "runtime error" form, and vm_backtrace_display adds numbered
 * frames below it. RuntimeError handles share one heap-allocated error object with an atomic
 * count: retain stops the process on a runaway count and release deletes on the last drop.
 */
#include "anvil/vm/error.hpp"

#include <charconv>

#include "anvil/util/fatal.hpp"

namespace anvil::vm {

namespace {

void append_u64(std::string& out, uint64_t v) {
    // 24 bytes hold the 20 digits of the largest uint64_t, so to_chars always succeeds and its
    // error code is not checked.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// Escapes only double quotes and backslashes: a"b becomes "a\"b"; newlines and other control bytes
// pass through unchanged.
void append_debug_text(std::string& out, std::string_view s) {
    out += '"';
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

}  // namespace

void RuntimeError::retain() {
    // fetch_add returns the old count; once it reaches 2^63 the process stops rather than let the
    // count drift toward wrapping. A moved-from handle has a null p_ and is skipped.
    if (p_ && p_->strong.fetch_add(1, std::memory_order_relaxed) >= (uint64_t(1) << 63)) {
        fatal("runtime error reference count overflow");
    }
}

void RuntimeError::release() {
    // Only the drop from 1 to 0 deletes; acq_rel makes every use through other handles happen
    // before the delete.
    if (p_ && p_->strong.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p_;
}

std::string RuntimeError::message() const {
    std::string s;
    message(s);
    return s;
}

std::string RuntimeError::debug() const {
    std::string s;
    // Like message, this dereferences p_, so it needs a handle that has not been moved from.
    p_->debug(s);
    return s;
}

void TypeError::display(std::string& out) const {
    // TypeError{"u8", "integer out of range"} displays as "type error, expected u8, found integer
    // out of range".
    out += "type error, expected ";
    out += expected;
    out += ", found ";
    out += found;
}

void TypeError::debug(std::string& out) const {
    out += "TypeError { expected: ";
    append_debug_text(out, expected);
    out += ", found: ";
    append_debug_text(out, found);
    out += " }";
}

void MethodUnimplemented::display(std::string& out) const {
    out += "`UserDataMethods` impl does not have a ";
    out += name;
    out += " method";
}

void ArrayBoundsError::display(std::string& out) const {
    out += "out of bounds access on array for index ";
    append_u64(out, index);
}

void ArrayBoundsError::debug(std::string& out) const {
    out += "ArrayBoundsError(";
    append_u64(out, index);
    out += ')';
}

void DuplicateMagicName::display(std::string& out) const {
    out += "duplicate magic name ";
    out += name;
}

void BadMagicIndex::display(std::string& out) const {
    out += "bad magic index ";
    append_u64(out, position);
}

void BadMagicIndex::debug(std::string& out) const {
    out += "BadMagicIndex(";
    append_u64(out, position);
    out += ')';
}

void TooLarge::display(std::string& out) const {
    out += what;
    out += ' ';
    out += std::to_string(requested);
    out += " is beyond the limit of ";
    out += std::to_string(limit);
}

void HeapLimitExceeded::display(std::string& out) const {
    out += "script heap limit of ";
    out += std::to_string(limit);
    out += " bytes exceeded";
}

void CallDepthExceeded::display(std::string& out) const {
    out += "script call depth limit of ";
    append_u64(out, limit);
    out += " exceeded";
}

void OpError::display(std::string& out) const {
    // Each kind reads only the fields its enum comment lists; the other ExternValues are left
    // unset and are not printed.
    switch (kind) {
        case Kind::BadUnOp:
            out += "bad unary op ";
            out += op;
            out += ' ';
            a.quoted(out);
            return;
        case Kind::BadBinOp:
        case Kind::DivisionByZero:
            // DivisionByZero shares the binary layout and differs only in its head text.
            out += kind == Kind::BadBinOp ? "bad binary op " : "integer division by zero ";
            a.quoted(out);
            out += ' ';
            out += op;
            out += ' ';
            b.quoted(out);
            return;
        case Kind::BadObject:
            out += "bad object ";
            a.quoted(out);
            return;
        case Kind::BadKey:
            out += "bad key ";
            a.quoted(out);
            return;
        case Kind::NotIndexable:
            a.quoted(out);
            out += " does not allow indexing";
            return;
        case Kind::NotMultiIndexable:
            a.quoted(out);
            out += " does not allow multi-indexing";
            return;
        case Kind::BadIndex:
            // The index b is printed before the target a.
            out += "bad index ";
            b.quoted(out);
            out += " of ";
            a.quoted(out);
            return;
        case Kind::NoSuchField:
            out += "no such field ";
            b.quoted(out);
            out += " in ";
            a.quoted(out);
            return;
        case Kind::BadCall:
            out += "bad call of ";
            out += op;
            return;
        case Kind::BadIndexValue:
            out += "bad index value ";
            // The index goes through display rather than quoted.
            a.display(out);
            return;
        case Kind::NoStackFrame:
            out += "no topmost stack frame in ";
            out += op;
            return;
    }
}

void OpError::debug(std::string& out) const {
    // Kind's value indexes this table, so the names must follow the enum's declaration order; a
    // new Kind needs its name at the same position.
    static constexpr std::string_view names[] = {
        "BadUnOp", "BadBinOp", "BadObject", "BadKey", "NotIndexable", "NotMultiIndexable",
        "BadIndex", "NoSuchField", "BadCall", "BadIndexValue", "NoStackFrame", "DivisionByZero",
    };
    out += names[size_t(kind)];
    out += "(\"";
    // The display message is embedded unescaped, e.g. BadCall gives BadCall("bad call of <callee
    // kind name>").
    display(out);
    out += "\")";
}

void error_display(std::string& out, const VmError& e) {
    if (e.is_script()) {
        out += "script error: ";
        e.thrown().quoted(out);
    } else {
        out += "runtime error: ";
        e.runtime().message(out);
    }
}

std::string error_display(const VmError& e) {
    std::string s;
    error_display(s, e);
    return s;
}

ExternError ExternError::with_frames(const VmError& e, ExternBacktrace frames) {
    // A null backtrace becomes an empty shared list, so with_frames never yields a bare error;
    // only bare() does.
    if (!frames) frames = std::make_shared<const std::vector<ExternBacktraceFrame>>();
    // A thrown value is converted to an owned ExternValue, which holds no heap references.
    if (e.is_script()) return ExternError(e.thrown().to_owned(), std::move(frames));
    return ExternError(e.runtime(), std::move(frames));
}

RuntimeError ExternError::source() const {
    if (error_) return *error_;
    // Each call boxes the thrown value in a new ExternScriptError, so two calls are never the same
    // object.
    return RuntimeError(ExternScriptError{thrown_});
}

const std::vector<ExternBacktraceFrame>& ExternError::frames() const {
    static const std::vector<ExternBacktraceFrame> none;
    // A bare error has no frame list, so a shared empty vector stands in instead of a null
    // dereference.
    return frames_ ? *frames_ : none;
}

void ExternError::error_line(std::string& out) const {
    if (error_) {
        out += "runtime error: ";
        error_->message(out);
    } else {
        out += "script error: ";
        thrown_.quoted(out);
    }
}

void ExternError::display(std::string& out) const { vm_backtrace_display(out, *this); }

std::string ExternError::to_string() const {
    std::string s;
    display(s);
    return s;
}

void vm_backtrace_display(std::string& out, const ExternError& e) {
    e.error_line(out);
    // Bare errors print only the error line; errors made by with_frames print the header even with
    // no frames.
    if (e.is_bare()) return;
    out += "\nVM backtrace:";
    const auto& frames = e.frames();
    size_t n = 0;
    // Frames are stored outermost first, so reverse iteration numbers the innermost frame 0.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it, ++n) {
        out += '\n';
        char num[24];
        auto r = std::to_chars(num, num + sizeof num, n);
        size_t len = size_t(r.ptr - num);
        // Numbers are right-aligned to four columns: frame 7 prints as "   7: ", while a
        // five-digit number gets no padding.
        if (len < 4) out.append(4 - len, ' ');
        out.append(num, len);
        out += ": ";
        if (it->is_callback) {
            // Callback frames have no chunk or line, so only the cell is shown.
            display_cell(out, Tag::Callback, it->address);
        } else {
            out += it->chunk_name.view();
            out += ':';
            // The 0-based line is printed 1-based: line_number 0 shows as name:1.
            append_u64(out, it->line_number + 1);
        }
    }
}

}  // namespace anvil::vm
