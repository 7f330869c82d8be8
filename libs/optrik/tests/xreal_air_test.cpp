// The XREAL Air driver on scripted fake interfaces: opening, calibration, MCU commands, pending
// keys, display modes and time-outs.
#include "optrik/xreal_air.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "fake_hid.hpp"

namespace optrik::testing {
namespace {

// Drives the Air driver against fake HID interfaces and checks events, written bytes and printed
// lines. Small helpers build raw 64-byte reports; AirRig answers the driver's writes with them,
// steered by fields that a test changes. Calibration and a first serial read run inside open(), so
// fields that affect those must be set before it, while later changes act on the next command or
// read. The responders hold the rig's address, so a rig has to stay in place and outlive the
// traffic of its glasses.
Bytes imu_reply(std::uint8_t id, const Bytes& payload) {
    Bytes b(64, 0);
    b[0] = 0xAA;
    // The length is measured from byte 5, so 3 covers bytes 5 to 7. A payload of 4 bytes gives 7,
    // and 5 + 7 = 12 is the first byte after it.
    b[5] = static_cast<std::uint8_t>(payload.size() + 3);
    b[7] = id;
    // Nothing checks the size here: from byte 8 at most 56 payload bytes fit.
    std::copy(payload.begin(), payload.end(), b.begin() + 8);
    return b;
}

// The length again counts from byte 5: 17 bytes precede the payload, which therefore starts at 22.
// Up to 42 payload bytes fit into the 64.
Bytes mcu_report(std::uint16_t command, const Bytes& payload) {
    Bytes b(64, 0);
    b[0] = 0xFD;
    b[5] = static_cast<std::uint8_t>(payload.size() + 17);
    // Low byte first: 0x6C05 is stored as 0x05, 0x6C.
    b[15] = static_cast<std::uint8_t>(command);
    b[16] = static_cast<std::uint8_t>(command >> 8);
    std::copy(payload.begin(), payload.end(), b.begin() + 22);
    return b;
}

// A motion report with its time stamp in nanoseconds, low byte first in bytes 4 to 11. The driver
// gives whole microseconds, so 1'500'999 comes out as 1500.
Bytes motion(std::uint64_t ns) {
    Bytes b(64, 0);
    b[0] = 0x01;
    b[1] = 0x02;
    for (int i = 0; i < 8; ++i) b[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ns >> (8 * i));
    // The ones from here on keep the scaling finite; the axes stay 0, so a decoded sample shows
    // nothing but the calibration biases.
    b[12] = 1;
    b[14] = 1;
    b[27] = 1;
    b[29] = 1;
    return b;
}

// The numbers within each bias differ, so a swapped axis shows up. The text is 72 bytes long,
// which makes four chunks of 20, 20, 20 and 12.
const std::string good_config = R"({"IMU":{"device_1":{"accel_bias":[1,2,3],"gyro_bias":[0.5,0.25,0.125]}}})";

/// A pair of Air glasses behind fake IMU and MCU interfaces.
struct AirRig {
    std::shared_ptr<FakeContext> context = std::make_shared<FakeContext>();
    std::shared_ptr<FakeDeviceState> imu;
    std::shared_ptr<FakeDeviceState> mcu;
    std::string config = good_config;
    std::optional<Bytes> length_reply;  // instead of the config's length
    // The most config bytes that one chunk reply carries.
    std::size_t chunk = 20;
    int empty_chunks = 0;  // empty chunk replies before the text; -1: never anything else
    std::size_t sent = 0;
    int chunk_commands = 0;
    std::map<std::uint16_t, Bytes> mcu_replies{{0x0015, Bytes{0, 'S', 'N', '1'}}};
    // Used once: the entry is erased when its command is answered, so a repeated command gets only
    // its normal reply.
    std::map<std::uint16_t, std::vector<Bytes>> before_reply;  // unsolicited reports ahead of a reply
    // Written by the set command and returned by the get command, so a test can check the round
    // trip or put in a code of its own.
    std::uint8_t display_code = 0x01;
    std::uint64_t stamp = 0;

