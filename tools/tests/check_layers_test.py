#!/usr/bin/env python3
"""Tests of tools/check_layers: small trees written for each case, checked against a small map or
against the tree's own map."""

import os
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECK = os.path.join(TOOLS, "check_layers")
TREE_MAP = os.path.join(TOOLS, "layers.txt")

SMALL_MAP = """\
# lowest first
base
mid/a mid/b
top
"""


def run_check(files, layer_map):
    """Writes `files` (path → text) into a fresh folder and checks it against `layer_map` (a map's
    text, or the tree's map when it is TREE_MAP); gives (exit code, output)."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        map_path = TREE_MAP
        if layer_map is not TREE_MAP:
            map_path = os.path.join(root, "layers.txt")
            with open(map_path, "w", encoding="utf-8") as f:
                f.write(layer_map)
        done = subprocess.run([sys.executable, CHECK, "--root", root, "--map", map_path],
                              capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckLayersTest(unittest.TestCase):
    def test_an_include_planted_upward_in_the_tree_is_found(self):
        code, out = run_check({
            "velmora/world/world.hpp": "#pragma once\n",
            "velmora/host/loans.hpp": '#pragma once\n#include <vector>\n#include "velmora/world/world.hpp"\n',
        }, TREE_MAP)
        self.assertEqual(code, 1)
        self.assertEqual(out, "velmora/host/loans.hpp:3: includes velmora/world/world.hpp, of velmora/world, "
                              "a layer above velmora/host\n")

    def test_includes_that_keep_to_the_layers_pass(self):
        code, out = run_check({
            "base/util.hpp": "#pragma once\n",
            "base/tests/util_test.cpp": '#include "base/util.hpp"\n',
            "mid/a/x.hpp": '#include "base/util.hpp"\n#include "helper.hpp"\n#include <gtest/gtest.h>\n',
            "mid/a/helper.hpp": "#pragma once\n",
            "mid/a/deep/inner.hpp": '#include "mid/a/x.hpp"\n',
            "mid/b/y.hpp": '#include "base/util.hpp"\n#include "not/in/the/tree.hpp"\n',
            "top/main.cpp": '#include "mid/a/x.hpp"\n#include "mid/b/y.hpp"\n#include "base/util.hpp"\n',
            "top/tests/main_test.cpp": '#include "mid/a/deep/inner.hpp"\n',
        }, SMALL_MAP)
        self.assertEqual((code, out), (0, ""))

    def test_each_kind_of_break_is_reported(self):
        cases = [
            ("upward, from a file's own tests", {
                "base/util.hpp": "",
                "top/t.hpp": "",
                "base/tests/util_test.cpp": '#include "top/t.hpp"\n',
            }, "base/tests/util_test.cpp:1: includes top/t.hpp, of top, a layer above base\n"),
            ("upward, beside the file", {
                "mid/a/x.hpp": "",
                "top/t.hpp": '#include "../mid/a/x.hpp"\n',
                "mid/a/y.hpp": '\n#include "../../top/t.hpp"\n',
            }, "mid/a/y.hpp:2: includes top/t.hpp, of top, a layer above mid/a\n"),
            ("sideways within a layer", {
                "mid/a/x.hpp": '#  include "mid/b/y.hpp"\n',
                "mid/b/y.hpp": "",
            }, "mid/a/x.hpp:1: includes mid/b/y.hpp, of mid/b, in the same layer as mid/a\n"),
            ("a folder the map does not list", {
                "base/util.hpp": "",
                "elsewhere/z.cpp": '#include "base/util.hpp"\n',
            }, "elsewhere/z.cpp: lies in no folder of the layer map\n"),
        ]
        for what, files, expected in cases:
            with self.subTest(what):
                self.assertEqual(run_check(files, SMALL_MAP), (1, expected))

    def test_a_folder_listed_twice_is_refused(self):
        code, _ = run_check({"base/util.hpp": ""}, "base\ntop base\n")
        self.assertNotEqual(code, 0)


if __name__ == "__main__":
    unittest.main()
