#pragma once
// A named point of a location: where props stand and where schedules send NPCs. Written in
// dialogue sources as one text, the location id, "/" and the point name.

#include <string>

namespace t2 {

struct Point {
    std::string location_id;
    std::string point_name;
    friend bool operator==(const Point&, const Point&) = default;
};

}  // namespace t2