    explicit AirRig(std::uint16_t product = 0x0424, int imu_interface = 3, int mcu_interface = 4,
                    bool imu_openable = true) {
        mcu = context->add(0x3318, product, mcu_interface);
        // With imu_openable false the interface is still listed, but opening its path fails.
        imu = context->add(0x3318, product, imu_interface, imu_openable);
        imu->respond = [this](const Bytes& w) -> std::vector<Bytes> {
            const std::uint8_t id = w[7];
            if (id == 0x14) {
                if (length_reply) return {imu_reply(id, *length_reply)};
                const auto n = static_cast<std::uint32_t>(config.size());
                // A motion report comes ahead of the length, so the driver has to pass over
                // samples still in flight. Only the two low length bytes are filled, which limits
                // a config to 65535 bytes.
                return {motion(1), imu_reply(id, {static_cast<std::uint8_t>(n),
                                                  static_cast<std::uint8_t>(n >> 8), 0, 0})};
            }
            if (id == 0x15) {
                ++chunk_commands;
                if (empty_chunks != 0) {
                    // A positive count runs down to 0 and then the text begins; -1 is never
                    // changed, so the replies stay empty.
                    if (empty_chunks > 0) --empty_chunks;
                    return {imu_reply(id, {})};
                }
                // The last chunk is cut to what remains: with 60 of 72 bytes sent, 12 follow.
                const std::size_t n = std::min(chunk, config.size() - sent);
                Bytes part(config.begin() + static_cast<std::ptrdiff_t>(sent),
                           config.begin() + static_cast<std::ptrdiff_t>(sent + n));
                sent += n;
                return {imu_reply(id, part)};
            }
            // Other commands, such as the stream switch 0x19, are answered without a payload.
            return {imu_reply(id, {})};
        };
        // Each sample is 1000 ns after the one before. The stamp grows before the report is built,
        // so a test that wants an exact stamp sets it 1000 lower.
        imu->stream = [this]() -> std::optional<Bytes> { return motion(stamp += 1000); };
        mcu->respond = [this](const Bytes& w) -> std::vector<Bytes> {
            const auto id = static_cast<std::uint16_t>(w[15] | (w[16] << 8));
            // Copied before the erase. The lookup makes an empty entry for a command that has
            // none, and the erase removes it again.
            std::vector<Bytes> out = before_reply[id];
            before_reply.erase(id);
            if (id == 0x0008) {
                display_code = w[22];
                out.push_back(mcu_report(id, {0}));
            } else if (id == 0x0007) {
                // The code is the second payload byte; a 0 stands ahead of it.
                out.push_back(mcu_report(id, {0, display_code}));
            } else if (const auto it = mcu_replies.find(id); it != mcu_replies.end()) {
                // A command without an entry gets no reply of its own, and since this interface
                // has no endless stream, the driver's read then times out.
                out.push_back(mcu_report(id, it->second));
            }
            return out;
        };
    }

    [[nodiscard]] HidInstance instance() const { return make_hid_instance(context); }

