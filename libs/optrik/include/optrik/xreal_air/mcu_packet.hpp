// One report of the XREAL Air's MCU interface as the driver keeps it while a command waits.
#pragma once

#include <cstdint>
#include <vector>

namespace optrik::xreal_air {

/// Command id and payload of one MCU report.
struct McuPacket {
    std::uint16_t command = 0;
    std::vector<std::uint8_t> payload{};
};

}  // namespace optrik::xreal_air
