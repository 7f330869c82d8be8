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

// Reduces parsing to yes or no, the form the MessageFramer constructor takes; the decoded message
// is thrown away.
bool is_server_message(std::string_view text) {
    return read_server_message(text).has_value();
}

TEST(MessageFramer, CutsValuesWrittenBackToBack) {
    const std::string activate = to_json(ServerMessage{ServerMessage::Activate{test::odd_desktop()}});
    MessageFramer framer;
    // The object follows the string with no separator, while the blank and line break before the
    // next value belong to no text. The name and the array after it come out as two texts, because
    // cutting goes by JSON values and not by message shape.
    EXPECT_EQ(framer.push("\"Ping\"" + activate + " \n\"MoveMouseToTavrik\"[1,{\"a\":[]}]"),
              (Texts{"\"Ping\"", activate, "\"MoveMouseToTavrik\"", "[1,{\"a\":[]}]"}));
    EXPECT_EQ(framer.buffered(), 0U);
    EXPECT_EQ(read_server_message(activate).value(),
              ServerMessage{ServerMessage::Activate{test::odd_desktop()}});
}

TEST(MessageFramer, ValuesSplitAcrossPushesComeOutWhole) {
    const std::string stream =
        "\"Exit\"" + to_json(ServerMessage{ServerMessage::Deactivate{test::odd_desktop()}});
    // A chunk of 1 cuts at each byte, so also between a backslash and the character it escapes in
    // the desktop's name.
    for (std::size_t chunk : {1U, 2U, 3U, 5U, 7U, 11U, 1024U}) {
        // The loop variable is a copy, so each chunk size starts with two empty framers, one
        // without and one with the message test.
        for (MessageFramer framer : {MessageFramer(), MessageFramer(is_server_message)}) {
            Texts got;
            for (std::size_t i = 0; i < stream.size(); i += chunk) {
                for (auto& t : framer.push(std::string_view(stream).substr(i, chunk)))
                    got.push_back(std::move(t));
            }
            ASSERT_EQ(got.size(), 2U) << chunk;
            // Two texts that join to the exact input prove that no byte was lost, doubled or
            // moved.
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

// A byte that cannot begin a value comes back as a text of its own and drops the rest of its read;
// reads are then dropped whole until one reads as a new write.
TEST(MessageFramer, AByteThatCannotBeginAValueBreaksItsRead) {
    for (const char* stray : {"}", "]", ",", ":", "garbage", "12", "true", "\xff"}) {
        MessageFramer framer;
        EXPECT_EQ(framer.push(std::string("\"Ping\" ") + stray + " \"Exit\"{\"Pong\":null}"),
                  (Texts{"\"Ping\"", std::string(1, stray[0])}))
            << stray;
        EXPECT_TRUE(framer.skipping()) << stray;
        EXPECT_EQ(framer.push("d \"Exit\""), Texts{}) << stray;
        EXPECT_EQ(framer.push("\"Pong\"\"Ping\""), (Texts{"\"Pong\"", "\"Ping\""})) << stray;
        EXPECT_FALSE(framer.skipping()) << stray;
    }
}

TEST(MessageFramer, OverflowDropsTheHeldBytesOnce) {
    MessageFramer framer;
    // Leaves six bytes of an open object held, ending inside a string, so the filler below can't
    // complete anything.
    EXPECT_EQ(framer.push("\"Ping\"{\"a\":\""), Texts{"\"Ping\""});
    const std::string filler(1024, 'x');
    // Pushes more than max_buffered bytes in total, so the limit is passed whatever its exact
    // value.
    for (std::size_t held = 0; held <= MessageFramer::max_buffered; held += filler.size()) {
        EXPECT_EQ(framer.push(filler), Texts{});
    }
    EXPECT_LE(framer.buffered(), MessageFramer::max_buffered);
    EXPECT_TRUE(framer.overflowed());
    // Reading the flag also resets it, so one overflow is reported once.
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

// One row of the recovery table; `what` is printed on failure to tell which row it was.
struct Recovery {
    const char* what;
    std::vector<std::string> reads;  // one per write of the peer
    Texts expected;                  // what all the reads give, in order
};

// One bad write costs at most itself and what follows it within its own read; the next write is read
// in step.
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
         {"{\"Activate\":{\"id\":1}\"Ping\"", "\"Exit\""},
         {"{\"Activate\":{\"id\":1}", "\"Exit\""}},
        {"missing comma", {"{\"a\":1 \"b\":2}\"Exit\"", "\"Ping\""}, {"{\"a\":1 ", "\"Ping\""}},
        {"raw line break in a string", {"\"Pi\nng\"", "\"Exit\""}, {"\"Pi", "\"Exit\""}},
        {"cut message, then the middle of a broken one",
         {activate.substr(0, 40), "\"Exit\",\"x\":1}}", "\"Ping\""},
         {activate.substr(0, 40), "\"Ping\""}},
        {"cut message, then a long one",
         {"{\"a\":1", activate.substr(0, 40), activate.substr(40)},
         {"{\"a\":1", activate}},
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

// An Activate whose texts are the names of messages, or hold them, with `padding` more bytes in the
// middle.
std::string activate_naming_messages(std::size_t padding, const std::string& inside = "") {
    RenderingWindow w = test::primary_desktop();
    w.name = "Exit";
    w.monitor_handle_name = inside + std::string(padding, 'm');
    w.friendly_name = "Ping";
    return to_json(ServerMessage{ServerMessage::Activate{w}});
}

// Reads of `text`: pieces of read_size, also cut at the given places.
std::vector<std::string> reads_of(const std::string& text, const std::vector<std::size_t>& cuts) {
    std::vector<std::string> reads;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        for (; cut - from > read_size; from += read_size) reads.push_back(text.substr(from, read_size));
        reads.push_back(text.substr(from, cut - from));
        from = cut;
    }
    for (; from < text.size(); from += read_size) reads.push_back(text.substr(from, read_size));
    return reads;
}

// Where a quote begins a message's name in the text.
std::vector<std::size_t> quoted_names_in(const std::string& text) {
    std::vector<std::size_t> at;
    for (std::size_t i = 1; i < text.size(); ++i) {
        for (const char* name : {"\"Exit", "\"Ping"}) {
            if (text.compare(i, 5, name) == 0) at.push_back(i);
        }
    }
    return at;
}

// Whatever one byte of a message turns into, no part of it is taken as a message of its own, and the
// next write is read in step.
TEST(MessageFramer, NoPartOfABrokenMessageIsTakenAsAMessage) {
    const std::string bytes = std::string("{}[]\":,\\ x1\n") + '\0' + "\xff";
    const std::vector<std::string> messages = {
        activate_naming_messages(0),
        activate_naming_messages(2100),  // three reads
        activate_naming_messages(0, R"("}},"Exit"]]"Ping"{"Ping":null}\"Exit\")"),
    };
    for (const std::string& message : messages) {
        // Reads that begin where a quote of a name begins, too.
        for (const auto& cuts : {std::vector<std::size_t>{}, quoted_names_in(message)}) {
            for (std::size_t at = 0; at < message.size(); ++at) {
                // Within the padding, a sample and the places next to the read boundaries.
                const bool padding = at > 0 && message[at - 1] == 'm' && message[at] == 'm';
                const std::size_t in_read = at % read_size;
                if (padding && at % 101 != 0 && in_read > 1 && in_read < read_size - 2) continue;
                for (const char b : bytes) {
                    if (message[at] == b) continue;
                    std::string broken = message;
                    broken[at] = b;
                    MessageFramer framer(is_server_message);
                    Texts got;
                    for (const std::string& read : reads_of(broken, cuts)) {
                        for (auto& t : framer.push(read)) got.push_back(std::move(t));
                    }
                    for (const auto& t : got) {
                        // Only the whole text may be a message (when the change left one).
                        ASSERT_FALSE(t.size() != broken.size() && is_server_message(t))
                            << "byte " << at << " as " << int(b) << " in " << message.substr(0, 60)
                            << " gave " << t.substr(0, 40);
                    }
                    const Texts next = framer.push("\"Pong\"");
                    ASSERT_FALSE(next.empty()) << "byte " << at << " as " << int(b);
                    ASSERT_EQ(next.back(), "\"Pong\"") << "byte " << at << " as " << int(b);
                }
            }
        }
    }
}