    // Gives null after a failed opening, so each caller asserts on the pointer. EXPECT is used
    // because gtest's ASSERT macros cannot stand in a function that returns a value.
    std::unique_ptr<XrealAir> open() {
        auto glasses = XrealAir::create(instance());
        EXPECT_TRUE(glasses) << (glasses ? "" : display_text(glasses.error()));
        return glasses ? std::move(glasses).value() : nullptr;
    }
};

TEST(XrealAir, OpensEachProductOnItsInterfaces) {
    struct Case {
        std::uint16_t product;
        int imu;
        int mcu;
        std::string_view name;
    };
    for (const Case& c : {Case{0x0424, 3, 4, "XREAL Air"}, Case{0x0428, 3, 4, "XREAL Air 2"},
                          Case{0x0432, 3, 4, "XREAL Air 2 Pro"}, Case{0x0426, 2, 8, "XREAL Air 2 Ultra"}}) {
        AirRig rig(c.product, c.imu, c.mcu);
        ::testing::internal::CaptureStdout();
        auto glasses = rig.open();
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(glasses) << c.name;
        EXPECT_EQ(glasses->name(), c.name);
        // The exact match also shows that neither the calibration nor the serial read printed a
        // failure.
        EXPECT_EQ(out, "Turning on IMU Stream\n");
        EXPECT_FALSE(rig.imu->writes.empty());
        EXPECT_FALSE(rig.mcu->writes.empty());
    }
}

TEST(XrealAir, FindsNothingOrFailsToOpen) {
    auto none = XrealAir::create(make_hid_instance(std::make_shared<FakeContext>()));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, ErrorKind::NotFound);

    // A known product under the interface numbers of another model: product id and interface must
    // match together.
    AirRig wrong_interfaces(0x0424, 2, 8);
    EXPECT_EQ(XrealAir::create(wrong_interfaces.instance()).error().kind, ErrorKind::NotFound);

    // The vendor id is right here, but the product is not in the driver's table.
    AirRig unknown_product(0x0499);
    EXPECT_EQ(XrealAir::create(unknown_product.instance()).error().kind, ErrorKind::NotFound);

    AirRig closed_imu(0x0424, 3, 4, false);
    const auto failed = XrealAir::create(closed_imu.instance());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ErrorKind::HidApiError);
    // The MCU interface opens before the IMU, so a failing IMU must release it; the fake sets this
    // flag in its destructor.
    EXPECT_TRUE(closed_imu.mcu->closed);
}

// A config that cannot be used must not stop the opening: the driver prints the reason, keeps zero
// biases and still turns the stream on.
TEST(XrealAir, ReadsCalibration) {
    struct Case {
        const char* what;
        std::string config;
        std::optional<Bytes> length_reply;
        std::string printed;
        std::array<float, 3> accel_bias;
        // How many chunks are asked for, which is the text length over 20, rounded up: 61 bytes
        // take 4. It is 0 when the length reply already settles the matter.
        int chunk_commands;
    };
    const std::string fail = "Failed to parse config: ";
    const std::vector<Case> cases{
        {"in chunks",
         good_config,
         std::nullopt,
         "",
         {1, 2, 3},
         static_cast<int>((good_config.size() + 19) / 20)},
        {"length 0", "", std::nullopt, fail + "Invalid glasses config format (JSON parse error)\n", {}, 0},
        {"bad utf-8",
         "{\"a\":\"\xC3\x28\"}",
         std::nullopt,
         fail + "Invalid glasses config (not utf-8)\n",
         {},
         1},
        {"bad json",
         "{\"IMU\":",
         std::nullopt,
         fail + "Invalid glasses config format (JSON parse error)\n",
         {},
         1},
        {"no biases",
         R"({"IMU":{}})",
         std::nullopt,
         fail + "Invalid glasses config (no IMU biases)\n",
         {},
         1},
        {"two numbers",
         R"({"IMU":{"device_1":{"accel_bias":[1,2],"gyro_bias":[1,2,3]}}})",
         std::nullopt,
         fail + "Invalid glasses config (bias is not three numbers)\n",
         {},
         4},
        {"length reply of 3 bytes",
         good_config,
         Bytes{1, 0, 0},
         fail + "Invalid calibration length reply\n",
         {},
         0},
    };
    for (const auto& c : cases) {
        AirRig rig;
        rig.config = c.config;
        rig.length_reply = c.length_reply;
        ::testing::internal::CaptureStdout();
        auto glasses = rig.open();
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(glasses) << c.what;
        EXPECT_EQ(out, c.printed + "Turning on IMU Stream\n") << c.what;
        // The failing cases list {}, so this checks that their biases stay zero.
        EXPECT_EQ(glasses->imu().accel_bias, c.accel_bias) << c.what;
        EXPECT_EQ(rig.chunk_commands, c.chunk_commands) << c.what;
        // Stream off first, stream on last.
        EXPECT_EQ(rig.imu->writes.front()[7], 0x19);
        // Payload byte 0 of command 0x19 is the switch: 0 turns the stream off, 1 turns it on.
        EXPECT_EQ(rig.imu->writes.front()[8], 0x00);
        EXPECT_EQ(rig.imu->writes.back()[7], 0x19);
        EXPECT_EQ(rig.imu->writes.back()[8], 0x01);
    }
}

