/*
 * Stores four edges and derives sizes, tests and moves from them. The changing methods work in
 * place and return the rectangle itself, so calls can be chained.
 */
#pragma once

#include "Point.h"

// A rectangle in inclusive float coordinates: (0, 0, 300, 250) is 301 by 251 pixels.
class BRect {
public:
    constexpr BRect() = default;
    constexpr BRect(float l, float t, float r, float b)
        : left(l)
        , top(t)
        , right(r)
        , bottom(b)
    {
    }
    constexpr BRect(BPoint leftTop, BPoint rightBottom)
        : BRect(leftTop.x, leftTop.y, rightBottom.x, rightBottom.y)
    {
    }

    // One less than the number of pixel columns: left 0 and right 300 give 300 for 301 columns.
    constexpr float Width() const { return right - left; }
    constexpr float Height() const { return bottom - top; }
    constexpr bool IsValid() const { return left <= right && top <= bottom; }
    constexpr BPoint LeftTop() const { return BPoint(left, top); }
    constexpr BPoint RightBottom() const { return BPoint(right, bottom); }

    // Negative amounts grow the rectangle. Too large an inset makes it invalid: edges 0 and 10
    // inset by 6 become 6 and 4.
    BRect& InsetBy(float dx, float dy)
    {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        return *this;
    }
    BRect& OffsetBy(float dx, float dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    BRect& OffsetTo(float x, float y) { return OffsetBy(x - left, y - top); }
    constexpr bool Contains(BPoint p) const { return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom; }
    constexpr bool operator==(const BRect& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }

    // With right and bottom at -1, a default rectangle is not valid and contains no point.
    float left = 0;
    float top = 0;
    float right = -1;
    float bottom = -1;
};
