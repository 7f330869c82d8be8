/*
 * Pins the exact texts that values are turned into, and the equality rules of the message and
 * window types. Two kinds of text are kept apart: the plain form of Fps and Resolution, which can
 * be read back, and the debug form, which names types, fields and variants. Records nest in the
 * debug form, so primary_debug is written once and reused inside the larger expected texts. Floats
 * have a debug and a display form with different rules for whole and extreme numbers.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "common_brel/data/cli_args.hpp"
#include "common_brel/data/client_message.hpp"
#include "common_brel/data/common_monitor_handler.hpp"
#include "common_brel/data/fps.hpp"
#include "common_brel/data/resolution.hpp"
#include "common_brel/data/server_message.hpp"
#include "common_brel/debug_form.hpp"
#include "sample.hpp"

namespace common_brel {
namespace {

// The debug form of test::primary_desktop(); it has to follow every change to that sample or to
// the order of the window's fields.
const std::string primary_debug =
    "RenderingWindow { id: 1, name: \"Display 1\", monitor_handle_name: \"DUMMY0\", friendly_name: "
    "\"Built-in\", "
    "x: 0, y: 0, width: 1920, height: 1080, rotation: 0.0, scale_factor: 1.0, frequency: 60.0, is_primary: "
    "true, "
    "properties: RenderingWindowProperties { enabled: true, is_virtual: false, capture_resolution: R1080p, "
    "capture_fps: F60 } }";

TEST(TextForms, FpsTextsAndNumbers) {
    // The rows stand in the order fps::iter() must give, as the loop compares them by index.
    const struct {
        Fps value;
        const char* text;
        std::uint32_t number;
    } table[] = {{Fps::F30, "30", 30},
                 {Fps::F60, "60", 60},
                 {Fps::F75, "75", 75},
                 {Fps::F90, "90", 90},
                 {Fps::F120, "120", 120}};
    // Stops the test on a wrong count, because the loop below indexes up to 4.
    ASSERT_EQ(fps::iter().size(), 5U);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(fps::iter()[i], table[i].value);
        EXPECT_EQ(fps::to_string(table[i].value), table[i].text);
        EXPECT_EQ(fps::to_int(table[i].value), table[i].number);
        EXPECT_EQ(fps::from_string(table[i].text), table[i].value);
    }
    // Only the exact text is accepted: no prefix, no longer number, no blanks, no unit and no
    // variant name.
    for (const char* text : {"12", "1200", " 60", "60 ", "60fps", "F60", ""})
        EXPECT_EQ(fps::from_string(text), std::nullopt) << text;
}

TEST(TextForms, ResolutionTexts) {
    const char* texts[] = {"480p", "720p", "1080p", "1440p", "2160p", "4320p", "Captured"};
    ASSERT_EQ(resolution::iter().size(), 7U);
    for (std::size_t i = 0; i < 7; ++i) {
        const auto r = resolution::iter()[i];
        // The enumerators count up from 0 in list order, so reordering them fails here even if the
        // texts still match.
        EXPECT_EQ(static_cast<std::size_t>(r), i);
        EXPECT_EQ(resolution::to_string(r), texts[i]);
        EXPECT_EQ(resolution::from_string(resolution::to_string(r)), r);
    }
    // "R1080p" is the variant name used in debug texts; the plain form is "1080p", and case
    // matters.
    for (const char* text : {"captured", "1080", "1080P", " 720p", "R1080p", ""}) {
        EXPECT_EQ(resolution::from_string(text), std::nullopt) << text;
    }
}

TEST(DebugForm, Records) {
    EXPECT_EQ(to_debug_string(test::primary_desktop()), primary_debug);
    CliArgs args;
    EXPECT_EQ(to_debug_string(args),
              "CliArgs { monitor: None, ar_device: None, initial_rendering_monitors: [] }");
    args.monitor = test::primary_desktop();
    args.ar_device = "13080";
    args.initial_rendering_monitors = {test::primary_desktop(), test::primary_desktop()};
    // An optional that is set is wrapped in Some(...), and list entries are joined by a comma and
    // a blank, with none after the last.
    EXPECT_EQ(to_debug_string(args), "CliArgs { monitor: Some(" + primary_debug +
                                         "), ar_device: Some(\"13080\"), " + "initial_rendering_monitors: [" +
                                         primary_debug + ", " + primary_debug + "] }");
}

TEST(DebugForm, EnumerationsByVariantName) {
    EXPECT_EQ(to_debug_string(ServerMessage{ServerMessage::Ping{}}), "Ping");
    EXPECT_EQ(to_debug_string(ServerMessage{ServerMessage::MoveMouseToTavrik{}}), "MoveMouseToTavrik");
    EXPECT_EQ(to_debug_string(ServerMessage{ServerMessage::Activate{test::primary_desktop()}}),
              "Activate(" + primary_debug + ")");
    EXPECT_EQ(to_debug_string(ServerMessage{ServerMessage::Deactivate{test::primary_desktop()}}),
              "Deactivate(" + primary_debug + ")");
    EXPECT_EQ(to_debug_string(ClientMessage::Disconnected), "Disconnected");
    EXPECT_EQ(to_debug_string(Resolution::Captured), "Captured");
    EXPECT_EQ(to_debug_string(Fps::F75), "F75");
    EXPECT_EQ(to_debug_string(MonitorDescriptor{"DUMMY1", -1920, 0, 1920, 1080, 2.0, 60000}),
              "MonitorDescriptor { name: Some(\"DUMMY1\"), x: -1920, y: 0, width: 1920, height: 1080, "
              "scale_factor: 2.0, refresh_rate_millihertz: Some(60000) }");
}

TEST(DebugForm, TextsAreQuotedWithEscapes) {
    EXPECT_EQ(debug_quoted("a\"b\\c\nd\te\rf"), R"("a\"b\\c\nd\te\rf")");
    EXPECT_EQ(debug_quoted(std::string("\0\x01\x1b\x7f", 4)), R"("\0\u{1}\u{1b}\u{7f}")");
    // Accented letters and single quotes stay as they are.
    EXPECT_EQ(debug_quoted("Écran '1'"), "\"Écran '1'\"");
}

TEST(DebugForm, FloatsInDebugAndDisplayForm) {
    // The debug form keeps ".0" on whole numbers and changes to an exponent at both ends: 0.0001
    // is still plain but 0.00001 is 1e-5, and 1e15 is plain but 1e16 isn't. The display form drops
    // ".0" and writes these same values out in full. Both keep the sign of negative zero.
    const struct {
        double value;
        const char* debug;
        const char* display;
    } table[] = {
        {6.0, "6.0", "6"},
        {540.0, "540.0", "540"},
        {960.5, "960.5", "960.5"},
        {0.1, "0.1", "0.1"},
        {-0.0, "-0.0", "-0"},
        {0.0001, "0.0001", "0.0001"},
        {0.00001, "1e-5", "0.00001"},
        {1e15, "1000000000000000.0", "1000000000000000"},
        {1e16, "1e16", "10000000000000000"},
        {1.25e20, "1.25e20", "125000000000000000000"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN"},
        {-std::numeric_limits<double>::infinity(), "-inf", "-inf"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(debug_float(row.value), row.debug);
        EXPECT_EQ(display_float(row.value), row.display);
    }
    EXPECT_EQ(debug_float(0.1F), "0.1");  // shortest digits of the float itself
    EXPECT_EQ(debug_float(3.375F), "3.375");
    // Widened to double, this float is about 59.9399986, so converting it before printing would
    // show those digits instead.
    EXPECT_EQ(display_float(59.94F), "59.94");
}

TEST(ServerMessageValue, ConstructVisitCompare) {
    ServerMessage m = ServerMessage::Activate{test::primary_desktop()};
    // The index is the position of Activate among the alternatives, counted from 0, so a new kind
    // placed before it breaks this check.
    EXPECT_EQ(m.index(), 3U);
    EXPECT_TRUE(m.is<ServerMessage::Activate>());
    ASSERT_NE(m.get_if<ServerMessage::Activate>(), nullptr);
    EXPECT_EQ(m.get_if<ServerMessage::Activate>()->window.id, 1U);
    EXPECT_EQ(m.get_if<ServerMessage::Deactivate>(), nullptr);
    // The windows are equal, so the difference comes from the kind of message alone.
    EXPECT_NE(m, ServerMessage{ServerMessage::Deactivate{test::primary_desktop()}});
    EXPECT_EQ(m, ServerMessage{ServerMessage::Activate{test::primary_desktop()}});
    // A default-constructed message is a Ping, not an empty state.
    EXPECT_EQ(ServerMessage{}, ServerMessage{ServerMessage::Ping{}});
    const auto name =
        std::visit([](const auto& kind) { return sizeof(kind) > 1 ? "payload" : "unit"; }, m.value);
    EXPECT_STREQ(name, "payload");
}

TEST(RenderingWindowValue, FloatsCompareNumerically) {
    auto a = test::primary_desktop();
    auto b = a;
    // Negative zero equals zero numerically though its bits differ, so a bytewise comparison would
    // fail here.
    b.rotation = -0.0F;
    EXPECT_EQ(a, b);
    a.rotation = std::numeric_limits<float>::quiet_NaN();
    b = a;
    // NaN is unequal to itself, so even an exact copy of such a window counts as different.
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace common_brel
