/*
 * Runs script programs for tests. The constructor builds the standard-library magic set and a
 * single reusable thread, stashing both as dynamic roots, and adds `print` and `test_group` as
 * globals. `compile` turns the source files into `output_`. `run` then makes a closure for each
 * top-level prototype and calls it on the thread, writing printed lines, returned values and
 * errors into `transcript_`. The free functions list bytecode, find test programs on disk and mask
 * heap addresses in error text.
 */
#include "anvil/testing/script_host.hpp"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "anvil/stdlib/library.hpp"
#include "anvil/vm/callback.hpp"
#include "anvil/vm/closure.hpp"
#include "anvil/vm/magic.hpp"
#include "anvil/vm/prototype.hpp"
#include "anvil/vm/string.hpp"
#include "anvil/vm/thread/thread.hpp"
#include "anvil/vm/user_data.hpp"

namespace anvil::compiler::testing {

namespace {

// `print(...)`: one transcript line with the display texts of the arguments.
class PrintFn final : public vm::CallbackFn {
public:
    explicit PrintFn(std::string* out) : out_(out) {}
    Result<void, vm::VmError> call(vm::Context&, vm::Execution& ex) override {
        // Arguments are separated by single spaces; with no arguments the line is just empty.
        for (size_t i = 0; i < ex.arg_count(); ++i) {
            if (i) *out_ += ' ';
            ex.arg(i).display(*out_);
        }
        *out_ += '\n';
        ex.clear();
        return {};
    }

private:
    // Points at the host's `transcript_`, which the host owns.
    std::string* out_;
};

// `test_group(a, b, ...)`: user data that a `with` loop iterates, once per value given.
struct Group {
    std::vector<vm::Value> items;
    void trace(gc::Tracer& t) const {
        // Tracing the items keeps every value given to `test_group` reachable while the group
        // lives.
        for (const vm::Value& v : items) v.trace(t);
    }
};

// The state is the group's user data and the control is the index of the next item; the results
// are the next control and the item. For two items a and b: control 0 gives (1, a), control 1
// gives (2, b), and control 2 gives nothing.
Result<void, vm::VmError> group_next(vm::Context&, vm::Execution& ex) {
    vm::Value state = ex.arg(0);
    vm::Value control = ex.arg(1);
    Group* g = state.is_user_data() ? state.as_user_data()->payload_if<Group>() : nullptr;
    if (!g || !control.is_integer() || control.as_integer() < 0 || size_t(control.as_integer()) >= g->items.size()) {
        ex.clear();
        return {};
    }
    size_t i = size_t(control.as_integer());
    ex.set_results({vm::Value::integer(int64_t(i + 1)), g->items[i]});
    return {};
}

class GroupMethods final : public vm::UserDataMethods {
public:
    Result<std::optional<vm::WithIterator>, vm::RuntimeError> with_iter(vm::Context& cx, vm::UserData& ud) override {
        // The walk starts with control 0, and the user data itself is the state that `group_next`
        // reads.
        return vm::WithIterator{vm::Value::callback(vm::Callback::from_fn(cx, group_next)), vm::Value::user_data(&ud),
                                vm::Value::integer(0)};
    }
};

Result<void, vm::VmError> test_group(vm::Context& cx, vm::Execution& ex) {
    Group g;
    // Every argument is copied in order; with no arguments the group is empty.
    for (size_t i = 0; i < ex.arg_count(); ++i) g.items.push_back(ex.arg(i));
    vm::UserData* ud = vm::UserData::create(cx, std::move(g), vm::methods_singleton<GroupMethods>(cx));
    ex.set_result(vm::Value::user_data(ud));
    return {};
}

void describe_error(std::string& out, const vm::ExternError& e) {
    out += "error: ";
    std::string line;
    e.error_line(line);
    // The error line goes through address masking so transcripts match from run to run.
    append_without_addresses(out, line);
    out += '\n';
    const auto& frames = e.frames();
    // Frames are written in reverse of their stored order, with 1 added to each stored line
    // number.
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        if (it->is_callback) {
            out += "  at <callback>\n";
        } else {
            out += "  at ";
            out += it->chunk_name.view();
            out += ':' + std::to_string(it->line_number + 1) + '\n';
        }
    }
}

}  // namespace

