/*
 * Checks the JSON writer and readers for records, enums and messages against exact text. The
 * sample window and its JSON text are two forms of one value: the writing tests compare them, and
 * many reading tests edit a piece of the text and look at the value or the reason that comes back.
 * Writing comes first, then round trips, then accepted forms, refusals and error positions. The
 * tests share no changing state, so their order does not matter. Reasons are mostly compared word
 * for word, so rewording one in the reader means editing the expectations here.
 */
#include "common_brel/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "sample.hpp"

namespace common_brel {
namespace {

using test::odd_desktop;
using test::primary_desktop;
using test::primary_desktop_json;

// The reason a reader gives for `text`, or "accepted".
template <class T>
std::string reason_of(std::string_view text) {
    auto r = from_json<T>(text);
    // Both outcomes become one string, so a table row can expect "accepted" as easily as a
    // refusal. Line and column are dropped here and have their own test.
    return r ? "accepted" : r.error().reason;
}

// Fills all three fields and puts two windows in the list, so a round trip covers a present
// optional and the separator between list elements.
CliArgs full_cli_args() {
    CliArgs a;
    a.monitor = primary_desktop();
    a.ar_device = "13080";
    a.initial_rendering_monitors = {odd_desktop(), primary_desktop()};
    return a;
}

TEST(JsonWrite, RecordsAreCompactWithKeysInFieldOrder) {
    EXPECT_EQ(to_json(primary_desktop()), primary_desktop_json);
    // An absent optional is written as null and an empty list as [], so the keys stay in the text
    // even for a default value.
    EXPECT_EQ(to_json(CliArgs{}), R"({"monitor":null,"ar_device":null,"initial_rendering_monitors":[]})");
    // This also pins the defaults: a changed default in RenderingWindowProperties fails here.
    EXPECT_EQ(to_json(RenderingWindowProperties{}),
              R"({"enabled":true,"is_virtual":false,"capture_resolution":"R1080p","capture_fps":"F60"})");
}

TEST(JsonWrite, MessagesAreBareNamesOrOneKeyObjects) {
    EXPECT_EQ(to_json(ServerMessage{ServerMessage::Ping{}}), R"("Ping")");
    EXPECT_EQ(to_json(ServerMessage{ServerMessage::MoveMouseToTavrik{}}), R"("MoveMouseToTavrik")");
    EXPECT_EQ(to_json(ServerMessage{ServerMessage::Activate{primary_desktop()}}),
              std::string(R"({"Activate":)") + primary_desktop_json + "}");
    EXPECT_EQ(to_json(ServerMessage{ServerMessage::Deactivate{primary_desktop()}}),
              std::string(R"({"Deactivate":)") + primary_desktop_json + "}");
    EXPECT_EQ(to_json(ClientMessage::Pong), R"("Pong")");
    // Enums are written by variant name, R4320p, not by the display text "4320p" that
    // resolution::to_string gives.
    EXPECT_EQ(to_json(Resolution::R4320p), R"("R4320p")");
    EXPECT_EQ(to_json(Fps::F120), R"("F120")");
}

TEST(JsonWrite, TextEscapes) {
    RenderingWindow w;
    w.name =
        "\"\\\b\t\n\f\r\x01\x1f"
        "\x7f/é";
    const auto json = to_json(w);
    EXPECT_NE(json.find(R"("name":"\"\\\b\t\n\f\r\u0001\u001f)"
                        "\x7f/é\""),
              std::string::npos)
        << json;
    // The explicit length of 3 keeps the bytes from the NUL on. Built from the bare literal, the
    // string would end after "a" and the escape would go untested.
    std::string with_nul("a\0b", 3);
    w.name = with_nul;
    EXPECT_NE(to_json(w).find(R"("name":"a\u0000b")"), std::string::npos);
}

// The value is a double even for the float rows and is narrowed in the loop, so 59.94 is first
// rounded to the nearest float and must still print as 59.94, without the digits the rounding
// adds.
struct FloatCase {
    double value;
    bool as_f32;  // rotation (f32) or scale_factor (f64)
    const char* written;
};

// The point where plain digits give way to an exponent depends on the width. A double of 1e15 is
// still written out and 1e16 is not, while a float has already switched at 1e13. At the small end
// 1e-6 is "0.000001" as a float but "1e-6" as a double. Whole numbers in plain form keep ".0", and
// NaN and both infinities become null because JSON has no form for them.
TEST(JsonWrite, FloatsAreShortestOfTheirWidthWithAFraction) {
    const FloatCase cases[] = {
        {60.0, true, "60.0"},
        {0.1, true, "0.1"},  // the float nearest 0.1, not the double's digits
        {59.94, true, "59.94"},
        {-90.0, true, "-90.0"},
        {-0.0, true, "-0.0"},
        {1e-7, true, "1e-7"},
        {1234567.0, true, "1234567.0"},
        {1e13, true, "1e13"},
        {0.1, false, "0.1"},
        {2.0, false, "2.0"},
        {1e15, false, "1000000000000000.0"},
        {1e16, false, "1e16"},
        {1.5e300, false, "1.5e300"},
        {0.0001, false, "0.0001"},
        {0.00001, false, "0.00001"},
        {0.000001, false, "1e-6"},
        {1e-6, true, "0.000001"},
        {std::numeric_limits<double>::quiet_NaN(), true, "null"},
        {std::numeric_limits<double>::infinity(), true, "null"},
        {-std::numeric_limits<double>::infinity(), false, "null"},
        {std::numeric_limits<double>::quiet_NaN(), false, "null"},
    };
    for (const auto& c : cases) {
        RenderingWindow w;
        std::string key;
        if (c.as_f32) {
            w.rotation = static_cast<float>(c.value);
            key = R"("rotation":)";
        } else {
            w.scale_factor = c.value;
            key = R"("scale_factor":)";
        }
        const auto json = to_json(w);
        // The comma marks the end of the number. Without it, an expected "0.1" would also match a
        // written 0.10000000149. This relies on another field following both rotation and
        // scale_factor.
        EXPECT_NE(json.find(key + c.written + ","), std::string::npos) << c.written << " in " << json;
    }
}

TEST(JsonRoundTrip, EveryTypeReadsBackEqual) {
    for (const auto& w : {primary_desktop(), odd_desktop(), RenderingWindow{}}) {
        EXPECT_EQ(read_rendering_window(to_json(w)).value(), w) << to_json(w);
        EXPECT_EQ(read_rendering_window_properties(to_json(w.properties)).value(), w.properties);
    }
    for (const auto& a : {CliArgs{}, full_cli_args()}) EXPECT_EQ(read_cli_args(to_json(a)).value(), a);
    // This list and the client messages below are written by hand, so a new alternative must be
    // added to them. Resolutions and frame rates come from iter() instead.
    const ServerMessage messages[] = {ServerMessage::Ping{},
                                      ServerMessage::Pong{},
                                      ServerMessage::Exit{},
                                      ServerMessage::Activate{odd_desktop()},
                                      ServerMessage::Deactivate{primary_desktop()},
                                      ServerMessage::MoveMouseToTavrik{}};
    for (const auto& m : messages) EXPECT_EQ(read_server_message(to_json(m)).value(), m) << to_json(m);
    for (auto m :
         {ClientMessage::Ping, ClientMessage::Pong, ClientMessage::Connected, ClientMessage::Disconnected}) {
        EXPECT_EQ(read_client_message(to_json(m)).value(), m);
    }
    // The bare enum values are read as whole documents here; inside a window they are covered by
    // the properties above.
    for (auto r : resolution::iter()) EXPECT_EQ(read_resolution(to_json(r)).value(), r);
    for (auto f : fps::iter()) EXPECT_EQ(read_fps(to_json(f)).value(), f);
}

TEST(JsonRoundTrip, ExtremeFloatsOfEachWidth) {
    // The largest, smallest normal and smallest subnormal float mark the ends of the range.
    // 16777217 is 2^24 + 1, which a float cannot hold, so the literal is already rounded to
    // 16777216 before it is written.
    const float floats[] = {std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::min(),
                            std::numeric_limits<float>::denorm_min(),
                            16777217.0F,
                            3.4e-38F,
                            123456.78F};
    // 0.30000000000000004 needs all 17 significant digits: cut to 16 it would read back as 0.3, a
    // different double.
    const double doubles[] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                              0.30000000000000004, 1e21, 123456789012345678.0};
    for (float f : floats) {
        RenderingWindow w;
        w.rotation = f;
        // The negated value sends the same digits through a second float field, with a sign.
        w.frequency = -f;
        EXPECT_EQ(read_rendering_window(to_json(w)).value(), w) << to_json(w);
    }
    for (double d : doubles) {
        RenderingWindow w;
        w.scale_factor = d;
        EXPECT_EQ(read_rendering_window(to_json(w)).value(), w) << to_json(w);
    }
}

TEST(JsonRead, NanIsWrittenAsNullAndRefusedOnReading) {
    RenderingWindow w = primary_desktop();
    w.rotation = std::numeric_limits<float>::quiet_NaN();
    const auto json = to_json(w);
    ASSERT_NE(json.find(R"("rotation":null)"), std::string::npos);
    // Writing such a window reports nothing; the loss shows up when the text is read, because a
    // float field does not take null as an optional field does.
    auto back = read_rendering_window(json);
    ASSERT_FALSE(back);
    EXPECT_EQ(back.error().reason, "invalid type: null, expected f32");
}

TEST(JsonRead, AcceptedForms) {
    // Both optional keys are left out and read as absent. The list has no such default: the
    // refusal table expects "{}" to fail over its missing key.
    auto cli = read_cli_args(R"({"initial_rendering_monitors":[]})");
    ASSERT_TRUE(cli);
    EXPECT_EQ(*cli, CliArgs{});

    // An explicit null means the same as a missing key, and the keys need not follow field order.
    cli = read_cli_args(R"({"monitor":null,"initial_rendering_monitors":[],"ar_device":"1"})");
    ASSERT_TRUE(cli);
    EXPECT_FALSE(cli->monitor);
    EXPECT_EQ(cli->ar_device, "1");

    // Keys in any order, one unknown key (with a nested value) skipped, blanks between tokens.
    const std::string shuffled =
        " {\n\t\"properties\" : "
        "{\"capture_fps\":\"F60\",\"capture_resolution\":\"R1080p\",\"is_virtual\":false,"
        "\"enabled\":true},\r\n\"extra\":{\"a\":[1,2,{\"id\":\"x\"}]}, \"is_primary\":true,\"frequency\":60,"
        "\"scale_factor\":1,\"rotation\":0,\"height\":1080,\"width\":1920,\"y\":0,\"x\":0,"
        "\"friendly_name\":\"Built-in\",\"monitor_handle_name\":\"DUMMY0\",\"name\":\"Display 1\",\"id\":1} "
        "\n";
    // The "id" nested in the unknown key must be skipped along with it; taken as a field, it would
    // clash with the window's own id. The float fields are given as integers here and still equal
    // the sample.
    auto w = read_rendering_window(shuffled);
    ASSERT_TRUE(w) << w.error().message();
    EXPECT_EQ(*w, primary_desktop());

    // Positional form.
    auto positional = read_rendering_window(
        R"([1,"Display 1","DUMMY0","Built-in",0,0,1920,1080,0.0,1.0,60.0,true,[true,false,"R1080p","F60"]])");
    // An array supplies the fields in declaration order, and the nested properties may be an array
    // too: 13 places for the window, the last holding 4.
    ASSERT_TRUE(positional) << positional.error().message();
    EXPECT_EQ(*positional, primary_desktop());
    // Here an absent optional must still fill its place with null, since the length has to match:
    // [null,null] is refused as length 2.
    auto positional_cli = read_cli_args(R"([null,"7",[]])");
    ASSERT_TRUE(positional_cli);
    EXPECT_EQ(positional_cli->ar_device, "7");

    // Unit variants as bare names and as one-key objects with null; escaped keys name the field.
    EXPECT_EQ(read_server_message(R"("Ping")").value(), ServerMessage{ServerMessage::Ping{}});
    EXPECT_EQ(read_server_message(R"({"Ping":null})").value(), ServerMessage{ServerMessage::Ping{}});
    EXPECT_EQ(read_client_message(R"({"Pong":null})").value(), ClientMessage::Pong);
    EXPECT_EQ(read_fps(R"("F\u0036\u0030")").value(), Fps::F60);
}

TEST(JsonRead, FloatFieldTakesAnIntegerButIntegerFieldRefusesAFloat) {
    std::string json = primary_desktop_json;
    // 16 is the length of the searched text, as 12 is for the width below. A count that no longer
    // fits would leave stray digits behind or eat into the next field.
    json.replace(json.find("\"frequency\":60.0"), 16, "\"frequency\":60");
    EXPECT_EQ(read_rendering_window(json).value().frequency, 60.0F);

    json = primary_desktop_json;
    json.replace(json.find("\"width\":1920"), 12, "\"width\":60.0");
    // The token's form decides, not its value: 60.0 is whole but still refused for an integer
    // field.
    EXPECT_EQ(reason_of<RenderingWindow>(json), "invalid type: floating point `60.0`, expected u32");

    json = primary_desktop_json;
    // Minus zero has the value 0 and fits an unsigned field, while the refusal table expects -1 to
    // be out of range.
    json.replace(json.find("\"width\":1920"), 12, "\"width\":-0");
    EXPECT_EQ(read_rendering_window(json).value().width, 0U);
}

// Holding the reader as a std::function lets rows for different target types share one table,
// since all the reason_of instances have the same signature.
struct ErrorCase {
    std::string text;
    std::function<std::string(std::string_view)> reader;
    std::string reason;
};

// Changes the first match only, on a copy, so calls can be nested to make two edits. If `from` is
// not found, replace throws std::out_of_range, so a row whose pattern no longer fits the sample
// fails instead of testing unedited text.
std::string with(std::string json, const std::string& from, const std::string& to) {
    json.replace(json.find(from), from.size(), to);
    return json;
}

// A value of the wrong kind gives "invalid type" and a number of the right kind outside the range
// gives "invalid value". So 4294967296, one past the largest u32, is an invalid value, while 1e3
// is an invalid type and is quoted back as 1000.0.
TEST(JsonRead, RefusedWithTheirReasons) {
    const std::string w = primary_desktop_json;
    const auto cli = reason_of<CliArgs>;
    const auto win = reason_of<RenderingWindow>;
    const auto props = reason_of<RenderingWindowProperties>;
    const auto server = reason_of<ServerMessage>;
    const auto client = reason_of<ClientMessage>;
    // Some rows fix which of two faults is reported. With both id and properties removed, the
    // earlier field, id, is named. An array is normally the wrong type for a message, but 200
    // nested ones hit the recursion limit instead. A leading byte order mark is not skipped, so
    // the reader finds no value.
    const ErrorCase cases[] = {
        {"{}", cli, "missing field `initial_rendering_monitors`"},
        {"null", cli, "invalid type: null, expected struct CliArgs"},
        {R"({"initial_rendering_monitors":{}})", cli, "invalid type: map, expected a sequence"},
        {R"({"monitor":5,"initial_rendering_monitors":[]})", cli,
         "invalid type: integer `5`, expected struct RenderingWindow"},
        {R"({"ar_device":7,"initial_rendering_monitors":[]})", cli,
         "invalid type: integer `7`, expected a string"},
        {R"([null,null])", cli, "invalid length 2, expected struct CliArgs with 3 elements"},
        {R"([null,null,[],1])", cli, "trailing characters"},
        {with(w, R"("id":1,)", R"("id":1,"id":2,)"), win, "duplicate field `id`"},
        {with(
             with(w, R"("id":1,)", ""),
             R"(,"properties":{"enabled":true,"is_virtual":false,"capture_resolution":"R1080p","capture_fps":"F60"})",
             ""),
         win, "missing field `id`"},
        {R"([1,"Display 1","DUMMY0","Built-in",0,0,1920,1080,0.0,1.0,60.0,true])", win,
         "invalid length 12, expected struct RenderingWindow with 13 elements"},
        {"[]", props, "invalid length 0, expected struct RenderingWindowProperties with 4 elements"},
        {R"("abc")", win, "invalid type: string \"abc\", expected struct RenderingWindow"},
        {with(w, "\"width\":1920", "\"width\":4294967296"), win,
         "invalid value: integer `4294967296`, expected u32"},
        {with(w, "\"width\":1920", "\"width\":-1"), win, "invalid value: integer `-1`, expected u32"},
        {with(w, "\"width\":1920", "\"width\":1e3"), win,
         "invalid type: floating point `1000.0`, expected u32"},
        {with(w, "\"x\":0", "\"x\":2147483648"), win, "invalid value: integer `2147483648`, expected i32"},
        {with(w, "\"x\":0", "\"x\":-2147483649"), win, "invalid value: integer `-2147483649`, expected i32"},
        {with(w, "\"is_primary\":true", "\"is_primary\":1"), win,
         "invalid type: integer `1`, expected a boolean"},
        {with(w, "\"scale_factor\":1.0", "\"scale_factor\":\"1\""), win,
         "invalid type: string \"1\", expected f64"},
        {with(w, "\"capture_fps\":\"F60\"", "\"capture_fps\":\"f60\""), win,
         "unknown variant `f60`, expected one of `F30`, `F60`, `F75`, `F90`, `F120`"},
        {with(w, "\"capture_resolution\":\"R1080p\"", "\"capture_resolution\":1080"), win,
         "invalid type: integer `1080`, expected variant identifier"},
        {R"("ping")", server,
         "unknown variant `ping`, expected one of `Ping`, `Pong`, `Exit`, `Activate`, `Deactivate`, "
         "`MoveMouseToTavrik`"},
        {R"("Activate")", server, "invalid type: unit variant, expected newtype variant"},
        {R"({"Activate":null})", server, "invalid type: null, expected struct RenderingWindow"},
        {R"({"Exit":1})", server, "invalid type: integer `1`, expected unit"},
        {R"({"Ping":null,"Pong":null})", server, "invalid length 2, expected map with a single key"},
        {R"({})", server, "invalid length 0, expected map with a single key"},
        {R"(["Ping"])", server, "invalid type: sequence, expected variant identifier"},
        {R"("Ping""Pong")", server, "trailing characters"},
        {std::string(R"({"Activate":)") + w + "}" + R"({"Activate":)" + w + "}", server,
         "trailing characters"},
        {R"("Ping" x)", server, "trailing characters"},
        {R"("Connected" )", client, "accepted"},
        {R"("Exit")", client,
         "unknown variant `Exit`, expected one of `Ping`, `Pong`, `Connected`, `Disconnected`"},
        {std::string(200, '[') + std::string(200, ']'), server, "recursion limit exceeded"},
        {"\xEF\xBB\xBF\"Ping\"", server, "expected value"},
    };
    // The input is added to a failure's output because the loop gives the rows no names of their
    // own.
    for (const auto& c : cases) EXPECT_EQ(c.reader(c.text), c.reason) << c.text;
}

TEST(JsonRead, SyntaxErrorsAreRefused) {
    // These inputs only have to be refused with some reason; the wording is left open. Among them
    // are a trailing comma, a raw control character, a byte that is not UTF-8 and a number too
    // large for a double.
    for (const char* text : {"", " ", "\"Ping", "{\"Ping\":null", "{\"Ping\" null}", "Ping", "{\"a\":1,}",
                             "\"a\x01\"", "\"\xff\"", "1e400", "[1,2"}) {
        auto r = read_server_message(text);
        ASSERT_FALSE(r) << text;
        EXPECT_FALSE(r.error().reason.empty());
        // The reason must not carry a parser exception's tagged text through to the caller.
        EXPECT_EQ(r.error().reason.find("[json.exception"), std::string::npos) << r.error().reason;
    }
}

// Lines and columns count from 1. A missing field is reported at the closing brace, since that is
// where its absence is known: column 2 for "{}".
TEST(JsonRead, ErrorsCarryLineAndColumn) {
    auto e = read_cli_args("{}").error();
    EXPECT_EQ(e, (JsonError{"missing field `initial_rendering_monitors`", 1, 2}));
    EXPECT_EQ(e.message(), "missing field `initial_rendering_monitors` at line 1 column 2");
    // The empty object is reported at its own brace, before the stray x in column 3 is considered.
    EXPECT_EQ(read_server_message("{}x").error().column, 2U);
    EXPECT_EQ(read_server_message("\"Ping\"x").error(), (JsonError{"trailing characters", 1, 7}));
    EXPECT_EQ(read_server_message("\n\n  \"Pong\"\n  \"Ping\"").error(),
              (JsonError{"trailing characters", 4, 3}));
    // On the second line the quoted key takes 11 columns and the colon the twelfth, so the bad
    // value is at 13.
    EXPECT_EQ(read_cli_args("{\n\"ar_device\":1,\n\"initial_rendering_monitors\":[]}").error(),
              (JsonError{"invalid type: integer `1`, expected a string", 2, 13}));
    // A duplicate is reported at the closing quote of the repeated key, column 11, before its
    // value is read.
    EXPECT_EQ(read_cli_args("{\"ar_device\":null,\n\"ar_device\":null}").error(),
              (JsonError{"duplicate field `ar_device`", 2, 11}));
    EXPECT_EQ(read_server_message("\n{\"Ping\" null}").error().line, 2U);
    EXPECT_EQ(to_debug_string(e),
              "Error(\"missing field `initial_rendering_monitors`\", line: 1, column: 2)");
}

// 1e39 fits a double but lies beyond the largest float, about 3.4e38, so the reader accepts it and
// the field holds infinity.
TEST(JsonRead, FloatBeyondFloatRangeBecomesInfinityAndCannotBeWrittenBack) {
    auto w = read_rendering_window(with(primary_desktop_json, "\"rotation\":0.0", "\"rotation\":1e39"));
    ASSERT_TRUE(w);
    EXPECT_TRUE(std::isinf(w->rotation));
    // Infinity is written as null, and null is refused for a float, so a window that was read
    // successfully may not survive being written and read again.
    EXPECT_FALSE(read_rendering_window(to_json(*w)));
}

}  // namespace
}  // namespace common_brel
