// Desktops used by several tests.
#pragma once

#include "common_brel/data/rendering_window.hpp"

namespace common_brel::test {

inline RenderingWindow primary_desktop() {
    RenderingWindow w;
    w.id = 1;
    w.name = "Display 1";
    w.monitor_handle_name = "DUMMY0";
    w.friendly_name = "Built-in";
    w.width = 1920;
    w.height = 1080;
    w.scale_factor = 1.0;
    w.frequency = 60.0F;
    w.is_primary = true;
    return w;
}

// Spells out primary_desktop() field by field, defaults included, so a change to one must be made
// in the other.
inline constexpr const char* primary_desktop_json =
    R"({"id":1,"name":"Display 1","monitor_handle_name":"DUMMY0","friendly_name":"Built-in","x":0,"y":0,)"
    R"("width":1920,"height":1080,"rotation":0.0,"scale_factor":1.0,"frequency":60.0,"is_primary":true,)"
    R"("properties":{"enabled":true,"is_virtual":false,"capture_resolution":"R1080p","capture_fps":"F60"}})";

// Every field away from its default, texts with escapes and non-ASCII, extreme integers.
inline RenderingWindow odd_desktop() {
    RenderingWindow w;
    w.id = 4294967295U;
    w.name = "Display 4294967295";
    // A hex escape takes in every hex digit after it; the brace ends \x1f here.
    w.monitor_handle_name = "quote\" back\\slash\nnew\ttab\x01\x1f{}";
    w.friendly_name = "Écran — 日本";
    // Written as a subtraction because 2147483648 doesn't fit a 32-bit int, so its negation
    // wouldn't be an int either.
    w.x = -2147483647 - 1;
    w.y = 2147483647;
    w.width = 0;
    w.height = 4294967295U;
    w.rotation = 0.1F;
    // The next double above 2.0, which is lost if the value passes through a float or is written
    // with too few digits.
    w.scale_factor = 2.0000000000000004;
    w.frequency = 59.94F;
    w.is_primary = false;
    w.properties = {false, true, Resolution::Captured, Fps::F120};
    return w;
}

}  // namespace common_brel::test
