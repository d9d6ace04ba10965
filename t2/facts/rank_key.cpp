/*
 * Reads a priority property into a Priority. A missing one is normal, and a needless or unknown
 * text is reported but still gives normal, so the caller always gets a value.
 */
#include "t2/facts/rank_key.hpp"

#include <vector>

#include "t2/diagnostics/errors.hpp"

namespace t2 {

Priority read_priority(const std::optional<Spanned<std::string>>& text) {
    if (!text) return Priority::Normal;
    const std::string& value = text->value;
    if (value == "max" || value == "maximum") return Priority::Maximum;
    if (value == "basement") return Priority::Basement;
    if (value == "normal") {
        report<UnnecessaryProperty>(text->span);
        return Priority::Normal;
    }
    std::vector<std::string> names(priority_names().begin(), priority_names().end());
    report<UnexpectedVariant>(text->span, "priority", value, std::move(names));
    return Priority::Normal;
}

}  // namespace t2
