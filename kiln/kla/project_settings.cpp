/*
 * Finds, reads and parses the project settings file, and supplies the TOML reader for colours.
 * load_project_settings picks a folder through project_settings_folder and asks
 * find_project_settings_file for the one settings file there. When the executable's folder has
 * none, it retries in the working directory. read_project_settings then reads the file, checks
 * UTF-8 and parses it with parse_project_settings, and each failure becomes a
 * ProjectSettingsFailure that report() turns into a layered message. An unavailable executable
 * path stops the process instead of returning a failure.
 */
#include "kiln/kla/project_settings.hpp"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "anvil/util/fatal.hpp"
#include "anvil/util/regular_file.hpp"
#include "kiln/kla/file_size_limits.hpp"
#include "kiln/kla/text_forms.hpp"

namespace kiln::kla {

using anvil::util::ErrorReport;

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kColorExpectation = "a sequence or string of u8 colors";

// Gives the value of one hex digit in either case, or -1 for any other character.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// full_length is taken before the "#" is stripped, so a length error reports what was written:
// "#fff" is reported as length 4.
TomlResult<Color> color_from_hex(std::string_view text, TomlPosition at) {
    const std::size_t full_length = text.size();
    if (text.starts_with('#')) text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8)
        return anvil::unexpected(TomlError::invalid_length(full_length, "a 6 or 8 byte string", at));
    std::array<std::uint8_t, 4> channels{0, 0, 0, 0};
    // Three or four pairs are read, high digit first: "#ff8000" gives 255, 128 and 0, and alpha
    // stays 0 from the initialiser.
    for (std::size_t pair = 0; pair < text.size() / 2; ++pair) {
        int value = 0;
        for (std::size_t k = 0; k < 2; ++k) {
            const char c = text[pair * 2 + k];
            const int d = hex_digit(c);
            // The first bad character stops the parse, so "12345g" reports `g`.
            if (d < 0)
                return anvil::unexpected(TomlError::invalid_value(
                    fmt::format("character `{}`", c), "a character in the ranges `a..=f`, `A..=F`, and `0..=9`.", at));
            value = value * 16 + d;
        }
        channels[pair] = static_cast<std::uint8_t>(value);
    }
    return Color{channels[0], channels[1], channels[2], channels[3]};
}

}  // namespace

TomlResult<Color> TomlRead<Color>::read(const TomlValue& v) {
    if (v.is(TomlKind::String)) return color_from_hex(v.as_string(), v.position());
    // Any type other than a string or an array is a type error.
    if (!v.is(TomlKind::Array)) return anvil::unexpected(TomlError::invalid_type(v.found(), kColorExpectation, v.position()));
    const TomlArray& elements = v.as_array();
    std::array<std::uint8_t, 4> channels{};
    // Only the first four elements are read, so a fifth or later element is ignored, while fewer
    // than four fail with the array's actual length.
    for (std::size_t i = 0; i < 4; ++i) {
        if (i >= elements.size())
            return anvil::unexpected(TomlError::invalid_length(elements.size(), kColorExpectation, v.position()));
        auto c = read_toml<std::uint8_t>(elements[i]);
        // A channel out of range, such as 300, reports its error with the element's index
        // attached.
        if (!c) return anvil::unexpected(std::move(std::move(c).error().in_index(i)));
        channels[i] = *c;
    }
    return Color{channels[0], channels[1], channels[2], channels[3]};
}

std::string_view message(ProjectSettingsError error) {
    switch (error) {
        case ProjectSettingsError::NotFound: return "no kiln configuration file found";
        case ProjectSettingsError::MultipleFound: return "multiple files at valid path locations found";
        case ProjectSettingsError::ReadFailed: return "couldn't read project configuration file";
        case ProjectSettingsError::DeserializeFailed: return "couldn't deserialize project configuration file";
    }
    // Reached only for a value outside the four enumerators.
    return "couldn't read project configuration file";
}

ErrorReport ProjectSettingsFailure::report() const {
    std::string top(message(kind));
    // The first piece of cause that is present wins: a TOML error, else the cause text, else only
    // where. Each is wrapped by where and then by the kind's message on the outside.
    if (toml) return toml_report(*toml).context(where).context(std::move(top));
    if (!cause.empty()) return ErrorReport(cause).context(where).context(std::move(top));
    if (!where.empty()) return ErrorReport(where).context(std::move(top));
    return ErrorReport(std::move(top));
}