TEST(XrealAir, EmptyCalibrationChunksAreAskedForAgain) {
    AirRig rig;
    rig.empty_chunks = 3;
    ::testing::internal::CaptureStdout();
    auto glasses = rig.open();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Turning on IMU Stream\n");
    ASSERT_TRUE(glasses);
    EXPECT_EQ(glasses->imu().accel_bias, (std::array<float, 3>{1, 2, 3}));
    // Three empty replies plus four chunks with text make 7 requests.
    EXPECT_EQ(rig.chunk_commands, 3 + static_cast<int>((good_config.size() + 19) / 20));

    // Glasses that never send the text are asked a bounded number of times.
    AirRig stuck;
    // Never reaches 0, so only the driver's own limit can end the requests.
    stuck.empty_chunks = -1;
    ::testing::internal::CaptureStdout();
    auto opened = stuck.open();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Failed to parse config: Too many calibration chunks\nTurning on IMU Stream\n");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->imu().accel_bias, (std::array<float, 3>{}));
    EXPECT_EQ(stuck.chunk_commands, xreal_air::calibration_chunk_limit);
}

TEST(XrealAir, ShortOrEmptyReportsDoNotEndTheRead) {
    AirRig rig;
    ::testing::internal::CaptureStdout();
    auto glasses = rig.open();
    (void)::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(glasses);

    // A motion report cut after its time stamp reads zeros past its end, not what the report
    // dropped before it left in the buffer.
    Bytes other = motion(7'000'000);
    // The changed type byte makes the driver drop this report, yet its 7'000'000 stamp and its
    // scale bytes would linger in a buffer that is reused.
    other[0] = 0x03;
    Bytes cut = motion(1'500'999);
    // Keeps bytes 0 to 11, the type and the whole stamp; the scale bytes from 12 on are gone.
    cut.resize(12);
    // Queued reports are read before the endless stream, so these two come first and in this
    // order.
    rig.imu->reads = {other, cut};
    const auto event = glasses->read_event();
    ASSERT_TRUE(event) << display_text(event.error());
    const auto* sample = std::get_if<ImuSample>(&*event);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->timestamp, 1500U);
    // With the zeros read past the end, each axis becomes 0 divided by 0, which is not a number.
    for (float v : sample->gyroscope) EXPECT_FALSE(std::isfinite(v));  // the divisor reads 0
    for (float v : sample->accelerometer) EXPECT_FALSE(std::isfinite(v));

    // A key report without a key, read directly or queued during a command, is passed over.
    rig.mcu->reads.push_back(mcu_report(0x6C05, {}));
    auto next = glasses->read_event();
    ASSERT_TRUE(next) << display_text(next.error());
    EXPECT_TRUE(std::holds_alternative<ImuSample>(*next));
    // The same report by the other path: run_command puts it in the queue, and the next read_event
    // drops it from there.
    rig.before_reply[0x0015] = {mcu_report(0x6C05, {})};
    ASSERT_TRUE(glasses->serial());
    next = glasses->read_event();
    ASSERT_TRUE(next) << display_text(next.error());
    EXPECT_TRUE(std::holds_alternative<ImuSample>(*next));
}

