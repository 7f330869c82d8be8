// Report layouts of the three families: commands built byte for byte, samples decoded with their
// scales, signs and bias rules, and the One's stream cut into messages.
#include "optrik/reports.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "optrik/nreal_light.hpp"

namespace optrik::reports {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// The put helpers write little-endian and do not grow the vector, so the buffer must already reach
// past the last byte written.
void put_u16(Bytes& b, std::size_t at, std::uint16_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_u64(Bytes& b, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put_i24(Bytes& b, std::size_t at, std::int32_t v) {
    // Through unsigned, so that shifting a negative value is well defined. The top byte is
    // dropped: -20 is stored as EC FF FF, and the decoder has to extend the sign again.
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 3; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(u >> (8 * i));
}
void put_f32(Bytes& b, std::size_t at, float v) {
    std::uint32_t bits = 0;
    // Copies the bit pattern; a cast would convert the number instead.
    std::memcpy(&bits, &v, sizeof bits);
    put_u32(b, at, bits);
}

// 0xCBF43926 is the published check value of this CRC for the digits 1 to 9. The report tests
// below use crc32 for their expected values, so they depend on this one.
TEST(Crc32, IsTheIeeeChecksum) {
    const Bytes check = bytes("123456789");
    EXPECT_EQ(crc32(check), 0xCBF43926U);
    EXPECT_EQ(crc32({}), 0U);
}

TEST(AirReports, ImuCommandLayout) {
    const Bytes payload{0x01};
    const auto report = air_imu_command(0x19, payload);
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)[0], 0xAA);
    EXPECT_EQ((*report)[5], 4);  // payload length + 3
    EXPECT_EQ((*report)[6], 0);
    EXPECT_EQ((*report)[7], 0x19);
    EXPECT_EQ((*report)[8], 0x01);
    for (std::size_t i = 9; i < 64; ++i) EXPECT_EQ((*report)[i], 0) << i;
    // The checksum covers the length field, the command and the payload, here bytes 5 to 8, and is
    // stored little-endian in bytes 1 to 4 ahead of them.
    const std::uint32_t crc = crc32(std::span(*report).subspan(5, 4));
    EXPECT_EQ((*report)[1] | ((*report)[2] << 8) | ((*report)[3] << 16) |
                  (static_cast<std::uint32_t>((*report)[4]) << 24),
              crc);
    // The head takes 8 of the 64 bytes, which leaves 56 for the payload.
    EXPECT_FALSE(air_imu_command(0x15, Bytes(57, 0)));
    EXPECT_TRUE(air_imu_command(0x15, Bytes(56, 0)));
}

TEST(AirReports, McuCommandLayout) {
    const Bytes payload{0x09};
    const auto report = air_mcu_command(0x0008, payload);
    ASSERT_TRUE(report);
    const Bytes expected_head{0xFD};
    EXPECT_EQ((*report)[0], 0xFD);
    // 17 bytes of fixed fields plus one of payload. Counted from byte 5, the length ends right
    // behind the payload at byte 22.
    EXPECT_EQ((*report)[5], 18);
    EXPECT_EQ((*report)[7], 0x37);
    EXPECT_EQ((*report)[8], 0x13);
    for (std::size_t i = 9; i < 15; ++i) EXPECT_EQ((*report)[i], 0);
    EXPECT_EQ((*report)[15], 0x08);
    EXPECT_EQ((*report)[16], 0x00);
    for (std::size_t i = 17; i < 22; ++i) EXPECT_EQ((*report)[i], 0);
    EXPECT_EQ((*report)[22], 0x09);
    const std::uint32_t crc = crc32(std::span(*report).subspan(5, 18));
    EXPECT_EQ((*report)[1], static_cast<std::uint8_t>(crc));
    EXPECT_EQ((*report)[4], static_cast<std::uint8_t>(crc >> 24));
    // The payload starts at byte 22, so 42 bytes fit and 43 do not.
    EXPECT_FALSE(air_mcu_command(0x15, Bytes(43, 0)));
}

// A length field from the device must be checked against both its minimum and the bytes really
// read, or the payload span would reach outside the report.
TEST(AirReports, RepliesShorterThanTheirFieldsAreRefused) {
    struct Case {
        const char* what;
        Bytes report;
        bool imu_ok;
        bool mcu_ok;
    };
    Bytes imu_ok(64, 0);
    imu_ok[0] = 0xAA;
    // Length 7 less the 3 bytes for length and command leaves 4 of payload.
    put_u16(imu_ok, 5, 7);
    Bytes imu_long = imu_ok;
    // Counted from byte 5, a length of 59 ends exactly at byte 64; 60 would go past it.
    put_u16(imu_long, 5, 60);
    Bytes imu_short_len = imu_ok;
    put_u16(imu_short_len, 5, 2);
    Bytes mcu_ok(64, 0);
    mcu_ok[0] = 0xFD;
    put_u16(mcu_ok, 5, 20);
    // Length 20 means 3 payload bytes at 22 to 24; cutting to 24 bytes takes away the last one.
    Bytes mcu_truncated(mcu_ok.begin(), mcu_ok.begin() + 24);
    Bytes mcu_low = mcu_ok;
    put_u16(mcu_low, 5, 16);
    const std::vector<Case> cases{
        {"empty", {}, false, false},
        {"imu reply", imu_ok, true, false},
        {"imu length above 59", imu_long, false, false},
        {"imu length below 3", imu_short_len, false, false},
        {"imu cut short", Bytes(imu_ok.begin(), imu_ok.begin() + 9), false, false},
        {"mcu report", mcu_ok, false, true},
        {"mcu payload beyond the read", mcu_truncated, false, false},
        {"mcu length below 17", mcu_low, false, false},
    };
    // Each report goes to both decoders, so a reply of one kind is also shown to be refused by the
    // other.
    for (const auto& c : cases) {
        EXPECT_EQ(air_imu_reply_payload(c.report).has_value(), c.imu_ok) << c.what;
        EXPECT_EQ(air_mcu_report(c.report).has_value(), c.mcu_ok) << c.what;
    }
    EXPECT_EQ(air_imu_reply_payload(imu_ok)->size(), 4U);
    EXPECT_EQ(air_mcu_report(mcu_ok)->payload.size(), 3U);
}

// Builds the smallest motion report the decoder accepts. One multiplier and divisor pair serves
// both sensors, and the default of 1 leaves raw units. The last accelerometer value ends at byte
// 41.
Bytes air_sample(std::uint64_t ns, std::array<std::int32_t, 3> gyro, std::array<std::int32_t, 3> accel,
                 std::uint16_t mul = 1, std::uint32_t div = 1) {
    Bytes b(64, 0);
    b[0] = 0x01;
    b[1] = 0x02;
    put_u64(b, 4, ns);
    put_u16(b, 12, mul);
    put_u32(b, 14, div);
    put_u16(b, 27, mul);
    put_u32(b, 29, div);
    for (std::size_t i = 0; i < 3; ++i) {
        put_i24(b, 18 + 3 * i, gyro[i]);
        put_i24(b, 33 + 3 * i, accel[i]);
    }
    return b;
}

TEST(AirReports, SampleDecoding) {
    struct Case {
        const char* what;
        Bytes report;
        std::array<float, 3> accel_bias;
        std::array<float, 3> gyro_bias;
        ImuSample expected;
    };
    Bytes minus_one = air_sample(0, {0, 0, 0}, {0, 0, 0});
    // All 24 bits set must come out as -1; without sign extension it would be 16777215.
    minus_one[33] = minus_one[34] = minus_one[35] = 0xFF;  // raw 0xFFFFFF
    // Biases are added here, with Y and Z exchanged: (1, 2, 3) gives (1, 3, 2). The raw axes keep
    // their order. In the scales row an accelerometer value of 2 times 1/2 is 1 g, or 9.81, and a
    // gyroscope value of 10 becomes 5 degrees per second, converted to radians. Stamps are cut,
    // not rounded: 1500999 ns is 1500 us.
    const std::vector<Case> cases{
        {"biases in x, z, y order",
         air_sample(0, {0, 0, 0}, {0, 0, 0}),
         {1, 2, 3},
         {4, 5, 6},
         {{1, 3, 2}, {4, 6, 5}, 0}},
        {"0xFFFFFF is -1", minus_one, {}, {}, {{-9.81F, 0, 0}, {0, 0, 0}, 0}},
        {"nanoseconds to microseconds", air_sample(1'500'999, {0, 0, 0}, {0, 0, 0}), {}, {}, {{}, {}, 1500}},
        {"scales",
         air_sample(0, {10, -20, 0}, {2, 0, -4}, 1, 2),
         {},
         {},
         {{9.81F, 0, -19.62F}, {10 * 0.5F * 0.017453292F, -20 * 0.5F * 0.017453292F, 0}, 0}},
    };
    for (const auto& c : cases) {
        const auto sample = air_imu_sample(c.report, c.accel_bias, c.gyro_bias);
        ASSERT_TRUE(sample) << c.what;
        EXPECT_EQ(sample->timestamp, c.expected.timestamp) << c.what;
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(sample->accelerometer[i], c.expected.accelerometer[i])
                << c.what << " accel " << i;
            EXPECT_FLOAT_EQ(sample->gyroscope[i], c.expected.gyroscope[i]) << c.what << " gyro " << i;
        }
    }
    Bytes not_motion = air_sample(0, {0, 0, 0}, {0, 0, 0});
    not_motion[1] = 0x03;
    EXPECT_FALSE(air_imu_sample(not_motion, {}, {}));
    const Bytes full = air_sample(0, {}, {});
    // One byte short of the last accelerometer value, which needs 42.
    EXPECT_FALSE(air_imu_sample(Bytes(full.begin(), full.begin() + 41), {}, {}));
}

