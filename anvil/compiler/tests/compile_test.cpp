// The compile driver: what it returns, where exported functions go, how it attributes errors, and
// that what it hands back survives the collector.

#include <gtest/gtest.h>

#include "anvil/compiler/compile.hpp"
#include "anvil/compiler/export_magic.hpp"
#include "anvil/testing/script_host.hpp"
#include "anvil/vm/closure.hpp"
#include "anvil/vm/magic.hpp"
#include "anvil/vm/thread/thread.hpp"

namespace anvil::compiler {
namespace {

using testing::ScriptHost;
using testing::SourceFile;

struct Compiled {
    vm::Interpreter interp;
    vm::MagicSet* magic = nullptr;
    gc::DynamicRoot<vm::MagicSet> magic_root;
    std::optional<CompileOutput> out;
    std::string error;

    Compiled(const std::vector<SourceFile>& files, CompileSettings settings = CompileSettings::with(true, 2)) {
        vm::Context& cx = interp.context();
        magic = vm::MagicSet::core(cx);
        magic_root = cx.roots().stash(magic);
        CompileInput input(cx);
        for (const SourceFile& f : files) EXPECT_TRUE(preprocessing::add_chunk(input, f.name, f.text));
        auto r = compile(std::move(input), std::vector<CompileSettings>(files.size(), settings), {}, magic);
        if (r) out.emplace(std::move(r).value());
        else error = r.error().display();
    }
};

TEST(Compile, SyntheticChunkAloneGivesOnePrototype) {
    Compiled c({SourceFile{"##synthetic_gml", ""}});
    ASSERT_TRUE(c.out) << c.error;
    EXPECT_EQ(c.out->prototypes.size(), 1u);
    EXPECT_EQ(c.out->functions.size(), 1u);
    EXPECT_EQ(c.out->functions[0].prototype, c.out->prototypes[0]);
}

TEST(Compile, ExportedFunctionsComeFirstAndBecomeReadOnlyGlobals) {
    Compiled c({{"a.gml", "function f1() { return 1; }\nvar x = 1;\nfunction f2() { return 2; }"},
                {"b.gml", "function g1() { return f1() + f2(); }"}});
    ASSERT_TRUE(c.out) << c.error;
    ASSERT_EQ(c.out->functions.size(), 5u);
    EXPECT_EQ(c.out->prototypes.size(), 2u);
    const char* names[] = {"f1", "f2", "g1"};
    for (size_t i = 0; i < 3; ++i) {
        vm::String* name = vm::intern_string(c.interp.context(), names[i]);
        auto pos = c.magic->find(name);
        ASSERT_TRUE(pos) << names[i];
        vm::Magic* m = c.magic->at(*pos);
        EXPECT_TRUE(m->read_only());
        auto v = m->get(c.interp.context());
        ASSERT_TRUE(v && v->is_closure());
        EXPECT_EQ(v->as_closure()->prototype(), c.out->functions[i].prototype) << names[i];
        EXPECT_EQ(c.out->functions[i].prototype->reference().kind, vm::FunctionRef::Kind::Named);
        EXPECT_FALSE(m->set(c.interp.context(), vm::Value::integer(1)));
    }
    EXPECT_EQ(c.out->functions[3].prototype, c.out->prototypes[0]);
    EXPECT_EQ(c.out->functions[4].prototype, c.out->prototypes[1]);
}

TEST(Compile, ExportedFunctionsAreReadOnly) {
    ScriptHost host;
    std::string t = host.run_program({{"a.gml", "function g() { return 1; }\nprint(g());"}}, CompileSettings::with(true, 0));
    EXPECT_EQ(t, "1\n");
    auto pos = host.magic()->find(vm::intern_string(host.cx(), "g"));
    ASSERT_TRUE(pos);
    auto failed = host.magic()->at(*pos)->set(host.cx(), vm::Value());
    ASSERT_FALSE(failed);
    std::string msg;
    failed.error().message(msg);
    EXPECT_EQ(msg, "cannot write to a read only magic value");
}

TEST(Compile, ErrorsNameTheirChunkAndLine) {
    Compiled c({{"one.gml", "var a = 1;"}, {"two.gml", "var b = 2;\n\nvar c = ;"}});
    EXPECT_FALSE(c.out);
    EXPECT_NE(c.error.find(" at two.gml:3"), std::string::npos) << c.error;

    Compiled d({{"one.gml", "var a = 1;"}, {"two.gml", "var b = 2;"}, {"three.gml", "\ncontinue;"}});
    EXPECT_EQ(d.error, "IR gen error: continue statement with no target at three.gml:2");
}

// A compile that fails after its exports were published takes them back: the caller's magic set is
// as it was, so the corrected script compiles afterwards instead of meeting its own names.
TEST(Compile, AFailedCompileChangesNothing) {
    ScriptHost host;
    ASSERT_EQ(host.run_program({{"first.gml", "function kept() { return \"first\"; }"}}, CompileSettings::with(true, 2)),
              "");
    const size_t size = host.magic()->size();
    auto kept_pos = host.magic()->find(vm::intern_string(host.cx(), "kept"));
    ASSERT_TRUE(kept_pos);
    vm::Magic* kept = host.magic()->at(*kept_pos);

    // The exports of chunk one are published before chunk two fails in the lowering.
    std::string t = host.run_program({{"one.gml", "function added() { return kept() + \" and added\"; }"},
                                      {"two.gml", "continue;"}},
                                     CompileSettings::with(true, 2));
    EXPECT_EQ(t, "compile error: IR gen error: continue statement with no target at two.gml:1\n");
    EXPECT_EQ(host.magic()->size(), size);
    EXPECT_FALSE(host.magic()->find(vm::intern_string(host.cx(), "added")));
    EXPECT_EQ(host.magic()->find(vm::intern_string(host.cx(), "kept")), kept_pos);
    EXPECT_EQ(host.magic()->at(*kept_pos), kept);

    // The corrected program compiles and runs.
    EXPECT_EQ(host.run_program({{"one.gml", "function added() { return kept() + \" and added\"; }"},
                                {"two.gml", "print(added());"}},
                               CompileSettings::with(true, 2)),
              "first and added\n");
}

// A script past a code-generation limit gets a compile error on its line, at any number of
// optimisation rounds, and never stops the program.
TEST(Compile, RegisterLimitIsACompileErrorOnItsLine) {
    auto call_with = [](int n) {
        std::string args;
        for (int i = 0; i < n; ++i) args += (i ? ", " : "") + std::to_string(i);
        return "function f() { return argument_count; }\nvar a = 1;\nprint(f(" + args + "));";
    };
    auto many_live = [](int n) {
        std::string s = "var a = 1;\nfunction g(p) {\n";
        for (int i = 0; i < n; ++i) s += "var v" + std::to_string(i) + " = p + " + std::to_string(i) + ";\n";
        // Summed in chains of a hundred: every variable stays live until its chain is reached.
        std::string total = "0";
        for (int c = 0; c * 100 < n; ++c) {
            s += "var s" + std::to_string(c) + " = 0";
            for (int i = c * 100; i < std::min(n, c * 100 + 100); ++i) s += " + v" + std::to_string(i);
            s += ";\n";
            total += " + s" + std::to_string(c);
        }
        return s + "return " + total + ";\n}";
    };
    for (uint8_t rounds : {uint8_t(0), uint8_t(2)}) {
        SCOPED_TRACE("rounds " + std::to_string(rounds));
        // Just below the limit still compiles and runs.
        ScriptHost host;
        EXPECT_EQ(host.run_program({{"ok.gml", call_with(200)}}, CompileSettings::with(true, rounds)), "200\n");

        Compiled call({{"big.gml", call_with(300)}}, CompileSettings::with(true, rounds));
        EXPECT_FALSE(call.out);
        EXPECT_EQ(call.error, "codegen error: too many registers used at big.gml:3");
    }
    // Three hundred values live at once: at two rounds every variable is a register.
    Compiled live({{"live.gml", many_live(300)}}, CompileSettings::with(true, 2));
    EXPECT_FALSE(live.out);
    // `p` holds one register, so `v255` (line 258) is the value that finds none.
    EXPECT_EQ(live.error, "codegen error: too many registers used at live.gml:258");
}

TEST(Compile, ZeroRoundsLeaveTheLoweredFormAndTwoRoundsConvertToSsa) {
    const std::vector<SourceFile> files = {{"a.gml", "var s = 0;\nfor (var i = 0; i < 3; i++) s += i;\nreturn s;"}};
    Compiled plain(files, CompileSettings::with(true, 0));
    Compiled optimised(files, CompileSettings::with(true, 2));
    ASSERT_TRUE(plain.out && optimised.out);
    std::string before = ir::display(plain.out->functions[0].function);
    std::string after = ir::display(optimised.out->functions[0].function);
    EXPECT_NE(before.find("get_var"), std::string::npos) << before;
    EXPECT_EQ(after.find("get_var"), std::string::npos) << after;
    EXPECT_NE(after.find("phi"), std::string::npos) << after;
}

TEST(Compile, OutputSurvivesFullCollections) {
    ScriptHost host;
    ASSERT_FALSE(host.compile({{"lib.gml", "function twice(s) { return s + s; }"},
                               {"main.gml", "return twice(\"ab\") + \"-\" + twice(\"cd\");"}},
                              CompileSettings::with(false, 2)));
    // Nothing but the output's root keeps the prototypes, the exports' cells and their strings.
    host.interpreter().collect_all();
    host.interpreter().collect_all();
    EXPECT_TRUE(host.run());
    EXPECT_EQ(host.transcript(), "=> abab-cdcd\n");
}

TEST(CompileDeathTest, SettingsCountMustMatchChunks) {
    EXPECT_DEATH(
        {
            vm::Interpreter interp;
            vm::MagicSet* magic = vm::MagicSet::core(interp.context());
            CompileInput input(interp.context());
            (void)preprocessing::add_chunk(input, "a.gml", "var a = 1;");
            (void)preprocessing::add_chunk(input, "b.gml", "var b = 1;");
            (void)compile(std::move(input), {CompileSettings::bootstrap()}, {}, magic);
        },
        "compile settings for 1 chunks given for 2 chunks");
}

}  // namespace
}  // namespace anvil::compiler
