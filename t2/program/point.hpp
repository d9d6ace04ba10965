#pragma once
// A named point of a location: where props stand and where schedules send NPCs. Written in
// dialogue sources as one text, the location id, "/" and the point name.

#include <string>
#include <string_view>

namespace t2 {

struct Point {
    std::string location_id;
    std::string point_name;
    friend bool operator==(const Point&, const Point&) = default;
};

// The text form: the location id, "/" and the point name.
inline void format_point(std::string& out, const Point& point) {
    out.append(point.location_id).append(1, '/').append(point.point_name);
}
inline std::string format_point(const Point& point) {
    std::string out;
    format_point(out, point);
    return out;
}

}  // namespace t2