TEST(XrealAir, AShortMcuReportReadsZerosPastItsEnd) {
    AirRig rig;
    ::testing::internal::CaptureStdout();
    auto glasses = rig.open();
    (void)::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(glasses);
    const auto cut = [](Bytes report, std::size_t n) {
        report.resize(n);
        return report;
    };

    // Between motion samples: a report cut before its command id is passed over, one cut after it is
    // read with a zero payload; neither ends the read.
    rig.mcu->reads.push_back(cut(mcu_report(0x6C05, {3}), 8));
    auto event = glasses->read_event();
    ASSERT_TRUE(event) << display_text(event.error());
    EXPECT_TRUE(std::holds_alternative<ImuSample>(*event));
    // Here the id survives, but the key in byte 22 reads 0, and 0 - 1 wraps to 255.
    rig.mcu->reads.push_back(cut(mcu_report(0x6C05, {3}), 20));
    event = glasses->read_event();
    ASSERT_TRUE(event) << display_text(event.error());
    EXPECT_EQ(*event, GlassesEvent{GlassesButton{255}});

    // While a command waits: a short report after a key report reads zeros, not the key again.
    rig.before_reply[0x0015] = {mcu_report(0x6C05, {1}), cut(mcu_report(0x0001, {7}), 6)};
    const auto serial = glasses->serial();
    ASSERT_TRUE(serial) << display_text(serial.error());
    EXPECT_EQ(*serial, "SN1");
    std::vector<GlassesEvent> events;
    // Two packets are queued: the key gives the first event, the cut report is dropped in favour
    // of a sample, and the third call finds the queue empty.
    for (int i = 0; i < 3; ++i) {
        auto next = glasses->read_event();
        ASSERT_TRUE(next) << display_text(next.error());
        events.push_back(*next);
    }
    EXPECT_EQ(events[0], GlassesEvent{GlassesButton{0}});
    EXPECT_TRUE(std::holds_alternative<ImuSample>(events[1]));
    EXPECT_TRUE(std::holds_alternative<ImuSample>(events[2]));
}

// Two threads write to standard output at once; a status line written in pieces could be split by
// the other thread's text.
TEST(XrealAir, StatusLinesStayWholeBesideAnotherThreadsOutput) {
    // Every command is answered without a payload: each opening prints two status lines.
    auto state = std::make_shared<FakeDeviceState>();
    // An empty payload is no valid length reply, so each opening prints the calibration failure as
    // well as the stream line.
    state->respond = [](const Bytes& w) { return std::vector<Bytes>{imu_reply(w[7], {})}; };
    const std::string other = "Another thread's line\n";
    ::testing::internal::CaptureStdout();
    std::thread writer([&other] {
        for (int i = 0; i < 4000; ++i) {
            std::fwrite(other.data(), 1, other.size(), stdout);
            std::fflush(stdout);
        }
    });
    for (int i = 0; i < 4000; ++i) {
        // The one state serves all 4000 devices in turn; without this its record of writes would
        // keep growing.
        state->writes.clear();
        (void)xreal_air::ImuDevice::from_device(std::make_unique<FakeDevice>(state));
    }
    // Joined before the capture ends, so that all 4000 lines of the other thread are counted.
    writer.join();
    std::istringstream out(::testing::internal::GetCapturedStdout());
    std::map<std::string, int> lines;
    // Counts lines by their full text: a torn or merged line would add a key or lower a count, and
    // the comparison below would fail.
    for (std::string line; std::getline(out, line);) ++lines[line];
    const std::map<std::string, int> expected{
        {"Another thread's line", 4000},
        {"Failed to parse config: Invalid calibration length reply", 4000},
        {"Turning on IMU Stream", 4000},
    };
    EXPECT_EQ(lines, expected);
}

