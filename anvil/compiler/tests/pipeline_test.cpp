// The per-function pipeline: verification of upper variables and the internal-error stops that
// name the stage and print the IR.

#include <gtest/gtest.h>

#include "anvil/compiler/pipeline.hpp"
#include "anvil/compiler/tests/ir_builder.hpp"
#include "anvil/vm/context.hpp"
#include "anvil/vm/magic.hpp"

namespace anvil::compiler {
namespace {

using testing::IrBuilder;

// A parent with two owned variables and nested functions whose upper variables name them.
struct Parent {
    // The parent has a single block that returns; its two owned variables are created in the
    // constructor before any nested function exists, so upper variables can always name them.
    IrBuilder b{1};
    ir::VarId v0, v1;

    Parent() {
        v0 = b.owned();
        v1 = b.owned();
        b.ret(0);
    }
    // A nested function whose upper variables name `parents`.
    ir::FuncId nested(std::vector<ir::VarId> parents) {
        IrBuilder n(1);
        n.ret(0);
        for (ir::VarId p : parents) n.f.variables.insert(ir::Variable::upper(p));
        return b.f.functions.insert(std::move(n.f));
    }
};

TEST(VerifyIr, UpperVariables) {
    {
        Parent p;
        p.nested({p.v0});
        p.nested({p.v0, p.v1});  // siblings may share a captured variable
        EXPECT_TRUE(verify_ir(p.b.f));
    }
    {
        Parent p;
        // Two upper variables of one nested function name the same parent variable. The message
        // names that function and its own two variables (V0 and V1), not the parent's.
        p.nested({p.v1, p.v1});
        auto r = verify_ir(p.b.f);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, IrVerificationError::Kind::UpperVariables);
        EXPECT_EQ(r.error().message, "F0 references the same upper variable as V0 and V1");
    }
    {
        Parent p;
        // Index 7 was never allocated in the parent, which holds only two variables.
        p.nested({ir::VarId(7, 1)});
        auto r = verify_ir(p.b.f);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "F0 has variable V0 which references a non-existent upper variable");
    }
}

Result<code_gen::GeneratedFunction, code_gen::CodegenError> run_pipeline(ir::Function f, uint8_t rounds) {
    vm::Interpreter interp;
    // The magic set is built from this interpreter's context, and the interpreter lives for the
    // whole call.
    vm::MagicSet* magic = vm::MagicSet::core(interp.context());
    // The `rounds` argument occupies the bits from 40 upward, next to bit 32. The tests pass 0 or
    // 2.
    PipelineWord word{uint64_t(1) << 32 | uint64_t(rounds) << 40};
    return optimize_and_generate(word, f, *magic);
}

TEST(PipelineDeathTest, RootWithAnUpperVariableStopsBeforeOptimisation) {
    IrBuilder b(1);
    // A root function has no parent, so any upper variable is an internal error. The pipeline
    // stops, naming the stage and printing the IR.
    b.f.variables.insert(ir::Variable::upper(ir::VarId(0, 1)));
    b.ret(0);
    EXPECT_DEATH(run_pipeline(std::move(b.f), 2),
                 "Internal IR Generation Error: root function has an upper variable V0\nIR: ");
}

TEST(Pipeline, CodegenLimitsAreReturned) {
    IrBuilder b(1);
    // The loop writes 65537 distinct integers (0 through 65536). The constant limit comes back as
    // a returned error, not a stop.
    for (int64_t i = 0; i <= 65536; ++i) b.integer(0, i);
    b.ret(0);
    auto r = run_pipeline(std::move(b.f), 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, code_gen::CodegenError::Kind::TooManyConstants);
    EXPECT_EQ(r.error().to_string(), "too many constants used");
}

TEST(PipelineDeathTest, MissingMagicStopsWithTheIr) {
    vm::Interpreter interp;
    IrBuilder b(1);
    // The core magic set holds no value under this name, so code generation stops and prints the
    // IR.
    b.add(0, ir::op::GetMagic{vm::intern_string(interp.context(), "nowhere")});
    b.ret(0);
    EXPECT_DEATH(run_pipeline(std::move(b.f), 0), "Internal Codegen Error: missing magic value\nIR: ");
}

}  // namespace
}  // namespace anvil::compiler
