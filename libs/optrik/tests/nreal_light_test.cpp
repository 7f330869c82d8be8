// The Nreal Light driver on scripted fake MCU and OV580 devices: calibration tokens, start-up,
// notifications, pending packets, display modes and the heartbeat.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>

#include "light_rig.hpp"

namespace optrik::testing {
namespace {

using nreal_light::Packet;

// Follows a whole successful open. The blob is 132 bytes long, so the rig hands it out as slices
// of 100 and 32 bytes, with motion reports in between.
TEST(NrealLight, OpensReadsCalibrationAndStartsUp) {
    LightRig rig;
    auto glasses = rig.create();
    ASSERT_TRUE(glasses) << display_text(glasses.error());
    EXPECT_EQ((*glasses)->name(), "Nreal Light");
    EXPECT_EQ((*glasses)->ov580().accel_bias, (std::array<float, 3>{1, 2, 3}));
    EXPECT_EQ((*glasses)->ov580().gyro_bias, (std::array<float, 3>{0.5F, 0.25F, 0.125F}));
    // Guards the indexing below. The chunk requests lie between the second write and the last and
    // are not counted exactly.
    ASSERT_GE(rig.ov580->writes.size(), 4U);
    EXPECT_EQ(rig.ov580->writes[0], (Bytes{0x02, 0x19, 0, 0, 0, 0, 0}));
    EXPECT_EQ(rig.ov580->writes[1], (Bytes{0x02, 0x14, 0, 0, 0, 0, 0}));
    // The 0x19 command with value 1 must be the last write, after the calibration has been read.
    EXPECT_EQ(rig.ov580->writes.back(), (Bytes{0x02, 0x19, 1, 0, 0, 0, 0}));
    const std::vector<Packet> start_up{{'@', '3', text("1")}, {'1', 'L', text("1")}, {'1', 'N', text("1")}};
    // The whole list is compared, so an extra packet or a changed order fails.
    EXPECT_EQ(rig.mcu_packets, start_up);

    const auto event = (*glasses)->read_event();
    ASSERT_TRUE(event);
    const auto* sample = std::get_if<ImuSample>(&*event);
    ASSERT_NE(sample, nullptr);
    // The raw readings are zero: taking off the bias (1, 2, 3) gives (-1, -2, -3), and flipping Y
    // and Z gives (-1, 2, 3).
    EXPECT_EQ(sample->accelerometer, (std::array<float, 3>{-1, 2, 3}));
}

// Runs the complete open on damaged calibration blobs, since the parsing is reached through the
// driver. Each fault must stop the open with its own message.
TEST(NrealLight, CalibrationTokens) {
    struct Case {
        const char* what;
        std::string blob;
        std::optional<std::uint8_t> chunk_length;
        std::string error;  // empty: opens
        float accel_x;
    };
    const std::string other_json = R"({"IMU":{"device_1":{"accel_bias":[7,8,9],"gyro_bias":[0,0,0]}}})";
    // A blank line at offset 10 is too early to count as the start, at 40 it counts. Of two valid
    // starts the later wins, hence 7 and not 1. Bytes that are not UTF-8 are reported as a missing
    // start token. A length of 126 exceeds the 125 bytes that a 128-byte reply has behind its
    // head.
    const std::vector<Case> cases{
        {"token at 40", blob_with(good_json, 40), std::nullopt, "", 1},
        {"a later token replaces an earlier one", blob_with(good_json) + blob_with(other_json, 2),
         std::nullopt, "", 7},
        {"token before 40 only", blob_with(good_json, 10), std::nullopt,
         "Invalid glasses config format (no start token)", 0},
        {"shorter than 45", std::string(44, '\n'), std::nullopt,
         "Invalid glasses config format (no start token)", 0},
        {"no end token", std::string(48, 'p') + "\n\n" + good_json, std::nullopt,
         "Invalid glasses config format (no end token)", 0},
        {"bad utf-8", std::string(48, 'p') + "\n\n{\xFF}\n\n", std::nullopt,
         "Invalid glasses config format (no start token)", 0},
        {"bad json", blob_with("{\"IMU\":"), std::nullopt, "Invalid glasses config format (JSON parse error)",
         0},
        {"no biases", blob_with(R"({"IMU":{"device_1":{}}})"), std::nullopt,
         "Invalid glasses config (no IMU biases)", 0},
        {"chunk longer than the reply", blob_with(good_json), std::uint8_t{126},
         "Invalid calibration chunk length", 0},
    };
    for (const auto& c : cases) {
        // A new rig each time, because the read position in the calibration does not go back.
        LightRig rig;
        rig.calibration = c.blob;
        rig.forced_chunk_length = c.chunk_length;
        auto glasses = rig.create();
        if (c.error.empty()) {
            ASSERT_TRUE(glasses) << c.what << ": " << display_text(glasses.error());
            EXPECT_EQ((*glasses)->ov580().accel_bias[0], c.accel_x) << c.what;
        } else {
            ASSERT_FALSE(glasses) << c.what;
            EXPECT_EQ(display_text(glasses.error()), c.error) << c.what;
            // The MCU had been opened before the calibration failed, so the failure path has to
            // release it.
            EXPECT_TRUE(rig.mcu->closed) << c.what;
        }
    }
}

// A missing device is a HID error, whereas a device that is there but stays silent is a packet
// timeout.
TEST(NrealLight, OpenFailures) {
    LightRig no_mcu(false, true);
    EXPECT_EQ(no_mcu.create().error().kind, ErrorKind::HidApiError);
    LightRig no_ov580(true, false);
    EXPECT_EQ(no_ov580.create().error().kind, ErrorKind::HidApiError);
    // The MCU is opened before the missing OV580 is noticed and must not stay open.
    EXPECT_TRUE(no_ov580.mcu->closed);
    LightRig silent;
    // The fake returns an empty read at once, so the timeout is reached without waiting for it in
    // real time.
    silent.answer = false;
    EXPECT_EQ(silent.create().error().kind, ErrorKind::PacketTimeout);
}

// Each report is queued on the MCU and read through read_event, which gives an event, an error, or
// drops the packet and goes on to the motion stream.
TEST(NrealLight, Notifications) {
    struct Case {
        const char* what;
        Bytes report;
        std::optional<GlassesEvent> event;  // none: the packet is dropped and a sample comes
        std::string error;
    };
    // Light levels are hexadecimal and must fit 16 bits: "1f" is 31 and a leading plus is
    // accepted, but "10000" is 65536 and fails. The lone 0xC3 starts a two-byte UTF-8 sequence
    // that never ends. Unknown key or proximity words are ignored, while a bad number is an error.
    const std::vector<Case> cases{
        {"key up", packet_report('5', 'K', text("UP")), GlassesButton{0}, ""},
        {"key down", packet_report('5', 'K', text("DN")), GlassesButton{1}, ""},
        {"other key data", packet_report('5', 'K', text("XX")), std::nullopt, ""},
        {"light 1f", packet_report('5', 'L', text("1f")), AmbientLightLevel{31}, ""},
        {"light +FF", packet_report('5', 'L', text("+FF")), AmbientLightLevel{255}, ""},
        {"light 0x10000", packet_report('5', 'L', text("10000")), std::nullopt,
         "Invalid number in ambient light msg"},
        {"light empty", packet_report('5', 'L', {}), std::nullopt, "Invalid number in ambient light msg"},
        {"light not utf-8", packet_report('5', 'L', Bytes{0xC3}), std::nullopt,
         "Invalid utf-8 in ambient light msg"},
        {"near", packet_report('5', 'P', text("near")), ProximityNear{}, ""},
        {"away", packet_report('5', 'P', text("away")), ProximityAway{}, ""},
        {"other proximity", packet_report('5', 'P', text("far")), std::nullopt, ""},
        {"sync", packet_report('5', 'S', text("anything")), SyncPulse{}, ""},
        {"other category", packet_report('4', 'K', text("UP")), std::nullopt, ""},
        {"malformed", Bytes{0x02, ':', '5', 0x03}, std::nullopt, "Malformed packet received"},
    };
    for (const auto& c : cases) {
        LightRig rig;
        auto glasses = rig.create();
        ASSERT_TRUE(glasses);
        // Queued after the open, or the start-up commands would read it while waiting for their
        // replies.
        rig.mcu->reads.push_back(c.report);
        const auto event = (*glasses)->read_event();
        if (!c.error.empty()) {
            ASSERT_FALSE(event) << c.what;
            EXPECT_EQ(display_text(event.error()), c.error) << c.what;
        } else if (c.event) {
            ASSERT_TRUE(event) << c.what;
            EXPECT_EQ(*event, *c.event) << c.what;
        } else {
            ASSERT_TRUE(event) << c.what;
            EXPECT_TRUE(std::holds_alternative<ImuSample>(*event)) << c.what;
        }
    }
}

// A command waits for its own reply on the channel that also carries notifications. Those that
// arrive first must be kept and given out later, in their order and ahead of any motion sample.
TEST(NrealLight, NotificationDuringSerialComesLater) {
    LightRig rig;
    auto glasses = rig.create();
    ASSERT_TRUE(glasses);
    // The start-up does not send 'C', so these wait for the serial command and are used up by it.
    rig.before_reply['C'] = {packet_report('5', 'P', text("near")), packet_report('5', 'K', text("DN"))};
    const auto serial = (*glasses)->serial();
    ASSERT_TRUE(serial);
    EXPECT_EQ(*serial, "SN-L");
    EXPECT_EQ(*(*glasses)->read_event(), GlassesEvent{ProximityNear{}});
    EXPECT_EQ(*(*glasses)->read_event(), GlassesEvent{GlassesButton{1}});
    EXPECT_TRUE(std::holds_alternative<ImuSample>(*(*glasses)->read_event()));
}

// Setting and reading are checked against the rig, which stores the code it is sent and returns it
// on the next read.
TEST(NrealLight, DisplayModes) {
    LightRig rig;
    auto glasses = rig.create();
    ASSERT_TRUE(glasses);
    auto& g = **glasses;
    using M = GlassesDisplayMode;
    struct Case {
        M set;
        std::uint8_t code;
        M read;
    };
    // Codes do not follow the mode numbers: Mode1 is '3' and Mode2 is '2'. Mode4 is sent as '4'
    // but that code reads back as Mode3, so the round trip is not symmetric.
    for (const Case& c : {Case{M::Mode0, '1', M::Mode0}, Case{M::Mode1, '3', M::Mode1},
                          Case{M::Mode2, '2', M::Mode2}, Case{M::Mode4, '4', M::Mode3}}) {
        ASSERT_TRUE(g.set_display_mode(c.set));
        EXPECT_EQ(rig.mcu_packets.back(), (Packet{'1', '3', Bytes{c.code}}));
        EXPECT_EQ(*g.get_display_mode(), c.read);
    }
    // Mode3 can be read but not set. The unchanged count shows that it is refused before anything
    // is written.
    const auto writes = rig.mcu->writes.size();
    const auto refused = g.set_display_mode(M::Mode3);
    ASSERT_FALSE(refused);
    EXPECT_EQ(display_text(refused.error()), "Display mode not supported");
    EXPECT_EQ(rig.mcu->writes.size(), writes);

    rig.display_code = '9';
    EXPECT_EQ(display_text(g.get_display_mode().error()), "Unknown display mode");
    // From here each write is answered with "0", which is not the code '3' sent for Mode1, so the
    // driver must see that the setting did not take. The rig no longer records packets after this.
    rig.mcu->respond = [](const Bytes&) { return std::vector<Bytes>{packet_report('2', '3', text("0"))}; };
    EXPECT_EQ(display_text(g.set_display_mode(M::Mode1).error()), "Display mode setting unsuccessful");
    // One byte above the 45 that fit; the command fails before it reaches the device.
    const Packet too_long{'1', '3', Bytes(46, 'a')};
    EXPECT_EQ(display_text(g.run_command(too_long).error()), "Packet serialization failed");
}

// The heartbeat is sent from within read_event, not by a timer, so a caller that stops reading
// also stops it.
TEST(NrealLight, HeartbeatGoesOutAfterAQuarterSecond) {
    LightRig rig;
    auto glasses = rig.create();
    ASSERT_TRUE(glasses);
    // 300 ms leaves a margin over the 250 ms interval.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The rig does not answer a heartbeat, so this also shows that the driver does not wait for a
    // reply to it.
    ASSERT_TRUE((*glasses)->read_event());
    const auto heartbeat = Packet{'@', 'K', text("x")}.serialize();
    EXPECT_EQ(rig.mcu->writes.back(), Bytes(heartbeat->begin(), heartbeat->end()));
}

TEST(NrealLight, AShortMotionReportDoesNotEndTheRead) {
    LightRig rig;
    auto glasses = rig.create();
    ASSERT_TRUE(glasses);
    // Cut after its time stamp, the report reads zeros past its end, not what the report dropped
    // before it left in the buffer.
    Bytes other = light_motion();
    // A first byte other than 0x01 makes this no motion report, so it is dropped, but its ones at
    // the scale offsets have been through the buffer by then.
    other[0] = 0x04;
    Bytes cut = light_motion();
    const std::uint64_t ns = 2'000'999;
    for (std::size_t i = 0; i < 8; ++i) cut[44 + i] = static_cast<std::uint8_t>(ns >> (8 * i));
    // The stamp fills bytes 44 to 51, so 52 bytes keep it whole and lose all the scales.
    cut.resize(52);
    rig.ov580->reads = {other, cut};
    const auto event = (*glasses)->read_event();
    ASSERT_TRUE(event) << display_text(event.error());
    const auto* sample = std::get_if<ImuSample>(&*event);
    ASSERT_NE(sample, nullptr);
    // 2000999 ns becomes 2000 us. Reports from the stream carry stamp 0, so this value proves that
    // the cut report was the one decoded.
    EXPECT_EQ(sample->timestamp, 2000U);
    for (float v : sample->gyroscope) EXPECT_FALSE(std::isfinite(v));  // the divisor reads 0
    for (float v : sample->accelerometer) EXPECT_FALSE(std::isfinite(v));
}

TEST(NrealLight, MotionTimeout) {
    LightRig rig;
    auto glasses = rig.create();
    ASSERT_TRUE(glasses);
    // Without a stream, the OV580 read comes back empty, which must end as an error and not as an
    // endless loop.
    rig.ov580->stream = nullptr;
    EXPECT_EQ((*glasses)->read_event().error().kind, ErrorKind::PacketTimeout);
}

}  // namespace
}  // namespace optrik::testing