ScriptHost::ScriptHost() {
    vm::Context& c = cx();
    magic_ = stdlib::build_stdlib(c);
    // Stashing the set and the thread as roots keeps them alive for the host's lifetime across
    // collections.
    magic_root_ = c.roots().stash(magic_);
    // The arena-made `print` writes into this host's transcript.
    auto* print = c.arena().make<PrintFn>(&transcript_);
    stdlib::register_callback(*magic_, c, "print", vm::Callback::create(c, print));
    stdlib::register_builtin(*magic_, c, "test_group", test_group);
    thread_ = vm::Thread::create(c);
    thread_root_ = c.roots().stash(thread_);
}

ScriptHost::~ScriptHost() = default;

void ScriptHost::set_plain_dispatch(bool on) { thread_->set_plain_dispatch(on); }

// Stops at the first chunk that fails to lex. On any failure `output_` keeps whatever an earlier
// successful compile left in it.
std::optional<std::string> ScriptHost::compile(const std::vector<SourceFile>& files, CompileSettings settings) {
    CompileInput input(cx());
    for (const SourceFile& f : files) {
        if (auto r = preprocessing::add_chunk(input, f.name, f.text); !r) return lexing_error(r.error()).display();
    }
    // Each chunk gets its own copy of the settings, in file order.
    std::vector<CompileSettings> all(files.size(), settings);
    auto out = compiler::compile(std::move(input), all, {}, magic_);
    if (!out) return out.error().display();
    output_.emplace(std::move(out).value());
    return std::nullopt;
}

// Needs a successful `compile` first, since `output_` is dereferenced without a check.
bool ScriptHost::run() {
    vm::Context& c = cx();
    for (vm::Prototype* proto : output_->prototypes) {
        // Everything the compile handed back must survive a safe point.
        interp_.collect_step();
        // The closure is made with an empty value, and a failed create ends the run with the
        // transcript line below.
        auto closure = vm::Closure::create(c, proto, vm::Value());
        if (!closure) {
            transcript_ += "error: a chunk's top level needs an up-value\n";
            return false;
        }
        auto r = vm::call_on_idle_thread(c, *thread_, vm::Value::closure(*closure), std::nullopt, {});
        if (!r) {
            describe_error(transcript_, r.error());
            // Frames are walked in the same order as in `describe_error`, adding the instruction
            // index, e.g. "main.gml:3 @12".
            for (auto it = r.error().frames().rbegin(); it != r.error().frames().rend(); ++it) {
                if (it->is_callback) error_positions_ += "<callback>\n";
                else
                    error_positions_ += std::string(it->chunk_name.view()) + ':' + std::to_string(it->line_number + 1) +
                                        " @" + std::to_string(it->instruction) + '\n';
            }
            return false;
        }
        // A chunk that returns nothing adds no line.
        if (!r->empty()) {
            transcript_ += "=>";
            for (const vm::Value& v : *r) {
                transcript_ += ' ';
                v.display(transcript_);
            }
            transcript_ += '\n';
        }
    }
    // A last safe point follows the final chunk.
    interp_.collect_step();
    return true;
}

std::string ScriptHost::run_program(const std::vector<SourceFile>& files, CompileSettings settings) {
    transcript_.clear();
    // A compile error skips the run; otherwise any runtime error already sits in the transcript,
    // so the result of `run` is not needed.
    if (auto error = compile(files, settings)) {
        transcript_ += "compile error: " + *error + '\n';
        return transcript_;
    }
    run();
    return transcript_;
}

