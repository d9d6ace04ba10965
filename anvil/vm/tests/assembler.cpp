/*
 * Implements the test assembler. `parse_assembly` works in two passes: the first gathers the
 * non-empty lines and records each label as the index of the next instruction, and the second
 * decodes each instruction by opcode name and operand kind. Because every label is known before
 * decoding starts, a jump may target a label defined further down. `assemble` encodes the result
 * as bytecode, and `build`/`build_closure` turn a `TestFunction` tree into prototypes tied to a
 * chunk from `test_chunk`. Any malformed input stops the program through `fatal` rather than
 * returning an error.
 */
#include "anvil/vm/tests/assembler.hpp"

#include <charconv>
#include <map>
#include <sstream>

#include "anvil/util/fatal.hpp"
#include "anvil/vm/chunk_source_map.hpp"

namespace anvil::vm::test {

namespace {

// Splits on spaces, tabs and commas, dropping empty pieces; `#` ends the line. For example,
// "jump_if true @loop, r5 # x" gives jump_if, true, @loop, r5.
std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == '#') break;
        if (c == ' ' || c == '\t' || c == ',') {
            if (!cur.empty()) out.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

// The whole word must parse as a `uint32_t`: "12x", an empty word or a value past the type's range
// is fatal.
uint32_t number(std::string_view s, std::string_view line) {
    uint32_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) fatal("assembler: bad number in: " + std::string(line));
    return v;
}

}  // namespace

std::vector<std::pair<Instruction, util::Span>> parse_assembly(std::string_view text) {
    struct Pending {
        std::vector<std::string> words;
        uint64_t line;
        std::string text;
    };
    std::vector<Pending> pending;
    std::map<std::string, uint32_t> labels;
    std::istringstream in{std::string(text)};
    std::string line;
    // `n` counts from 0 over every text line, blank or label lines included, so each instruction
    // keeps the line index it came from.
    for (uint64_t n = 0; std::getline(in, line); ++n) {
        std::vector<std::string> w = words(line);
        if (w.empty()) continue;
        // A lone word ending in ':' is a label. Its value is the number of instructions seen so
        // far, so a label on the last line points one past the final instruction.
        if (w.size() == 1 && w[0].back() == ':') {
            labels[w[0].substr(0, w[0].size() - 1)] = uint32_t(pending.size());
            continue;
        }
        pending.push_back({std::move(w), n, line});
    }
    std::vector<std::pair<Instruction, util::Span>> out;
    for (const Pending& p : pending) {
        const OpcodeInfo* info = nullptr;
        uint8_t op = 0;
        // Linear search of the opcode table by printed name.
        for (; op < kOpcodeCount; ++op) {
            if (opcode_info(op)->name == p.words[0]) {
                info = opcode_info(op);
                break;
            }
        }
        if (!info) fatal("assembler: unknown opcode in: " + p.text);
        // The operand count must match exactly, one word per operand after the opcode.
        if (p.words.size() != size_t(info->operand_count) + 1) fatal("assembler: wrong operand count in: " + p.text);
        Instruction inst;
        inst.op = Opcode(op);
        for (size_t i = 0; i < info->operand_count; ++i) {
            const std::string& w = p.words[i + 1];
            OperandKind kind = info->operands[i];
            uint32_t v;
            if (kind == OperandKind::Flag) {
                if (w != "true" && w != "false") fatal("assembler: expected true or false in: " + p.text);
                v = w == "true";
            } else if (kind == OperandKind::Target) {
                if (w[0] != '@') fatal("assembler: expected @target in: " + p.text);
                std::string name = w.substr(1);
                auto it = labels.find(name);
                // A label name wins over a number, so "@3" jumps to instruction 3 only if no label
                // is called "3".
                v = it != labels.end() ? it->second : number(name, p.text);
            } else {
                // Every kind other than the four listed expects the 'm' prefix.
                char prefix = kind == OperandKind::Register    ? 'r'
                              : kind == OperandKind::Constant  ? 'c'
                              : kind == OperandKind::Heap      ? 'h'
                              : kind == OperandKind::Prototype ? 'p'
                                                               : 'm';
                if (w[0] != prefix) fatal("assembler: expected " + std::string(1, prefix) + "N in: " + p.text);
                v = number(std::string_view(w).substr(1), p.text);
            }
            inst.operands[i] = v;
        }
        // The span covers just that instruction's line index.
        out.push_back({inst, util::Span(p.line, p.line + 1)});
    }
    return out;
}

ByteCode assemble(std::string_view text) {
    auto bc = ByteCode::encode(parse_assembly(text));
    if (!bc) fatal("assembler: " + bc.error().to_string());
    return std::move(bc).value();
}

ChunkSourceMap* test_chunk(Context& cx, std::string_view name) {
    std::vector<uint64_t> starts;
    // Line starts 1 through 4096, one per position, which is how each instruction's line index
    // turns into its 1-based line in backtraces.
    for (uint64_t i = 1; i <= 4096; ++i) starts.push_back(i);
    return cx.arena().make<ChunkSourceMap>(BytesRef(name), std::move(starts));
}

namespace {

// Converts child functions recursively, keeping their order, so prototype indexes match positions
// in `functions`.
PrototypeSource source_of(const TestFunction& f) {
    PrototypeSource s;
    s.reference = FunctionRef::chunk();
    s.bytecode = assemble(f.code);
    s.constants = f.constants;
    s.heap_vars = f.heap_vars;
    for (const TestFunction& child : f.functions) s.functions.push_back(source_of(child));
    return s;
}

}  // namespace

Prototype* build(Context& cx, const TestFunction& f, MagicSet* magic, std::string_view chunk) {
    return build_prototype(cx, source_of(f), test_chunk(cx, chunk), magic);
}

Closure* build_closure(Context& cx, const TestFunction& f, MagicSet* magic, std::string_view chunk) {
    auto c = Closure::create(cx, build(cx, f, magic, chunk), Value());
    // The closure gets undefined as its second argument, and a failure here is fatal with the
    // up-value message.
    if (!c) fatal("assembler: closure needs an up-value");
    return *c;
}

// r2 counts up from constant c0 (0) against the argument count in r1, pushing one argument per
// round. The only constant is c0, so `head` and `tail` may use no other.
TestFunction push_arguments(const std::string& head, std::string_view tail) {
    return {head + R"(
        argument_count r1
        load_constant r2 c0
        push_stack_frame
      next:
        jump_if_less_eq @done r1 r2
        argument r3 r2
        stack_push_1 r3
        increment r2 r2
        jump @next
      done:
    )" + std::string(tail), {Value::integer(0)}};
}

// `head` loads the magic value into r0, and `tail` calls it with the pushed frame and returns.
TestFunction call_magic(uint32_t position) {
    return push_arguments("get_magic r0 m" + std::to_string(position), "call false r0 r0\nreturn");
}

}  // namespace anvil::vm::test
