// Images: 8-bit-per-channel pixels in CPU memory, copied to a GPU texture when changed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

/// Byte layout of an image's pixels; both are sRGB-encoded with 4 bytes per pixel.
enum class TextureFormat {
    Bgra8UnormSrgb,
    Rgba8UnormSrgb,
};

/// A two-dimensional image; rows top first, pixels left first, no padding.
struct Image {
    std::string label{};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TextureFormat format = TextureFormat::Bgra8UnormSrgb;
    /// width * height * 4 bytes, or empty when the image has no pixel data.
    std::vector<std::uint8_t> data{};

    /// An image of the given size with every pixel set to `pixel` (bytes in the format's order).
    static Image filled(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> pixel,
                        TextureFormat format = TextureFormat::Bgra8UnormSrgb);
    /// Sets the size; the pixel data becomes width * height * 4 zero bytes (alpha too).
    void resize(std::uint32_t new_width, std::uint32_t new_height);
    [[nodiscard]] std::size_t byte_size() const { return static_cast<std::size_t>(width) * height * 4U; }
};

}  // namespace engine
