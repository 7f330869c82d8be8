// Byte layouts of the three families' reports: building commands, cutting and decoding replies.
#include "optrik/reports.hpp"

#include <zlib.h>

#include <algorithm>

#include "bytes.hpp"

namespace optrik::reports {

using detail::f32_at;
using detail::i24_at;
using detail::i32_at;
using detail::u16_at;
using detail::u32_at;
using detail::u64_at;

// Builds command reports for the Air's IMU and MCU, and decodes replies and motion samples from
// the Air, One and Light. Decoders check size and leading or marker bytes before reading fixed
// offsets, and return nullopt for what they do not recognise. The One's data arrives as a byte
// stream, so OneStreamParser buffers it: append adds received bytes, and next cuts out whole
// messages until none is left.
std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(
        ::crc32(::crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

std::optional<std::array<std::uint8_t, 64>> air_imu_command(std::uint8_t id,
                                                            std::span<const std::uint8_t> payload) {
    // The payload starts at offset 8 of a 64-byte report, which leaves 56 bytes.
    if (payload.size() > 56) return std::nullopt;
    std::array<std::uint8_t, 64> report{};
    // The length counts from its own field at offset 5: two bytes for itself, one for the id, then
    // the payload. One payload byte gives 4, covering offsets 5 to 8.
    const auto length = static_cast<std::uint16_t>(payload.size() + 3);
    report[0] = 0xAA;
    detail::put_u16(&report[5], length);
    report[7] = id;
    std::copy(payload.begin(), payload.end(), report.begin() + 8);
    // Written last, because the checksum covers the length, id and payload, which must be in place
    // by then.
    detail::put_u32(&report[1], crc32(std::span(report).subspan(5, length)));
    return report;
}

std::optional<std::vector<std::uint8_t>> air_imu_reply_payload(std::span<const std::uint8_t> report) {
    if (report.size() < 8 || report[0] != 0xAA) return std::nullopt;
    const std::size_t length = u16_at(report, 5);
    // The minimum of 3 is an empty payload and 59 is what fits after offset 5 in 64 bytes. The
    // last test keeps the copy inside a shorter report.
    if (length < 3 || length > 59 || 5 + length > report.size()) return std::nullopt;
    return std::vector<std::uint8_t>(report.begin() + 8,
                                     report.begin() + static_cast<std::ptrdiff_t>(5 + length));
}

std::optional<std::array<std::uint8_t, 64>> air_mcu_command(std::uint16_t id,
                                                            std::span<const std::uint8_t> payload) {
    if (payload.size() > 42) return std::nullopt;
    std::array<std::uint8_t, 64> report{};
    // Here 17 bytes lie between the length field at offset 5 and the payload at 22, so an empty
    // payload gives 17 and the largest, 42, gives 59. Offsets 17 to 21 stay zero.
    const auto length = static_cast<std::uint16_t>(payload.size() + 17);
    report[0] = 0xFD;
    detail::put_u16(&report[5], length);
    detail::put_u64(&report[7], 0x1337);
    detail::put_u16(&report[15], id);
    std::copy(payload.begin(), payload.end(), report.begin() + 22);
    detail::put_u32(&report[1], crc32(std::span(report).subspan(5, length)));
    return report;
}

std::optional<McuReport> air_mcu_report(std::span<const std::uint8_t> report) {
    if (report.size() < 22 || report[0] != 0xFD) return std::nullopt;
    const std::size_t length = u16_at(report, 5);
    // A length under 17 would put the payload's end before its start at offset 22.
    if (length < 17 || length > 59 || 5 + length > report.size()) return std::nullopt;
    return McuReport{u16_at(report, 15),
                     std::vector<std::uint8_t>(report.begin() + 22,
                                               report.begin() + static_cast<std::ptrdiff_t>(5 + length))};
}

std::optional<ImuSample> air_imu_sample(std::span<const std::uint8_t> report,
                                        const std::array<float, 3>& accel_bias,
                                        const std::array<float, 3>& gyro_bias) {
    // The last field read is the 24-bit value at offset 39, which ends at 41, so 42 bytes are
    // needed.
    if (report.size() < 42 || report[0] != 0x01 || report[1] != 0x02) return std::nullopt;
    const auto gyro_mul = static_cast<float>(u16_at(report, 12));
    const auto gyro_div = static_cast<float>(u32_at(report, 14));
    const auto accel_mul = static_cast<float>(u16_at(report, 27));
    const auto accel_div = static_cast<float>(u32_at(report, 29));
    const auto gyro = [&](std::size_t at) {
        // Scales the raw count to degrees per second and then to radians. A count of 2000 with
        // multiplier 1 and divisor 4 gives 500 degrees, about 8.73 rad/s.
        return static_cast<float>(i24_at(report, at)) * gyro_mul / gyro_div * 0.017453292F;
    };
    const auto accel = [&](std::size_t at) {
        return static_cast<float>(i24_at(report, at)) * accel_mul / accel_div * 9.81F;
    };
    ImuSample sample;
    sample.timestamp = u64_at(report, 4) / 1000;
    // The biases go on in the order x, z, y; the raw axes stay as they are.
    sample.gyroscope = {gyro(18) + gyro_bias[0], gyro(21) + gyro_bias[2], gyro(24) + gyro_bias[1]};
    sample.accelerometer = {accel(33) + accel_bias[0], accel(36) + accel_bias[2], accel(39) + accel_bias[1]};
    return sample;
}

namespace {

std::ptrdiff_t find(std::span<const std::uint8_t> haystack, std::span<const std::uint8_t> needle,
                    std::size_t from = 0) {
    if (from > haystack.size()) return -1;
    const auto it = std::search(haystack.begin() + static_cast<std::ptrdiff_t>(from), haystack.end(),
                                needle.begin(), needle.end());
    // Returns an index from the start of haystack, not from the offset where the search began.
    return it == haystack.end() ? -1 : it - haystack.begin();
}

}  // namespace

std::optional<ImuSample> one_decode(std::span<const std::uint8_t> message) {
    // The last float starts at offset 54 and takes four bytes, hence 58.
    if (find(message, one_sensor_marker) < 0 || message.size() < 58) return std::nullopt;
    ImuSample sample;
    sample.timestamp = u64_at(message, 14) / 1000;
    // All axes are negated and the last two swapped: the fields are taken from 34, 42, 38. The
    // accelerometer below follows the same pattern.
    sample.gyroscope = {-f32_at(message, 34), -f32_at(message, 42), -f32_at(message, 38)};
    sample.accelerometer = {-f32_at(message, 46), -f32_at(message, 54), -f32_at(message, 50)};
    return sample;
}

void OneStreamParser::append(std::span<const std::uint8_t> bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    if (buffer_.size() > one_buffer_limit) {
        // Drops the oldest bytes. If that cuts a message in two, next discards the remainder by
        // searching for the following header.
        buffer_.erase(buffer_.begin(), buffer_.end() - static_cast<std::ptrdiff_t>(one_buffer_limit));
    }
}

std::optional<ImuSample> OneStreamParser::next() {
    for (;;) {
        const auto header = find(buffer_, one_header);
        if (header < 0) {
            // Keep only what could be the start of a header split across receives.
            const std::size_t keep = std::min(buffer_.size(), one_header.size() - 1);
            buffer_.erase(buffer_.begin(), buffer_.end() - static_cast<std::ptrdiff_t>(keep));
            return std::nullopt;
        }
        // Bytes before the header would shift every field of the message.
        buffer_.erase(buffer_.begin(), buffer_.begin() + header);
        // The search starts after the header, so header bytes cannot count as part of the trailer.
        const auto trailer = find(buffer_, one_trailer, one_header.size());
        // The unfinished message stays at the front of the buffer, and a later call resumes once
        // more bytes are appended.
        if (trailer < 0) return std::nullopt;
        const auto end = static_cast<std::size_t>(trailer) + one_trailer.size();
        const auto sample = one_decode(std::span(buffer_).first(end));
        // Erased whether or not it decoded, so a message that is not a sample cannot be found
        // again and stall the loop. Decoding comes first because it reads directly from this
        // buffer.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(end));
        if (sample) return sample;
    }
}

std::optional<ImuSample> light_imu_sample(std::span<const std::uint8_t> report,
                                          const std::array<float, 3>& accel_bias,
                                          const std::array<float, 3>& gyro_bias) {
    // The last field, at offset 96, takes four bytes, so 100 are needed.
    if (report.size() < 100 || report[0] != 0x01) return std::nullopt;
    const float gyro_scale =
        static_cast<float>(u32_at(report, 52)) / static_cast<float>(u32_at(report, 56)) * 0.017453292F;
    // The ratio turns counts into g and 9.81 turns g into m/s^2. With a ratio of 1/1000, a y count
    // of 1000 is 9.81; a bias of 0.01 leaves 9.80, which flips to -9.80.
    const float accel_scale =
        static_cast<float>(u32_at(report, 80)) / static_cast<float>(u32_at(report, 84)) * 9.81F;
    const auto raw = [&](std::size_t at) { return static_cast<float>(i32_at(report, at)); };
    ImuSample sample;
    sample.timestamp = u64_at(report, 44) / 1000;
    // Biases are in m/s^2 and rad/s, so they come off after scaling; y and z then flip.
    sample.accelerometer = {raw(88) * accel_scale - accel_bias[0], -(raw(92) * accel_scale - accel_bias[1]),
                            -(raw(96) * accel_scale - accel_bias[2])};
    sample.gyroscope = {raw(60) * gyro_scale - gyro_bias[0], -(raw(64) * gyro_scale - gyro_bias[1]),
                        -(raw(68) * gyro_scale - gyro_bias[2])};
    return sample;
}

}  // namespace optrik::reports
