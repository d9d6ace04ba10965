#!/usr/bin/env python3
"""Checks of bench/instructions' reading of callgrind output and its split by handler. A tool's
test, not part of CI: `python3 bench/instructions_test.py`."""
import importlib.machinery
import importlib.util
import collections
import os
import re
import subprocess
import tempfile
import unittest

_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "instructions")
_LOADER = importlib.machinery.SourceFileLoader("instructions", _PATH)
_SPEC = importlib.util.spec_from_loader("instructions", _LOADER)
tool = importlib.util.module_from_spec(_SPEC)
_LOADER.exec_module(tool)

# Written as callgrind writes with --dump-instr=yes --collect-jumps=yes: compressed names, positions
# relative to the previous cost line, call and jump targets that do not move that position.
PROFILE = """\
# callgrind format
version: 1
positions: instr line
events: Ir
summary: 1000

ob=(1) /bin/driver
fl=(1) ???
fn=(7) anvil::vm::DispatchOutcome anvil::vm::dispatch<false>(anvil::vm::Context&)
0x100 0 3
+4 0 10
jcnd=4/10 +16 *
* *
+2 0 6
cfn=(9) helper()
calls=6 0x500 0
* 0 120
+5 * 6
fn=(8) other()
0x300 0 50
cfn=(9)
calls=1 0x500 0
* 0 20
fn=(7)
0x100 0 1
"""


class ParseCallgrind(unittest.TestCase):
    def test_costs_calls_and_jumps_land_on_their_addresses(self):
        p = tool.parse_callgrind(PROFILE.splitlines(True), lambda fn: tool.LOOPS[1][0] in fn)
        name = "anvil::vm::DispatchOutcome anvil::vm::dispatch<false>(anvil::vm::Context&)"
        self.assertEqual(p.total, 1000)
        # Costs add up per address, also when the function comes back later (by its id alone).
        self.assertEqual(p.self_cost[name], {0x100: 4, 0x104: 10, 0x106: 6, 0x10b: 6})
        # The inclusive cost of a call sits at the call instruction, not at the callee.
        self.assertEqual(p.call_cost[name], {0x106: 120})
        self.assertEqual(p.taken[name], {0x104: 4})
        # Every caller's calls count towards the callee's inclusive cost; unwanted ones keep no
        # per-address costs.
        self.assertEqual(p.inclusive["helper()"], 140)
        self.assertNotIn("other()", p.self_cost)

    def test_driver_counts(self):
        total, ops = tool.parse_counts("vm-instructions 30\nopcode 75 call 20\nopcode 2 load_constant 10\n")
        self.assertEqual(total, 30)
        self.assertEqual(ops, {75: ("call", 20), 2: ("load_constant", 10)})


def insn(addr, text):
    mnemonic, _, operands = text.partition(" ")
    return (addr, mnemonic, operands.strip())


class SplitByHandler(unittest.TestCase):
    # Two handlers A (0x10) and B (0x20) end in one tail at 0x30; A reaches it only when its
    # conditional jump is taken, else it dispatches at once.
    INSNS = [
        insn(0x10, "add %rax,%rbx"),
        insn(0x12, "je 30 <f+0x20>"),
        insn(0x14, "jmp *%rax"),
        insn(0x20, "sub %rax,%rbx"),
        insn(0x22, "jmp 30 <f+0x20>"),
        insn(0x30, "mov %rax,(%rcx)"),
        insn(0x33, "call 500 <helper>"),
        insn(0x38, "jmp *%rdx"),
    ]

    def test_walk_stops_at_other_labels_and_indirect_jumps(self):
        owned = tool.owners(self.INSNS, {"A": 0x10, "B": 0x20}, 0x10, 0x40)
        self.assertEqual(owned[0x14], {"A"})
        self.assertEqual(owned[0x22], {"B"})
        self.assertEqual(owned[0x30], {"A", "B"})
        self.assertEqual(owned[0x38], {"A", "B"})

    def test_shared_tail_goes_by_the_flow_each_handler_sends(self):
        owned = tool.owners(self.INSNS, {"A": 0x10, "B": 0x20}, 0x10, 0x40)
        # A runs 10 times and takes its jump 2 times; B runs 6 times: the tail runs 8 times.
        self_cost = {0x10: 10, 0x12: 10, 0x14: 8, 0x20: 6, 0x22: 6, 0x30: 8, 0x33: 8, 0x38: 8}
        call_cost = {0x33: 800}
        split = tool.split_costs(self.INSNS, owned, self_cost, call_cost, {0x12: 2}, 0x10, 0x40)
        tail = 3 * 8 + 800
        self.assertAlmostEqual(split["A"], 28 + tail * 2 / 8)
        self.assertAlmostEqual(split["B"], 12 + tail * 6 / 8)
        self.assertAlmostEqual(sum(split.values()), sum(self_cost.values()) + 800)


DRIVER = os.path.join(os.environ.get("BUILD", os.path.join(os.path.dirname(tool.HERE), "build")),
                      "bench", "scripts", "anvil_run_script")


@unittest.skipUnless(os.path.exists(DRIVER), "driver not built (set BUILD)")
class DriverCounts(unittest.TestCase):
    def test_straight_code_counts_every_listed_instruction_once(self):
        # No jumps: each instruction of the listing runs once, the first one and the calls'
        # neighbours included.
        with tempfile.NamedTemporaryFile("w", suffix=".gml") as f:
            f.write("var a = 1;\nvar b = a + 2;\nshow_debug_message(string(b));\n")
            f.flush()
            listing = subprocess.run([DRIVER, f.name, "--listing"], capture_output=True, text=True, check=True)
            counted = subprocess.run([DRIVER, f.name, "--count-instructions"], capture_output=True, text=True,
                                     check=True)
        listed = collections.Counter(re.findall(r"^\s*\d+\s+([a-z_0-9]+)", listing.stdout, re.M))
        total, ops = tool.parse_counts(counted.stderr)
        self.assertEqual(counted.stdout, "3\n")
        self.assertEqual(total, sum(listed.values()))
        self.assertEqual({name: n for name, n in ops.values()}, dict(listed))


if __name__ == "__main__":
    unittest.main()
