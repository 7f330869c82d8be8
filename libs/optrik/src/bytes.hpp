// Little-endian field access for the drivers' report layouts; callers check the lengths first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace optrik::detail {

// Reads and writes fixed-width integers and floats one byte at a time, lowest byte first, so
// neither the host's byte order nor the alignment of the buffer matters. The wider and signed
// 32-bit readers and the float reader build on u32_at. Nothing here checks bounds: a read of n
// bytes needs at + n <= b.size(), and a put needs n writable bytes at out.
inline std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t u32_at(std::span<const std::uint8_t> b, std::size_t at) {
    // Each byte is widened to unsigned before its shift; as a promoted int, a top byte of 0x80 or
    // more would shift into the sign bit.
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline std::uint64_t u64_at(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint64_t>(u32_at(b, at)) | (static_cast<std::uint64_t>(u32_at(b, at + 4)) << 32);
}
inline std::int32_t i32_at(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::int32_t>(u32_at(b, at));
}
/// Signed 24-bit two's complement.
inline std::int32_t i24_at(std::span<const std::uint8_t> b, std::size_t at) {
    const std::uint32_t raw = static_cast<std::uint32_t>(b[at]) |
                              (static_cast<std::uint32_t>(b[at + 1]) << 8) |
                              (static_cast<std::uint32_t>(b[at + 2]) << 16);
    // Bit 23 is the sign: FF FF FF gives 16777215 - 16777216 = -1, and 00 00 80 gives -8388608.
    return (raw & 0x800000U) != 0 ? static_cast<std::int32_t>(raw) - 0x1000000
                                  : static_cast<std::int32_t>(raw);
}
inline float f32_at(std::span<const std::uint8_t> b, std::size_t at) {
    const std::uint32_t bits = u32_at(b, at);
    float value = 0.0F;
    // Copies the bit pattern without breaking aliasing rules; NaN and infinity come through
    // unchanged.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
inline void put_u16(std::uint8_t* out, std::uint16_t v) {
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put_u32(std::uint8_t* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put_u64(std::uint8_t* out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace optrik::detail
