// Pixel work of the capture path: 4-byte BGRA to 3-byte BGR conversion (vectorised with a portable
// fallback that gives the same bytes), scaling, and drawing the cursor into a frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quor::platform {

/// Drops the fourth byte of every pixel: `height` rows of `width` pixels, `src_stride` bytes apart,
/// into tightly packed 3-byte rows.
void bgra_to_bgr(const std::uint8_t* src, std::size_t src_stride, std::uint8_t* dst, std::uint32_t width,
                 std::uint32_t height) noexcept;

/// The same with a plain loop, whatever the processor offers.
void bgra_to_bgr_portable(const std::uint8_t* src, std::size_t src_stride, std::uint8_t* dst,
                          std::uint32_t width, std::uint32_t height) noexcept;

/// Name of the conversion `bgra_to_bgr` uses on this processor ("avx2", "ssse3" or "portable").
[[nodiscard]] const char* bgra_to_bgr_variant() noexcept;

/// Scales a 4-byte image (bilinear) to `dst_width` x `dst_height`, packed rows of dst_width * 4.
/// Returns false when the scaler refuses the sizes.
bool scale_bgra(const std::uint8_t* src, std::size_t src_stride, std::uint32_t src_width,
                std::uint32_t src_height, std::uint8_t* dst, std::uint32_t dst_width,
                std::uint32_t dst_height) noexcept;

/// Draws a cursor image (premultiplied ARGB words) with its top-left corner at (x, y) of a BGRA
/// frame, blending over; parts outside the frame are clipped.
void draw_cursor(std::uint8_t* frame, std::size_t stride, std::uint32_t width, std::uint32_t height,
                 const std::uint32_t* cursor, std::uint32_t cursor_width, std::uint32_t cursor_height,
                 std::int32_t x, std::int32_t y) noexcept;

}  // namespace quor::platform
