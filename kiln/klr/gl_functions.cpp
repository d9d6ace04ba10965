/*
 * Parses GL_VERSION text and fills a GlFunctions table by resolving each entry point through the
 * window's loader. load resolves the required entries first and fails on the first null, then
 * stores the optional ones without checking them. Only after that does it query the context
 * through the freshly loaded pointers: the version text through get_text and parse_gl_version, the
 * maximum texture size, and the extension names. The extension names are sorted and deduplicated
 * so that has_extension can binary-search them. Because these queries are real GL calls, the
 * loader's context must be current.
 */
#include "kiln/klr/gl_functions.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace kiln::klr {

namespace {

// Empty or all-whitespace input yields an empty view; for example " 4.6 \n" becomes "4.6".
std::string_view trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// Rejects empty text and trailing characters, so "3x" fails instead of reading 3; from_chars also
// fails on values outside int.
bool read_int(std::string_view digits, int& out) {
    if (digits.empty()) return false;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    return ec == std::errc{} && end == digits.data() + digits.size();
}

}  // namespace

std::optional<GlVersion> parse_gl_version(std::string_view text) {
    GlVersion version;
    text = trim(text);
    // ES contexts write "OpenGL ES <version> <vendor>" (1.x also "OpenGL ES-CM"/"OpenGL ES-CL").
    for (std::string_view prefix : {"OpenGL ES-CM ", "OpenGL ES-CL ", "OpenGL ES "}) {
        if (text.starts_with(prefix)) {
            version.is_embedded = true;
            text.remove_prefix(prefix.size());
            break;
        }
    }
    // For example, "3.2 vendor text" left after an ES prefix gives number "3.2" and rest "vendor
    // text"; with no space, number is the whole text and rest is empty.
    const auto space = text.find(' ');
    const std::string_view number = text.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? std::string_view{} : trim(text.substr(space));

    // "<major>.<minor>" or "<major>.<minor>.<release>".
    const auto dot = number.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view minor_text = number.substr(dot + 1);
    // Drops a release part: "4.6.0" gives minor text "6"; with no second dot, find returns npos
    // and substr keeps all of it.
    minor_text = minor_text.substr(0, minor_text.find('.'));
    if (!read_int(number.substr(0, dot), version.major) || !read_int(minor_text, version.minor)) return std::nullopt;
    if (!rest.empty()) version.vendor_info = std::string(rest);
    return version;
}

bool GlFunctions::has_extension(std::string_view name) const {
    // Correct only because load keeps extensions sorted; std::less<> compares the string_view
    // against each std::string without building a temporary string.
    return std::binary_search(extensions.begin(), extensions.end(), name, std::less<>{});
}

std::string GlFunctions::get_text(GLenum name) const {
    const GLubyte* text = get_string(name);
    // A null result becomes an empty string, since constructing std::string from a null pointer is
    // undefined.
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

kla::KlaResult<std::shared_ptr<GlFunctions>> GlFunctions::load(kle::GlLoader loader) {
    if (loader.load == nullptr) return anvil::unexpected(anvil::util::ErrorReport("no OpenGL loader"));
    auto gl = std::make_shared<GlFunctions>();
#define KILN_KLR_GL_LOAD(field, name)                                                                    \
    gl->field = reinterpret_cast<decltype(gl->field)>(loader(#name));                                   \
    if (gl->field == nullptr)                                                                            \
        return anvil::unexpected(anvil::util::ErrorReport(fmt::format("OpenGL function {} is not available", #name)));
    // A required entry that resolves to null makes load return an error naming its GL function;
    // the optional entries below stay null when absent.
    KILN_KLR_GL_REQUIRED(KILN_KLR_GL_LOAD)
#undef KILN_KLR_GL_LOAD
#define KILN_KLR_GL_LOAD(field, name, type_of) gl->field = reinterpret_cast<decltype(gl->field)>(loader(#name));
    KILN_KLR_GL_OPTIONAL(KILN_KLR_GL_LOAD)
#undef KILN_KLR_GL_LOAD

    const std::string version_text = gl->get_text(GL_VERSION);
    auto version = parse_gl_version(version_text);
    if (!version)
        return anvil::unexpected(
            anvil::util::ErrorReport(fmt::format("cannot read the OpenGL version from GL_VERSION {:?}", version_text)));
    gl->version = std::move(*version);

    GLint max_size = 0;
    gl->get_integerv(GL_MAX_TEXTURE_SIZE, &max_size);
    // A negative result is clamped to 0 before the unsigned cast, so it can never wrap to a huge
    // size.
    gl->max_texture_size = static_cast<std::uint32_t>(std::max(max_size, 0));

    GLint count = 0;
    gl->get_integerv(GL_NUM_EXTENSIONS, &count);
    gl->extensions.reserve(static_cast<std::size_t>(std::max(count, 0)));
    // A zero or negative count runs no iterations; null names are skipped instead of being stored.
    for (GLint i = 0; i < count; ++i) {
        const GLubyte* name = gl->get_stringi(GL_EXTENSIONS, static_cast<GLuint>(i));
        if (name) gl->extensions.emplace_back(reinterpret_cast<const char*>(name));
    }
    // unique only removes adjacent repeats, so the sort must come first.
    std::sort(gl->extensions.begin(), gl->extensions.end());
    gl->extensions.erase(std::unique(gl->extensions.begin(), gl->extensions.end()), gl->extensions.end());
    return gl;
}

}  // namespace kiln::klr
