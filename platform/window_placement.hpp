// Placement of the new window on the screen. Internal to platform/.
#pragma once

namespace kolvark {

// Origin along one axis of a window `size` pixels long on a screen `screen`
// pixels long: centred when the screen has room to spare, else `fallback`
// (the system's default position). Each axis is placed on its own.
constexpr int centred_origin(int screen, int size, int fallback) {
  int spare = screen - size;
  return spare > 0 ? spare / 2 : fallback;
}

}  // namespace kolvark
