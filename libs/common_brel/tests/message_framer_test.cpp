#include "common_brel/message_framer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common_brel/json.hpp"
#include "sample.hpp"

namespace common_brel {
namespace {

using Texts = std::vector<std::string>;

// What one read of the socket brings at most.
constexpr std::size_t read_size = 1024;

bool is_server_message(std::string_view text) {
    return read_server_message(text).has_value();
}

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
    for (std::size_t chunk : {1U, 2U, 3U, 5U, 7U, 11U, 1024U}) {
        for (MessageFramer framer : {MessageFramer(), MessageFramer(is_server_message)}) {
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

std::string activate_of_size(std::size_t size) {
    RenderingWindow w = test::odd_desktop();
    w.name.clear();
    const std::size_t bare = to_json(ServerMessage{ServerMessage::Activate{w}}).size();
    w.name.assign(size - bare, 'n');
    return to_json(ServerMessage{ServerMessage::Activate{w}});
}

// The bound holds a value of exactly max_buffered bytes, whatever its last byte; one byte more is
// dropped, and what follows is cut as usual.
TEST(MessageFramer, AValueOfTheBoundIsTakenAndOneByteMoreIsDropped) {
    using Make = std::string (*)(std::size_t);
    const struct {
        const char* what;
        Make make;
    } kinds[] = {
        {"string", [](std::size_t n) { return "\"" + std::string(n - 2, 's') + "\""; }},
        {"array", [](std::size_t n) { return "[" + std::string(n - 2, '1') + "]"; }},
        {"Activate", activate_of_size},
    };
    const std::size_t bound = MessageFramer::max_buffered;
    for (const auto& kind : kinds) {
        for (const std::size_t size : {bound, bound + 1}) {
            const std::string value = kind.make(size);
            ASSERT_EQ(value.size(), size);
            MessageFramer framer(is_server_message);
            Texts got;
            for (std::size_t i = 0; i < value.size(); i += read_size) {
                for (auto& t : framer.push(std::string_view(value).substr(i, read_size))) got.push_back(t);
            }
            const bool dropped = framer.overflowed();
            for (auto& t : framer.push("\"Ping\"")) got.push_back(t);
            // Sizes, not texts: a failure should not print 64 KiB.
            std::vector<std::size_t> sizes;
            for (const auto& t : got) sizes.push_back(t.size());
            ASSERT_FALSE(got.empty()) << kind.what;
            EXPECT_EQ(got.back(), "\"Ping\"") << kind.what;
            if (size == bound) {
                EXPECT_EQ(sizes, (std::vector<std::size_t>{size, 6})) << kind.what;
                EXPECT_TRUE(got.front() == value) << kind.what;
                EXPECT_FALSE(dropped) << kind.what;
            } else {
                EXPECT_EQ(sizes, std::vector<std::size_t>{6}) << kind.what << " of " << size << " bytes";
                EXPECT_TRUE(dropped) << kind.what;
            }
        }
    }
    EXPECT_TRUE(read_server_message(activate_of_size(bound)).has_value());
}

TEST(MessageFramer, ClearDropsAPartialValue) {
    MessageFramer framer;
    EXPECT_EQ(framer.push("{\"Activate\":{\"id\":"), Texts{});
    EXPECT_GT(framer.buffered(), 0U);
    framer.clear();
    EXPECT_FALSE(framer.overflowed());
    EXPECT_EQ(framer.push("\"Ping\""), Texts{"\"Ping\""});
}

struct Recovery {
    const char* what;
    std::vector<std::string> reads;  // one per write of the peer
    Texts expected;                  // what all the reads give, in order
};

// One bad write costs at most itself and, within its own read, the value it runs into; the next
// write is read in step.
TEST(MessageFramer, RecoversAtTheNextWriteAfterInvalidInput) {
    const std::string activate = to_json(ServerMessage{ServerMessage::Activate{test::odd_desktop()}});
    const std::vector<Recovery> cases = {
        {"lone quote between values",
         {"\"Ping\"", "\"", "\"Exit\"", "\"Ping\""},
         {"\"Ping\"", "\"", "\"Exit\"", "\"Ping\""}},
        {"lone quote at the end of a read",
         {"\"Ping\"\"", "\"Exit\"", activate},
         {"\"Ping\"", "\"", "\"Exit\"", activate}},
        {"lone quote before an object", {"\"", activate}, {"\"", activate}},
        {"unclosed brackets", {"[[[", "\"Exit\"", "\"Ping\""}, {"[[[", "\"Exit\"", "\"Ping\""}},
        {"unclosed brackets, then two in one read",
         {"[[[", "\"Exit\"\"Ping\""},
         {"[[[", "\"Exit\"", "\"Ping\""}},
        {"cut message, then a whole one",
         {activate.substr(0, 40), activate},
         {activate.substr(0, 40), activate}},
        {"unclosed brace inside a read",
         {"{\"Activate\":{\"id\":1}\"Ping\""},
         {"{\"Activate\":{\"id\":1}", "\"Ping\""}},
        {"missing comma", {"{\"a\":1 \"b\":2}\"Exit\""}, {"{\"a\":1 ", "\"b\"", ":", "2", "}", "\"Exit\""}},
        {"raw line break in a string", {"\"Pi\nng\"", "\"Exit\""}, {"\"Pi", "ng", "\"", "\"Exit\""}},
    };
    for (const Recovery& c : cases) {
        MessageFramer framer(is_server_message);
        Texts got;
        for (const std::string& read : c.reads) {
            for (auto& t : framer.push(read)) got.push_back(std::move(t));
        }
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_EQ(framer.buffered(), 0U) << c.what;
    }
}

TEST(MessageFramer, WithoutAMessageTestAnOpenValueWaitsUntilAReadCannotContinueIt) {
    MessageFramer framer;
    EXPECT_EQ(framer.push("[[["), Texts{});
    EXPECT_EQ(framer.push("\"Exit\""), Texts{});  // still a valid start of an array
    EXPECT_EQ(framer.push("\"Ping\""), (Texts{"[[[\"Exit\"", "\"Ping\""}));
}

TEST(MessageFramer, AnOversizedValueIsSkippedWholeAndWhatFollowsIsCut) {
    MessageFramer framer(is_server_message);
    EXPECT_EQ(framer.push("{\"Activate\":{\"name\":\""), Texts{});
    const std::string filler(1024, 'x');
    for (std::size_t held = 0; held <= MessageFramer::max_buffered; held += filler.size()) {
        EXPECT_EQ(framer.push(filler), Texts{});
    }
    EXPECT_TRUE(framer.overflowed());
    EXPECT_EQ(framer.buffered(), 0U);
    EXPECT_EQ(framer.push("\"}}\"Ping\""), Texts{"\"Ping\""});
    EXPECT_FALSE(framer.overflowed());
}

}  // namespace
}  // namespace common_brel