// Raw values are 32-bit here, unlike the Air's 24-bit ones, and the accelerometer block ends at
// byte 99.
Bytes light_sample(std::uint64_t ns, std::array<std::int32_t, 3> gyro, std::array<std::int32_t, 3> accel) {
    Bytes b(128, 0);
    b[0] = 0x01;
    put_u64(b, 44, ns);
    put_u32(b, 52, 1);
    put_u32(b, 56, 1);
    put_u32(b, 80, 1);
    put_u32(b, 84, 1);
    for (std::size_t i = 0; i < 3; ++i) {
        put_u32(b, 60 + 4 * i, static_cast<std::uint32_t>(gyro[i]));
        put_u32(b, 88 + 4 * i, static_cast<std::uint32_t>(accel[i]));
    }
    return b;
}

// The order matters: were Y and Z flipped before the bias came off, the expected 2 and 3 would be
// -2 and -3. Unlike on the Air, the bias is subtracted and keeps its axis order.
TEST(LightReports, BiasesComeOffAfterScalingThenYAndZFlip) {
    const auto zero = light_sample(2'000'001, {0, 0, 0}, {0, 0, 0});
    const auto sample = light_imu_sample(zero, {1, 2, 3}, {0.5F, 0.25F, 0.125F});
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->accelerometer, (std::array<float, 3>{-1, 2, 3}));
    EXPECT_EQ(sample->gyroscope, (std::array<float, 3>{-0.5F, 0.25F, 0.125F}));
    EXPECT_EQ(sample->timestamp, 2000U);

    const auto raw = light_imu_sample(light_sample(0, {1, 1, -1}, {1, -1, 1}), {}, {});
    ASSERT_TRUE(raw);
    EXPECT_FLOAT_EQ(raw->accelerometer[0], 9.81F);
    EXPECT_FLOAT_EQ(raw->accelerometer[1], 9.81F);
    EXPECT_FLOAT_EQ(raw->accelerometer[2], -9.81F);
    EXPECT_FLOAT_EQ(raw->gyroscope[2], 0.017453292F);
    // The first byte is that of a motion report, so only the length, one byte under 100, can be
    // the reason for the refusal.
    EXPECT_FALSE(light_imu_sample(Bytes(99, 0x01), {}, {}));
}

