#pragma once

// A point in inclusive float coordinates.
class BPoint {
public:
    constexpr BPoint() = default;
    constexpr BPoint(float px, float py)
        : x(px)
        , y(py)
    {
    }
    constexpr bool operator==(const BPoint& other) const { return x == other.x && y == other.y; }

    float x = 0;
    float y = 0;
};
