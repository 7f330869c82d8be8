// Colours as the renderer takes them: sRGB-encoded components with straight alpha, 0..1.
#pragma once

#include <cstdint>

namespace engine {

/// An sRGB colour with alpha.
struct Color {
    float r = 1.0F;
    float g = 1.0F;
    float b = 1.0F;
    float a = 1.0F;

    static constexpr Color srgb(float r, float g, float b) { return Color{r, g, b, 1.0F}; }
    static constexpr Color srgba(float r, float g, float b, float a) { return Color{r, g, b, a}; }
    static constexpr Color srgb_u8(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return Color{static_cast<float>(r) / 255.0F, static_cast<float>(g) / 255.0F,
                     static_cast<float>(b) / 255.0F, 1.0F};
    }
    static constexpr Color black() { return Color{0.0F, 0.0F, 0.0F, 1.0F}; }
    static constexpr Color white() { return Color{1.0F, 1.0F, 1.0F, 1.0F}; }

    friend constexpr bool operator==(const Color&, const Color&) = default;
};

}  // namespace engine
