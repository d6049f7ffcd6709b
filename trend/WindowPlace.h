#pragma once

namespace verlanto {

// A window's outer rectangle on the desktop, frame included, in pixels.
struct WindowBox {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int Right() const { return left + width; }   // one past
    int Bottom() const { return top + height; }  // one past
    bool operator==(const WindowBox&) const = default;
};

// Where a window of `width` x `height` goes beside `owner`, `gap` pixels apart: right of
// it where the room allows, else left of it, else over it, its top level with the
// owner's. It always lies within `room` (the screen's available area): shrunk to it
// when larger, and moved in from any edge it would cross.
WindowBox PlaceBeside(const WindowBox& owner, const WindowBox& room, int width, int height,
                      int gap);

}  // namespace verlanto
