// EDID reading: the monitor name a display announces in its identification block.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quor::platform {

/// The monitor name of an EDID base block (display descriptor 0xFC, up to 13 characters ending at
/// a line feed, trailing blanks cut); none when there is no such descriptor or the block is short.
[[nodiscard]] std::optional<std::string> edid_monitor_name(std::span<const std::uint8_t> edid);

}  // namespace quor::platform