// The case that ended the renderer: the first field broken by one byte, a name that is "Exit".
TEST(MessageFramer, ABrokenFirstFieldDropsTheRestOfItsRead) {
    std::string message = activate_naming_messages(0);
    message[message.find(':', 12)] = ';';  // {"Activate":{"id";1,"name":"Exit",...
    MessageFramer framer(is_server_message);
    EXPECT_EQ(framer.push(message + "\"Ping\""), Texts{"{\"Activate\":{\"id\""});
    EXPECT_TRUE(framer.skipping());
    EXPECT_EQ(framer.push("\"Pong\""), Texts{"\"Pong\""});
    EXPECT_FALSE(framer.skipping());
}

TEST(MessageFramer, WithoutAMessageTestAnOpenValueWaitsUntilAReadCannotContinueIt) {
    MessageFramer framer;
    EXPECT_EQ(framer.push("[[["), Texts{});
    EXPECT_EQ(framer.push("\"Exit\""), Texts{});  // still a valid start of an array
    // Two strings in a row can't stand in an array, so the held bytes, "Exit" included, come out
    // as one text and "Ping" starts anew.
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
    // The quote ends the skipped string and the two braces close the objects opened in the first
    // push, so cutting resumes right at "Ping".
    EXPECT_EQ(framer.push("\"}}\"Ping\""), Texts{"\"Ping\""});
    EXPECT_FALSE(framer.overflowed());
}

}  // namespace
}  // namespace common_brel