std::string project_settings_folder(bool use_executable_folder) {
    if (!use_executable_folder) return ".";
    std::error_code ec;
    // Reads the Linux /proc/self/exe link to get the running executable's path.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) anvil::fatal(fmt::format("couldn't find executable path: {}", ec.message()));
    const fs::path folder = exe.parent_path();
    if (folder.empty()) anvil::fatal("couldn't get folder exe in");
    std::string text = folder.native();
    // check_utf8 returns a value when the text is not valid UTF-8, so a non-UTF-8 folder stops the
    // process.
    if (check_utf8(text)) anvil::fatal("non utf8 path");
    return text;
}

anvil::Result<std::string, ProjectSettingsError> find_project_settings_file(const std::string& folder) {
    const fs::path candidates[2] = {fs::path(folder) / "Kiln.toml", fs::path(folder) / ".kiln.toml"};
    auto exists = [](const fs::path& p) {
        std::error_code ec;
        // An error from status counts as the file being absent rather than being reported.
        return fs::exists(fs::status(p, ec));
    };
    const bool first = exists(candidates[0]);
    const bool second = exists(candidates[1]);
    if (!first && !second) return anvil::unexpected(ProjectSettingsError::NotFound);
    if (first && second) return anvil::unexpected(ProjectSettingsError::MultipleFound);
    // Exactly one name existed at the checks above, so the loop returns it; the fatal call is
    // reached only if neither exists on this second check.
    for (const fs::path& p : candidates)
        if (exists(p)) return p.native();
    anvil::fatal("internal error: entered unreachable code: one of them exists");
}

TomlResult<ProjectSettings> parse_project_settings(std::string_view text) {
    return read_toml_document<ProjectSettings>(text);
}

anvil::Result<LoadedProjectSettings, ProjectSettingsFailure> read_project_settings(const std::string& path) {
    // Every failure from this function carries the same "in `path`" text as its where.
    const std::string where = fmt::format("in `{}`", path);
    auto read_failed = [&](std::string cause) {
        return anvil::unexpected(ProjectSettingsFailure{ProjectSettingsError::ReadFailed, where, std::move(cause), {}});
    };
    auto read = anvil::util::read_regular_file<std::string>(path, kMaxTomlFileSize);
    if (!read) {
        const anvil::util::FileError& e = read.error();
        // A folder at the settings path gets a fixed cause instead of the system text.
        if (e.os_error == EISDIR) return read_failed("it is a folder");
        // The system's own errors without their number, as this message has always given them.
        if (e.reason == anvil::util::os_error_text(e.os_error))
            return read_failed(std::error_code(e.os_error, std::generic_category()).message());
        return read_failed(e.reason);
    }
    const std::string& text = *read;
    // The bad position found by check_utf8 becomes a readable cause, so parsing only ever sees
    // valid UTF-8.
    if (auto bad = check_utf8(text)) return read_failed(utf8_error_text(text, *bad));
    auto settings = parse_project_settings(text);
    if (!settings)
        return anvil::unexpected(
            ProjectSettingsFailure{ProjectSettingsError::DeserializeFailed, where, {}, std::move(settings).error()});
    // The asset folder is relative to the settings file, not to the working directory.
    // "proj/Kiln.toml" with "assets" gives "proj/assets", and a bare "Kiln.toml" gives "assets".
    // An absolute asset_folder replaces the whole path, as std::filesystem's join does.
    const fs::path asset_path = fs::path(path).parent_path() / fs::path(settings->asset_folder);
    return LoadedProjectSettings{std::move(*settings), asset_path.native()};
}

anvil::Result<LoadedProjectSettings, ProjectSettingsFailure> load_project_settings(bool use_executable_folder) {
    std::string folder = project_settings_folder(use_executable_folder);
    std::string looked_in = fmt::format("looked in `{}`", folder);
    auto file = find_project_settings_file(folder);
    // A game started from its build folder keeps its settings beside the sources it runs from.
    if (!file && file.error() == ProjectSettingsError::NotFound && use_executable_folder) {
        folder = project_settings_folder(false);
        looked_in += fmt::format(" and `{}`", folder);
        file = find_project_settings_file(folder);
    }
    if (!file) {
        // For MultipleFound, where names the folder holding both files; for NotFound, it lists
        // every folder searched.
        if (file.error() == ProjectSettingsError::MultipleFound)
            return anvil::unexpected(ProjectSettingsFailure{
                file.error(), fmt::format("both Kiln.toml and .kiln.toml are in `{}`", folder), {}, {}});
        return anvil::unexpected(ProjectSettingsFailure{file.error(), looked_in, {}, {}});
    }
    return read_project_settings(*file);
}

// These explicit instantiations give the definitions that the header's extern template
// declarations rely on.
template TomlResult<TextureFilterKind> read_toml_enum<TextureFilterKind>(const TomlValue&);
template TomlResult<ProjectRelease> read_record<ProjectRelease>(const TomlValue&);

}  // namespace kiln::kla