// The six floats fill bytes 34 to 57, which gives the body its 58 bytes. `extra` puts filler
// between them and the marker, and leaving out the marker makes a message that is framed correctly
// but holds no sample.
Bytes one_message(std::uint64_t ns, std::array<float, 6> floats, bool marker = true, std::size_t extra = 0) {
    // Made at its final size and written in place: g++ 12 at -O3 misreads the growth of a short vector.
    const std::size_t body = 58 + extra;
    const std::size_t marker_size = marker ? one_sensor_marker.size() : 0;
    Bytes m(body + marker_size + one_trailer.size(), 0x11);
    std::copy(one_header.begin(), one_header.end(), m.begin());
    put_u64(m, 14, ns);
    for (std::size_t i = 0; i < 6; ++i) put_f32(m, 34 + 4 * i, floats[i]);
    auto at = m.begin() + static_cast<std::ptrdiff_t>(body);
    if (marker) at = std::copy(one_sensor_marker.begin(), one_sensor_marker.end(), at);
    std::copy(one_trailer.begin(), one_trailer.end(), at);
    return m;
}

// All values change sign and the second and third of each triple swap: (1, 2, 3) becomes (-1, -3,
// -2). Different numbers in all six places make any mix-up visible.
TEST(OneReports, DecodesNegatedFloatsInTheirOrder) {
    const auto sample = one_decode(one_message(7'000'999, {1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->gyroscope, (std::array<float, 3>{-1, -3, -2}));
    EXPECT_EQ(sample->accelerometer, (std::array<float, 3>{-4, -6, -5}));
    EXPECT_EQ(sample->timestamp, 7000U);
    EXPECT_FALSE(one_decode(one_message(0, {}, false)));
}

// Takes samples until the parser has no complete message left; it then needs more bytes.
std::vector<ImuSample> drain(OneStreamParser& parser) {
    std::vector<ImuSample> out;
    while (auto s = parser.next()) out.push_back(*s);
    return out;
}

TEST(OneStreamParser, CutsMessages) {
    const Bytes a = one_message(1000, {1, 0, 0, 0, 0, 0});
    const Bytes b = one_message(2000, {2, 0, 0, 0, 0, 0});
    const Bytes unmarked = one_message(3000, {3, 0, 0, 0, 0, 0}, false);
    const auto cat = [](std::vector<Bytes> parts) {
        Bytes out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // Each entry of `receives` is one append, as a socket might deliver it, and `stamps` lists the
    // samples expected over the whole case in microseconds.
    struct Case {
        const char* what;
        std::vector<Bytes> receives;
        std::vector<std::uint64_t> stamps;
    };
    // The stream may be cut anywhere, so an incomplete header, body or trailer has to stay
    // buffered until the rest arrives. A complete message that does not decode is skipped without
    // losing its neighbour. The short one has header, marker and trailer, but just 10 bytes where
    // the stamp and floats belong.
    const std::vector<Case> cases{
        {"two messages in one receive", {cat({a, b})}, {1, 2}},
        {"split between header and trailer",
         {Bytes(a.begin(), a.begin() + 30), Bytes(a.begin() + 30, a.end())},
         {1}},
        {"split inside the header", {Bytes(a.begin(), a.begin() + 3), Bytes(a.begin() + 3, a.end())}, {1}},
        {"split inside the trailer", {Bytes(a.begin(), a.end() - 5), Bytes(a.end() - 5, a.end())}, {1}},
        {"bytes before the header are dropped", {cat({bytes("noise"), a})}, {1}},
        {"a rejected message drops only itself", {cat({unmarked, b})}, {2}},
        {"a short message is rejected",
         {cat({Bytes(one_header.begin(), one_header.end()), Bytes(10, 0),
               Bytes(one_sensor_marker.begin(), one_sensor_marker.end()),
               Bytes(one_trailer.begin(), one_trailer.end()), a})},
         {1}},
    };
    for (const auto& c : cases) {
        OneStreamParser parser;
        std::vector<std::uint64_t> stamps;
        for (const auto& r : c.receives) {
            parser.append(r);
            // Draining after each receive, not once at the end, also checks that an early call on
            // half a message does not throw it away.
            for (const auto& s : drain(parser)) stamps.push_back(s.timestamp);
        }
        EXPECT_EQ(stamps, c.stamps) << c.what;
    }
}

TEST(OneStreamParser, BufferStaysBounded) {
    OneStreamParser parser;
    // A header that never gets its trailer: the buffer keeps only the newest bytes.
    parser.append(Bytes(one_header.begin(), one_header.end()));
    // 40 blocks of 4096 bytes are 163840 bytes in all, and the limit must hold after each one.
    for (int i = 0; i < 40; ++i) {
        parser.append(Bytes(4096, 0x22));
        EXPECT_FALSE(parser.next());
        EXPECT_LE(parser.buffered(), one_buffer_limit);
    }
    // A stream without any header keeps at most a possible header start.
    OneStreamParser headless;
    headless.append(Bytes(10000, 0x33));
    EXPECT_FALSE(headless.next());
    // A header cut at the end of the data can have at most one byte less than its full length, so
    // nothing longer is worth keeping.
    EXPECT_LT(headless.buffered(), one_header.size());
    const Bytes a = one_message(5000, {});
    // Dropping the useless bytes must leave the parser able to find the next real message.
    headless.append(a);
    EXPECT_EQ(drain(headless).size(), 1U);
}

// Fixes the complete layout: start byte, fields divided by colons, checksum text, end byte, then
// zeros up to 64.
TEST(LightPacket, HeartbeatIsByteExact) {
    const auto report = nreal_light::Packet{'@', 'K', {'x'}}.serialize();
    ASSERT_TRUE(report);
    const Bytes head{0x02, ':', 0x40, ':', 'K', ':', 'x', ':', '0', ':'};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), report->begin()));
    char crc_text[9];
    // The checksum covers the ten bytes before it, including the start byte and the last colon.
    // The buffer holds its eight characters and the terminator.
    std::snprintf(crc_text, sizeof crc_text, "%8x", crc32(head));
    EXPECT_EQ(std::string(report->begin() + 10, report->begin() + 18), crc_text);
    EXPECT_EQ((*report)[18], ':');
    EXPECT_EQ((*report)[19], 0x03);
    for (std::size_t i = 20; i < 64; ++i) EXPECT_EQ((*report)[i], 0) << i;
}