TEST(XrealAir, SamplesCarryTheCalibration) {
    AirRig rig;
    ::testing::internal::CaptureStdout();
    auto glasses = rig.open();
    (void)::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(glasses);
    // The stream adds 1000 before it builds the report, so the sample carries exactly 1'500'999
    // ns.
    rig.stamp = 1'500'999 - 1000;
    const auto event = glasses->read_event();
    ASSERT_TRUE(event);
    const auto* sample = std::get_if<ImuSample>(&*event);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->timestamp, 1500U);
    // The raw axes are 0, so only the biases remain, with the second and third axis swapped:
    // [1,2,3] from the config arrives as 1, 3, 2.
    EXPECT_EQ(sample->accelerometer, (std::array<float, 3>{1, 3, 2}));
    EXPECT_EQ(sample->gyroscope, (std::array<float, 3>{0.5F, 0.125F, 0.25F}));
}

TEST(XrealAir, KeysArrivingDuringACommandComeNext) {
    AirRig rig;
    // These come in during the serial read inside open(), so they are already queued when the test
    // makes its own first call.
    rig.before_reply[0x0015] = {mcu_report(0x6C05, {1}), mcu_report(0x1234, {9})};
    ::testing::internal::CaptureStdout();
    auto glasses = rig.open();
    (void)::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(glasses);
    // Joins the end of the queue, which then holds key 1, the unrelated packet and key 0.
    rig.before_reply[0x0015] = {mcu_report(0x6C05, {0})};
    const auto serial = glasses->serial();
    ASSERT_TRUE(serial);
    EXPECT_EQ(*serial, "SN1");

    std::vector<GlassesEvent> events;
    for (int i = 0; i < 4; ++i) {
        auto event = glasses->read_event();
        ASSERT_TRUE(event);
        events.push_back(*event);
    }
    EXPECT_EQ(events[0], GlassesEvent{GlassesButton{0}});
    EXPECT_TRUE(std::holds_alternative<ImuSample>(events[1]));  // the unrelated packet is dropped
    // Key 0 from the second command: the byte wraps to 255.
    EXPECT_EQ(events[2], GlassesEvent{GlassesButton{255}});
    EXPECT_TRUE(std::holds_alternative<ImuSample>(events[3]));

    // A key that comes in on its own is read without waiting.
    rig.mcu->reads.push_back(mcu_report(0x6C05, {3}));
    const auto key = glasses->read_event();
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, GlassesEvent{GlassesButton{2}});
    // The last MCU read had a zero time-out, so looking for a key does not hold up the motion
    // samples.
    EXPECT_EQ(rig.mcu->read_timeouts.back(), 0);
}

TEST(XrealAir, DisplayModes) {
    AirRig rig;
    ::testing::internal::CaptureStdout();
    auto glasses = rig.open();
    (void)::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(glasses);
    struct Case {
        GlassesDisplayMode set;
        std::uint8_t code;
        // Differs from `set` for Mode4 alone: its code 0x09 reads back as Mode3.
        GlassesDisplayMode read;
    };
    using M = GlassesDisplayMode;
    for (const Case& c :
         {Case{M::Mode0, 0x01, M::Mode0}, Case{M::Mode1, 0x03, M::Mode1}, Case{M::Mode2, 0x08, M::Mode2},
          Case{M::Mode3, 0x0B, M::Mode3}, Case{M::Mode4, 0x09, M::Mode3}}) {
        ASSERT_TRUE(glasses->set_display_mode(c.set));
        // Byte 22 is the first payload byte of the report.
        EXPECT_EQ(rig.mcu->writes.back()[22], c.code);
        const auto mode = glasses->get_display_mode();
        ASSERT_TRUE(mode);
        EXPECT_EQ(*mode, c.read);
    }
    // The driver never sends these codes itself, but it has to understand them when the glasses
    // report them.
    for (const auto& [code, expected] :
         std::vector<std::pair<std::uint8_t, M>>{{0x05, M::Mode0}, {0x04, M::Mode3}, {0x0A, M::Mode3}}) {
        rig.display_code = code;
        EXPECT_EQ(*glasses->get_display_mode(), expected);
    }
    rig.display_code = 0x02;
    EXPECT_EQ(display_text(glasses->get_display_mode().error()), "Unknown display mode");
}