namespace {

// Lists one prototype, then recurses into its child prototypes. Children are titled by index path,
// e.g. "function/0/1".
void listing(std::string& out, const vm::Prototype& p, const std::string& title) {
    const vm::FunctionRef& ref = p.reference();
    out += "== " + title;
    if (ref.kind == vm::FunctionRef::Kind::Named) out += " " + std::string(ref.name->view());
    out += "\nconstants:";
    for (const vm::Value& c : p.constants()) out += " " + c.quoted();
    out += "\n";
    const vm::ByteCode& code = p.bytecode();
    for (size_t i = 0; i < code.instruction_len(); ++i) {
        char head[16];
        std::snprintf(head, sizeof head, "%4zu  ", i);
        std::string text = head + code.decode(i).to_string();
        // Pads the text to 40 columns so the hex bytes line up; longer text is kept whole.
        text.resize(std::max<size_t>(text.size(), 40), ' ');
        // `offsets()[i]` to `offsets()[i + 1]` are the bytes of instruction i.
        for (uint32_t b = code.offsets()[i]; b < code.offsets()[i + 1]; ++b) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", code.bytes()[b]);
            text += hex;
        }
        out += text + "\n";
    }
    for (size_t i = 0; i < p.prototypes().size(); ++i) listing(out, *p.prototypes()[i], title + "/" + std::to_string(i));
}

}  // namespace

std::string bytecode_listing(const vm::Prototype& prototype) {
    std::string out;
    listing(out, prototype, "function");
    return out;
}

std::string read_text_file(const std::string& path) {
    // Binary mode keeps the file's bytes as stored, line endings included.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void ScriptProgram::read_flags() {
    for (const SourceFile& f : files) {
        // This is a plain substring search, so the marker counts anywhere in any file. A flag is
        // only ever switched on.
        if (f.text.find("//@ closure_capture") != std::string::npos) closure_capture = true;
        if (f.text.find("//@ block_scoping") != std::string::npos) block_scoping = true;
    }
}

void PrintTo(const ScriptProgram& program, std::ostream* os) { *os << program.name; }

std::vector<ScriptProgram> find_programs(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<ScriptProgram> programs;
    // A directory becomes a multi-chunk program and a `.gml` file a one-chunk program; any other
    // entry is skipped.
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        const fs::path& p = e.path();
        ScriptProgram program;
        if (e.is_directory()) {
            program.name = p.filename().string();
            std::vector<fs::path> chunks;
            for (const fs::directory_entry& c : fs::directory_iterator(p))
                if (c.path().extension() == ".gml") chunks.push_back(c.path());
            std::sort(chunks.begin(), chunks.end());
            for (const fs::path& c : chunks) program.files.push_back({c.filename().string(), read_text_file(c.string())});
        } else if (p.extension() == ".gml") {
            program.name = p.stem().string();
            program.files.push_back({p.filename().string(), read_text_file(p.string())});
        } else {
            continue;
        }
        program.read_flags();
        // The expected file sits beside the entry: the folder "tests/foo" expects "tests/foo.out".
        program.expected_path = (p.parent_path() / (program.name + ".out")).string();
        programs.push_back(std::move(program));
    }
    // Directory iteration order is unspecified, so programs are sorted by name.
    std::sort(programs.begin(), programs.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return programs;
}

void append_without_addresses(std::string& out, std::string_view text) {
    // Only a whole word is an address: "0x55d0c2a4" in "at 0x55d0c2a4)" is, the "0xB" of a
    // folder named "sandbox_0xBj4A" is not.
    const auto word_char = [](char c) { return std::isalnum(uint8_t(c)) || c == '_'; };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "0x") == 0 && (i == 0 || !word_char(text[i - 1]))) {
            size_t end = i + 2;
            while (end < text.size() && std::isxdigit(uint8_t(text[end]))) ++end;
            // There must be at least one hex digit, and the run must end at a word boundary:
            // "0x12g" and a bare "0x" are kept as they are.
            if (end > i + 2 && (end == text.size() || !word_char(text[end]))) {
                out += "0x\u2026";
                // Set to `end - 1` because the loop's `++i` moves to `end`.
                i = end - 1;
                continue;
            }
        }
        out += text[i];
    }
}

}  // namespace anvil::compiler::testing
