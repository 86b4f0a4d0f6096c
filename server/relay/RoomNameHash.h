#pragma once

#include <functional>
#include <string_view>

namespace relay {

// Lets maps keyed by room name be searched with a string_view, no string made.
struct RoomNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view room) const noexcept
    {
        return std::hash<std::string_view>{}(room);
    }
};

} // namespace relay
