#pragma once

// Where each output of a desktop with outputs of different scales lies in the shot: the shot
// is the outputs' logical bounding box times the greatest scale among them, and each output
// is placed at its logical position and size times that scale. The output of the greatest
// scale keeps every pixel it has; one of a lower scale is scaled up.

#include <cstdint>
#include <vector>

namespace platform {

// An output as the desktop lays it out: its place in logical (scale 1) coordinates and its
// scale, the number of its pixels per logical unit (Wayland's integer output scale, or the
// stream's pixel width over its logical width on a screen cast).
struct LogicalOutput {
    std::int32_t x { 0 };
    std::int32_t y { 0 };
    std::int32_t width { 0 };
    std::int32_t height { 0 };
    double scale { 1 };
};

// An output's rectangle in the shot's pixels, before the shot's own origin is taken off.
struct ShotRect {
    std::int32_t x { 0 };
    std::int32_t y { 0 };
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    bool operator==(const ShotRect&) const = default;
};

// The greatest scale of the outputs; 1 for none, and no scale counts below 1.
double shot_scale(const std::vector<LogicalOutput>& outputs);

// Each output's rectangle at the shot scale, in the order given. Edges are rounded, each
// once, so that outputs that touch in logical coordinates touch in the shot.
std::vector<ShotRect> place_in_shot(const std::vector<LogicalOutput>& outputs);

}
