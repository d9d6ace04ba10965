/*
 * Checks that parsed trees convert to JSON with `to_json_tree`. Whole sources are compared against
 * golden files printed by `write_pretty`, small forms against exact compact text from `compact`,
 * and the deepest accepted sources are carried on into interpreter values. `tree_of` is the shared
 * entry point: it parses and then converts, turning a parse failure into a test failure.
 */
#include <gtest/gtest.h>

#include <string>

#include "anvil/stdlib/json.hpp"
#include "anvil/util/testing/golden.hpp"
#include "anvil/vm/context.hpp"
#include "zell/json_tree.hpp"
#include "zell/parser.hpp"
#include "zell/tests/tree_dump.hpp"

namespace zell {
namespace {

using anvil::stdlib::JsonValue;

// On a parse error this records a non-fatal failure and returns a default-constructed `JsonValue`,
// so the comparison that follows fails instead of crashing.
JsonValue tree_of(std::string_view source) {
    auto stmts = parse_source(source);
    if (!stmts) {
        ADD_FAILURE() << "parse failed: " << stmts.error().message;
        return JsonValue();
    }
    return to_json_tree(std::move(*stmts));
}

std::string compact(std::string_view source) { return anvil::stdlib::to_json_text(tree_of(source)); }

// Two-space indented JSON with the keys in their stored order, for golden files.
void write_pretty(std::string& out, const JsonValue& v, int indent) {
    // Members sit two spaces deeper than the bracket that closes them.
    const std::string pad(static_cast<size_t>(indent) + 2, ' ');
    switch (v.kind()) {
        case JsonValue::Kind::Array:
            // An empty array prints as `[]`; an empty object prints `{`, then a newline, then `}`.
            if (v.as_array().empty()) {
                out += "[]";
                return;
            }
            out += "[\n";
            for (size_t i = 0; i < v.as_array().size(); ++i) {
                out += pad;
                write_pretty(out, v.as_array()[i], indent + 2);
                // A comma follows every element but the last: for three elements, i = 0 and 1 get
                // ",\n" and i = 2 gets "\n".
                out += i + 1 < v.as_array().size() ? ",\n" : "\n";
            }
            out += std::string(static_cast<size_t>(indent), ' ') + "]";
            return;
        case JsonValue::Kind::Object:
            out += "{\n";
            for (size_t i = 0; i < v.as_object().size(); ++i) {
                out += pad;
                anvil::stdlib::write_json_string(out, v.as_object()[i].key);
                out += ": ";
                write_pretty(out, v.as_object()[i].value, indent + 2);
                out += i + 1 < v.as_object().size() ? ",\n" : "\n";
            }
            out += std::string(static_cast<size_t>(indent), ' ') + "}";
            return;
        // Scalars use the library's compact writer.
        default: anvil::stdlib::write_json(out, v);
    }
}

TEST(ZellJsonTree, GoldenTrees) {
    // golden/<name>.zell converts to golden/<name>.json (VELMORA_UPDATE_GOLDEN=1 rewrites them).
    for (const std::string name : {"example", "every_form"}) {
        std::string actual;
        write_pretty(actual, tree_of(anvil::test_support::read_file("tests/golden/" + name + ".zell")), 0);
        // The trailing newline matches how the golden file ends.
        actual += '\n';
        anvil::test_support::expect_golden("tests/golden/" + name + ".json", actual);
    }
}

TEST(ZellJsonTree, KeysInByteOrderWithTheTagAmongThem) {
    // Keys sort bytewise, so the capital "Value" precedes "token_type", and "stmt_type" sorts
    // among the other keys; the number 1 prints as 1.0.
    EXPECT_EQ(compact("var x = 1 + y;"),
              R"([{"initializer":{"expr_type":"Binary","left":{"expr_type":"Literal","value":{"Value":1.0,)"
              R"("token_type":"Number"}},"operator":{"token_type":"Plus"},"right":{"expr_type":"Named",)"
              R"("name":{"token_type":"Identifier","value":"y"}}},"name":{"token_type":"Identifier","value":"x"},)"
              R"("stmt_type":"Var"}])");
}

TEST(ZellJsonTree, EmptySourcesGiveAnEmptyArray) {
    EXPECT_EQ(compact(""), "[]");
    // Comments and white space yield no tokens, so no statements.
    EXPECT_EQ(compact("  // just a comment\n\n// and another"), "[]");
}

TEST(ZellJsonTree, AbsentPartsAreNullAndKeysAlwaysPresent) {
    // Absent optional parts appear as null rather than being omitted.
    EXPECT_EQ(compact("var x;"), R"([{"initializer":null,"name":{"token_type":"Identifier","value":"x"},"stmt_type":"Var"}])");
    EXPECT_EQ(compact("return;"), R"([{"stmt_type":"Return","value":null}])");
    EXPECT_EQ(compact("if a {}"), R"([{"condition":{"expr_type":"Named","name":{"token_type":"Identifier","value":"a"}},)"
                                  R"("else_branch":null,"stmt_type":"If","then_branch":{"stmt_type":"Block","stmts":[]}}])");
    // A parameter's name-token fields sit beside `default_value` in one object.
    EXPECT_EQ(compact("fun f(p) {}"),
              R"([{"body":{"stmt_type":"Block","stmts":[]},"name":{"token_type":"Identifier","value":"f"},)"
              R"("params":[{"default_value":null,"token_type":"Identifier","value":"p"}],"resolve":null,"stmt_type":"Function"}])");
}

TEST(ZellJsonTree, LiteralTokens) {
    EXPECT_EQ(compact("true;"), R"([{"expr":{"expr_type":"Literal","value":{"token_type":"True"}},"stmt_type":"Expr"}])");
    EXPECT_EQ(compact("false;"), R"([{"expr":{"expr_type":"Literal","value":{"token_type":"False"}},"stmt_type":"Expr"}])");
    EXPECT_EQ(compact("\"a\\b\";"),
              R"([{"expr":{"expr_type":"Literal","value":{"token_type":"String","value":"a\\b"}},"stmt_type":"Expr"}])");
    // Beyond the largest double the number is infinite, written as null.
    EXPECT_EQ(compact("1" + std::string(309, '0') + ";"),
              R"([{"expr":{"expr_type":"Literal","value":{"Value":null,"token_type":"Number"}},"stmt_type":"Expr"}])");
    EXPECT_EQ(compact("0.25;"),
              R"([{"expr":{"expr_type":"Literal","value":{"Value":0.25,"token_type":"Number"}},"stmt_type":"Expr"}])");
}

TEST(ZellJsonTree, SectionIsAFunctionAndAnAssignmentTargetIsAnExpression) {
    // "section" lexes as the "fun" keyword, so the trees are identical.
    EXPECT_EQ(compact("section f() {}"), compact("fun f() {}"));
    const JsonValue tree = tree_of("x = 1;");
    // The left side of an assignment is an expression object under "name", not a bare token.
    const JsonValue* name = tree.as_array()[0].find("expr")->find("name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->find("expr_type")->as_string(), "Named");
}

using testing::repeat;

TEST(ZellJsonTree, TheDeepestTreesConvertToScriptValues) {
    // The deepest sources the parser accepts, through the JSON tree into script values: every
    // walk stays within the stack because the parser bounded the height.
    anvil::vm::Interpreter interp;
    // Each source sits at the 256-level limit: 256 braces give one statement level each, and 254
    // parentheses, negations, "and"s or calls add to the statement and expression levels.
    const std::string sources[] = {
        repeat("(", 254) + "1" + repeat(")", 254) + ";",
        "x = 1" + repeat(" + 1", 253) + ";",
        "x" + repeat(" and x", 254) + ";",
        repeat("{", 256) + repeat("}", 256),
        "if a b;" + repeat(" else if a b;", 253),
        repeat("- ", 254) + "x;",
        repeat("f(", 254) + repeat(")", 254) + ";",
    };
    for (const std::string& source : sources) {
        auto stmts = parse_source(source);
        ASSERT_TRUE(stmts.has_value()) << source.substr(0, 40) << ": " << stmts.error().message;
        const JsonValue tree = to_json_tree(std::move(*stmts));
        // The whole tree becomes a script value by walking it recursively.
        anvil::vm::Value value = anvil::stdlib::json_to_value(interp.context(), tree);
        EXPECT_TRUE(value.is_array());
        // Collecting after each source keeps one large tree's values from piling up under the
        // next.
        interp.collect_all();
    }
}

}  // namespace
}  // namespace zell