TEST(LightPacket, CrcTextIsPaddedWithSpaces) {
    // Find data whose checksum has a leading zero nibble.
    for (std::uint32_t n = 0; n < 100000; ++n) {
        const std::string data = std::to_string(n);
        nreal_light::Packet packet{'1', '3', Bytes(data.begin(), data.end())};
        const auto report = packet.serialize();
        ASSERT_TRUE(report);
        // Start byte, category, command and three colons make 6 bytes; after the data come a
        // colon, '0' and a colon, so 9 in all besides the data.
        const std::size_t crc_at = 9 + data.size();
        const std::uint32_t crc = crc32(std::span(*report).first(crc_at));
        // From 0x10000000 upwards the text fills all eight places and shows no padding. About one
        // checksum in sixteen is smaller, so the search ends early.
        if (crc >= 0x10000000U) continue;
        EXPECT_EQ((*report)[crc_at], ' ');
        char expected[9];
        std::snprintf(expected, sizeof expected, "%8x", crc);
        EXPECT_EQ(std::string(report->begin() + static_cast<std::ptrdiff_t>(crc_at),
                              report->begin() + static_cast<std::ptrdiff_t>(crc_at + 8)),
                  expected);
        return;
    }
    // Without this the test would pass having compared nothing.
    FAIL() << "no short checksum found";
}

