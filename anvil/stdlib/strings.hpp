#pragma once
// The string module: conversion to text, measuring, searching, cutting, trimming, number
// formatting and `show_debug_message`. Lengths and positions count characters (Unicode scalar
// values), except where a builtin says bytes; positions given to scripts are 1-based.

#include "anvil/vm/magic.hpp"

namespace anvil::vm {
class Context;
}

namespace anvil::stdlib {

void string_lib(vm::Context& cx, vm::MagicSet& set);

}  // namespace anvil::stdlib
