/*
 * Places one window beside another by trying right, then left, then on top, and finally clamping
 * into the room.
 */
#include "trend/WindowPlace.h"

#include <algorithm>

namespace verlanto {

WindowBox PlaceBeside(const WindowBox& owner, const WindowBox& room, int width, int height,
                      int gap) {
    WindowBox box{0, owner.top, std::clamp(width, 0, room.width),
                  std::clamp(height, 0, room.height)};
    if (owner.Right() + gap + box.width <= room.Right()) {
        box.left = owner.Right() + gap;
    } else if (owner.left - gap - box.width >= room.left) {
        box.left = owner.left - gap - box.width;
    } else {
        box.left = owner.left;
    }
    // The size was clamped first, so the upper limit is not below the lower one, as std::clamp
    // requires.
    box.left = std::clamp(box.left, room.left, room.Right() - box.width);
    box.top = std::clamp(box.top, room.top, room.Bottom() - box.height);
    return box;
}

}  // namespace verlanto