TEST(LightPacket, DataBeyond45BytesIsRefused) {
    // 9 bytes before the checksum besides the data, 8 of checksum and 2 to close, plus 45 of data,
    // fill the 64 bytes exactly.
    EXPECT_TRUE((nreal_light::Packet{'1', '3', Bytes(45, 'a')}.serialize()));
    EXPECT_FALSE((nreal_light::Packet{'1', '3', Bytes(46, 'a')}.serialize()));
}

TEST(LightPacket, Parsing) {
    // Written into a report of its final size: g++ 12 at -O3 misreads the growth of a one-byte vector.
    const auto with_end = [](std::string_view text) {
        Bytes b(64, 0);
        b[0] = 0x02;
        std::copy(text.begin(), text.end(), b.begin() + 1);
        // The end byte goes right behind the text, so `text` can be at most 62 characters. The
        // zeros after it stand for the unused rest of a report.
        b[1 + text.size()] = 0x03;
        return b;
    };
    struct Case {
        const char* what;
        Bytes report;
        std::optional<nreal_light::Packet> expected;
    };
    // Fields are found by their colons, and anything ahead of the first colon is skipped. Data
    // runs to the next colon or the end byte and may be empty, but category and command may not. A
    // packet without a checksum is accepted. The first end byte closes the packet, so a complete
    // one behind it is not seen.
    const std::vector<Case> cases{
        {"notification", with_end(":5:K:UP:1234abcd:"), nreal_light::Packet{'5', 'K', bytes("UP")}},
        {"data to the end", with_end(":4:C:SERIAL"), nreal_light::Packet{'4', 'C', bytes("SERIAL")}},
        {"bytes before the first colon", with_end("xx:2:3:1:0:"), nreal_light::Packet{'2', '3', bytes("1")}},
        {"empty data", with_end(":2:L::"), nreal_light::Packet{'2', 'L', {}}},
        {"two colons only", with_end(":5:K"), std::nullopt},
        {"nothing between first and second", with_end("::K:UP"), std::nullopt},
        {"nothing between second and third", with_end(":5::UP"), std::nullopt},
        {"no end byte", Bytes{0x02, ':', '5', ':', 'K', ':', 'U'}, std::nullopt},
        {"wrong start", Bytes{0x01, ':', '5', ':', 'K', ':', 0x03}, std::nullopt},
        {"end right after start", Bytes{0x02, 0x03, ':', '5', ':', 'K', ':', 0x03}, std::nullopt},
        {"empty", Bytes{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(nreal_light::Packet::parse(c.report), c.expected) << c.what;
}

}  // namespace
}  // namespace optrik::reports