TEST(XrealAir, FailingReplies) {
    AirRig rig;
    ::testing::internal::CaptureStdout();
    auto glasses = rig.open();
    (void)::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(glasses);
    struct Case {
        const char* what;
        std::uint16_t command;
        std::vector<Bytes> replies;
        std::string text;
    };
    // Right in everything but the first byte, so that byte alone makes it malformed.
    Bytes wrong_start = mcu_report(0x0015, {0, 'a'});
    wrong_start[0] = 0xFE;
    // The 64 unrelated reports match the driver's limit of reads per command, so it gives up
    // without a further read that would time out.
    const std::vector<Case> cases{
        {"no reply", 0x0015, {}, "Packet timeout"},
        {"malformed", 0x0015, {wrong_start}, "Malformed packet received"},
        {"empty serial", 0x0015, {mcu_report(0x0015, {})}, "Empty serial number reply"},
        {"serial not utf-8", 0x0015, {mcu_report(0x0015, {0, 0xFF})}, "Serial number was not utf-8"},
        {"too many unrelated", 0x0015, std::vector<Bytes>(64, mcu_report(0x0001, {})),
         "Received too many unrelated packets"},
        {"short display reply", 0x0007, {mcu_report(0x0007, {0})}, "Unknown display mode"},
        {"display setting refused", 0x0008, {mcu_report(0x0008, {1})}, "Display mode setting unsuccessful"},
    };
    for (const auto& c : cases) {
        rig.mcu->respond = [&c](const Bytes&) { return c.replies; };
        // No unread report may answer for the next case. Packets that a command has queued in the
        // driver do no harm, because run_command never reads its replies from there.
        rig.mcu->reads.clear();
        std::string text;
        // error() is taken directly, which relies on each case failing.
        if (c.command == 0x0015) text = display_text(glasses->serial().error());
        if (c.command == 0x0007) text = display_text(glasses->get_display_mode().error());
        if (c.command == 0x0008)
            text = display_text(glasses->set_display_mode(GlassesDisplayMode::Mode1).error());
        EXPECT_EQ(text, c.text) << c.what;
    }
    // One byte too many: 22 + 43 = 65 exceeds the 64 bytes of a report. The command fails before
    // anything is written, so no reply is needed.
    const std::vector<std::uint8_t> long_payload(43, 0);
    EXPECT_EQ(display_text(glasses->run_command(0x0001, long_payload).error()),
              "Packet serialization failed");
}

TEST(XrealAir, MotionTimeoutAndSerialFailureAtOpen) {
    AirRig rig;
    // Without the serial entry the MCU stays silent and the read inside open() times out.
    rig.mcu_replies.clear();
    ::testing::internal::CaptureStdout();
    auto glasses = rig.open();
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(glasses);
    // The order shows that the IMU is fully set up before the serial is asked for.
    EXPECT_EQ(out, "Turning on IMU Stream\nFailed to read Serial Packet timeout\n");
    // An empty stream function makes the fake return zero bytes, which the driver reports as a
    // time-out.
    rig.imu->stream = nullptr;
    const auto event = glasses->read_event();
    ASSERT_FALSE(event);
    EXPECT_EQ(event.error().kind, ErrorKind::PacketTimeout);
    // Only the IMU fails: the MCU poll before it still succeeds with nothing to read, so the error
    // comes from the motion read and differs from a time-out.
    rig.imu->fail_reads = true;
    EXPECT_EQ(glasses->read_event().error().kind, ErrorKind::HidApiError);
}

}  // namespace
}  // namespace optrik::testing
