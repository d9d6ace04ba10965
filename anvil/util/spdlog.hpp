#pragma once
// spdlog, as every component that logs includes it. A log call formats its message with fmt's
// formatting engine (`fmt::detail::vformat_to<char>`: integers, floats, widths, a few thousand
// lines), which spdlog reaches as a template, so each file that logs would instantiate and optimise
// all of it again: a third of the compile time of some files. libfmt exports that instance, and
// the declaration below has every includer call it instead. Only under g++: libfmt is built with
// it, and clang mangles that instance's name differently, so clang builds keep their own copy.
#include <spdlog/spdlog.h>
#if !defined(__clang__)
extern template void fmt::detail::vformat_to<char>(fmt::detail::buffer<char>&, fmt::string_view,
                                                   fmt::basic_format_args<fmt::buffer_context<char>>,
                                                   fmt::detail::locale_ref);
#endif
