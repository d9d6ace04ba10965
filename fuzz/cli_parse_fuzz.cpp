// Random argument lists (the input split at NUL bytes): every outcome is a parsed command line,
// or an exit with code 0 (help, version) or 2 (a usage error) and its text on the right stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "velmora/app/cli.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora::app;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> args{"velmora"};
    while (args.size() < 64) {
        size_t nul = input.find('\0');
        args.push_back(input.substr(0, nul));
        if (nul == std::string_view::npos) break;
        input.remove_prefix(nul + 1);
    }
    auto outcome = parse_arguments(args);
    if (auto* exit = std::get_if<CliExit>(&outcome)) {
        if (exit->code == 0 && (exit->out.empty() || !exit->err.empty())) std::abort();
        if (exit->code == 2 && (!exit->err.starts_with("error: ") || !exit->out.empty())) std::abort();
        if (exit->code != 0 && exit->code != 2) std::abort();
        return 0;
    }
    const Cli& cli = std::get<Cli>(outcome);
    if (auto finish = finish_cli_command(cli)) {
        if (finish->code != 0 && finish->code != 1) std::abort();
    }
    if (const TestData* t = cli.test_data()) {
        if (t->tests_to_run.empty() || t->to_value().kind() != anvil::stdlib::JsonValue::Kind::Object) std::abort();
    }
    return 0;
}
