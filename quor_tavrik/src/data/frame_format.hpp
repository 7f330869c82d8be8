// Pixel layout of captured frames and the plane they are shown on: the 3-byte to 4-byte conversion
// and the plane size of a capture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quor_tavrik {

/// Width and height in pixels.
struct FrameSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const FrameSize&, const FrameSize&) = default;
};

/// Size of a screen rectangle in world units.
struct PlaneSize {
    float width = 0.0F;
    float height = 0.0F;
};

/// Bytes the 4-byte form of `bgr_length` bytes of 3-byte pixels takes (incomplete groups dropped).
[[nodiscard]] constexpr std::size_t bgra_length(std::size_t bgr_length) {
    return bgr_length / 3 * 4;
}

/// Writes every complete 3-byte group of `bgr` to `bgra` followed by the byte 255.
/// `bgra` must hold at least bgra_length(bgr.size()) bytes.
void convert_bgr_to_bgra(std::span<const std::uint8_t> bgr, std::uint8_t* bgra);

/// The same conversion one pixel at a time; the reference the vector paths are checked against.
void convert_bgr_to_bgra_portable(std::span<const std::uint8_t> bgr, std::uint8_t* bgra);

/// Converts into a new buffer of bgra_length(bgr.size()) bytes.
[[nodiscard]] std::vector<std::uint8_t> to_bgra(std::span<const std::uint8_t> bgr);

/// Whether convert_bgr_to_bgra uses byte shuffles on this machine.
[[nodiscard]] bool bgr_conversion_is_vectorised();

/// The rectangle a frame is shown on: its longer side 6 units, the frame's aspect ratio kept.
[[nodiscard]] PlaneSize plane_size_for(FrameSize frame);

}  // namespace quor_tavrik
