#include "common_brel/message_framer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common_brel/json.hpp"
#include "sample.hpp"

namespace common_brel {
namespace {

using Texts = std::vector<std::string>;

TEST(MessageFramer, CutsValuesWrittenBackToBack) {
    const std::string activate = to_json(ServerMessage{ServerMessage::Activate{test::odd_desktop()}});
    MessageFramer framer;
    EXPECT_EQ(framer.push("\"Ping\"" + activate + " \n\"MoveMouseToTavrik\"[1,{\"a\":[]}]"),
              (Texts{"\"Ping\"", activate, "\"MoveMouseToTavrik\"", "[1,{\"a\":[]}]"}));
    EXPECT_EQ(framer.buffered(), 0U);
    EXPECT_EQ(read_server_message(activate).value(),
              ServerMessage{ServerMessage::Activate{test::odd_desktop()}});
}

TEST(MessageFramer, ValuesSplitAcrossPushesComeOutWhole) {
    const std::string stream =
        "\"Exit\"" + to_json(ServerMessage{ServerMessage::Deactivate{test::odd_desktop()}});
    for (std::size_t chunk : {1U, 2U, 7U, 1024U}) {
        MessageFramer framer;
        Texts got;
        for (std::size_t i = 0; i < stream.size(); i += chunk) {
            for (auto& t : framer.push(std::string_view(stream).substr(i, chunk)))
                got.push_back(std::move(t));
        }
        ASSERT_EQ(got.size(), 2U) << chunk;
        EXPECT_EQ(got[0] + got[1], stream);
        EXPECT_EQ(framer.buffered(), 0U);
    }
}

TEST(MessageFramer, BracesAndQuotesInsideStringsDoNotCount) {
    MessageFramer framer;
    const std::string tricky = R"({"name":"}]{[\"\\","x":"\\"})";
    EXPECT_EQ(framer.push(tricky + R"("a\"}b")" + R"("\\")"), (Texts{tricky, R"("a\"}b")", R"("\\")"}));
}

TEST(MessageFramer, StrayBytesComeBackAsTheirOwnTexts) {
    MessageFramer framer;
    EXPECT_EQ(framer.push("} , garbage\"Ping\"]:true 12{\"Pong\":null}"),
              (Texts{"}", ",", "garbage", "\"Ping\"", "]", ":", "true", "12", "{\"Pong\":null}"}));
    // A run at the end may still grow (a number cut by the read), so it waits.
    EXPECT_EQ(framer.push("abc"), Texts{});
    EXPECT_EQ(framer.push("d \"Exit\""), (Texts{"abcd", "\"Exit\""}));
}

TEST(MessageFramer, OverflowDropsTheHeldBytesOnce) {
    MessageFramer framer;
    EXPECT_EQ(framer.push("\"Ping\"{\"a\":\""), Texts{"\"Ping\""});
    const std::string filler(1024, 'x');
    for (std::size_t held = 0; held <= MessageFramer::max_buffered; held += filler.size()) {
        EXPECT_EQ(framer.push(filler), Texts{});
    }
    EXPECT_LE(framer.buffered(), MessageFramer::max_buffered);
    EXPECT_TRUE(framer.overflowed());
    EXPECT_FALSE(framer.overflowed());
    framer.clear();
    EXPECT_EQ(framer.buffered(), 0U);
    EXPECT_EQ(framer.push("\"Pong\""), Texts{"\"Pong\""});
}

TEST(MessageFramer, ClearDropsAPartialValue) {
    MessageFramer framer;
    EXPECT_EQ(framer.push("{\"Activate\":{\"id\":"), Texts{});
    EXPECT_GT(framer.buffered(), 0U);
    framer.clear();
    EXPECT_FALSE(framer.overflowed());
    EXPECT_EQ(framer.push("\"Ping\""), Texts{"\"Ping\""});
}

}  // namespace
}  // namespace common_brel
