// Shortest round-trip digits of a float and the layouts built on them (JSON, debug, display).
#pragma once

#include <string>

namespace common_brel::detail {

/// JSON layout of a finite value: decimal with ".0" for whole numbers, an exponent only far from 1
/// (1e16, 1.5e-7). Floats switch to an exponent earlier than doubles, as their digits run out.
void append_json_float(std::string& out, float v);
void append_json_float(std::string& out, double v);

}  // namespace common_brel::detail
