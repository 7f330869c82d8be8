/*
 * Tests how the app state reacts to a loaded monitor list, and how the chosen desktop is written
 * to and read from the store. The state tests feed lists through apply_loaded_monitors and check
 * the signals and the derived list. The storage tests first prove that a good record reads back,
 * then damage it one field or one cut at a time and expect it to read as absent. The last test
 * drives the byte reader directly.
 */
#include "services/app_state.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "test_support.hpp"
#include "webui/store.hpp"

namespace quor_veldra {
namespace {

// Desktops with the same id are equal in every field, so tests can build the expected value anew
// instead of keeping the first one.
RenderingWindow desktop(std::uint32_t id) {
    RenderingWindow w;
    w.id = id;
    w.name = "Display " + std::to_string(id);
    w.monitor_handle_name = "DUMMY" + std::to_string(id);
    w.friendly_name = "Unknown Display " + std::to_string(id);
    w.width = 1920;
    w.height = 1080;
    return w;
}

// The derived list is made from the same two signals that go into the state. The tests rely on
// copies of a signal sharing one value: setting the state's copy must reach the memo.
AppState make_state(std::optional<RenderingWindow> selected) {
    webui::Signal<std::optional<RenderingWindow>> chosen(std::move(selected));
    webui::Signal<std::vector<RenderingWindow>> monitors(std::vector<RenderingWindow>{});
    return AppState{AppState::make_other_monitors(chosen, monitors), monitors,
                    webui::Signal<std::optional<bool>>(std::nullopt), webui::Signal<bool>(false), chosen};
}

TEST(AppStateTest, MemoFollowsTheChoiceAndTheList) {
    auto state = make_state(std::nullopt);
    apply_loaded_monitors(state, {desktop(1), desktop(2)}, false, 0);
    // With nothing chosen, both monitors count as others.
    EXPECT_EQ(state.other_monitors.get().size(), 2u);
    state.selected_monitor.set(desktop(2));
    EXPECT_EQ(state.other_monitors.get(), (std::vector<RenderingWindow>{desktop(1)}));
    apply_loaded_monitors(state, {desktop(1), desktop(2), desktop(3)}, false, 0);
    // Desktop 2 is still chosen, so 1 and 3 remain. A memo that missed the new list would still
    // hold one entry.
    EXPECT_EQ(state.other_monitors.get().size(), 2u);
}

TEST(AppStateTest, ReloadKeepsSettingsMarksVirtualAndForgetsAGoneChoice) {
    test::LogCapture capture;
    auto state = make_state(desktop(2));
    apply_loaded_monitors(state, {desktop(1), desktop(2)}, false, 0);
    // The reloaded desktops are built with the default rate, so F30 can only be found afterwards
    // if the reload carried it over from the old list.
    state.monitors.update([](auto& list) { list[0].properties.capture_fps = common_brel::Fps::F30; });
    // The last two arguments name desktop 7 as the virtual one; it stands at index 2, and index 1
    // checks that the mark does not spread.
    apply_loaded_monitors(state, {desktop(1), desktop(2), desktop(7)}, true, 7);
    EXPECT_EQ(state.monitors.peek()[0].properties.capture_fps, common_brel::Fps::F30);
    EXPECT_TRUE(state.monitors.peek()[2].properties.is_virtual);
    EXPECT_FALSE(state.monitors.peek()[1].properties.is_virtual);
    EXPECT_TRUE(capture.contains("INFO: Selected Monitor : " + common_brel::to_debug_string(desktop(2))));

    apply_loaded_monitors(state, {desktop(1), desktop(7)}, false, 0);  // the chosen one was unplugged
    EXPECT_FALSE(state.selected_monitor.peek().has_value());
    // Once the choice is gone nothing is left out, so both remaining desktops are others.
    EXPECT_EQ(state.other_monitors.get().size(), 2u);
}

TEST(AppStateTest, ChosenDesktopIsStoredInTheFileForm) {
    test::TempDir dir;
    webui::KeyValueStore store(dir.path());
    auto w = desktop(5);
    // A negative position, a rotation and settings other than the defaults show that these fields
    // really pass through the file and are not filled in on reading.
    w.x = -1920;
    w.rotation = 90.0F;
    w.scale_factor = 2.0;
    w.properties.capture_resolution = common_brel::Resolution::Captured;
    w.properties.capture_fps = common_brel::Fps::F120;
    ASSERT_TRUE(store.put("selected_monitor", std::optional<RenderingWindow>(w)).has_value());
    // The outer optional says whether a record could be read, the inner one whether a desktop was
    // chosen.
    EXPECT_EQ(store.get<std::optional<RenderingWindow>>("selected_monitor"),
              std::optional<std::optional<RenderingWindow>>(w));

    webui::ByteWriter bytes;
    // Checks the bytes themselves, since a round trip would also pass if writer and reader changed
    // together, and files already stored would then be unreadable.
    webui::StoreCodec<std::optional<RenderingWindow>>::encode(std::optional<RenderingWindow>(desktop(1)),
                                                              bytes);
    const auto& b = bytes.bytes();
    ASSERT_GE(b.size(), 3u);
    EXPECT_EQ(b[0], 1);             // present
    EXPECT_EQ(b[1], 1);             // id
    EXPECT_EQ(b[2], 9);             // length of "Display 1"
    EXPECT_EQ(b[b.size() - 2], 2);  // R1080p
    EXPECT_EQ(b[b.size() - 1], 1);  // F60

    // A stored "none" must stay distinct from a missing record: the outer optional is filled and
    // the inner one is empty.
    ASSERT_TRUE(store.put("selected_monitor", std::optional<RenderingWindow>{}).has_value());
    EXPECT_EQ(store.get<std::optional<RenderingWindow>>("selected_monitor"),
              std::optional<std::optional<RenderingWindow>>(std::in_place, std::nullopt));
}

// The file form's fields of a present desktop, one byte string each, so that a case can replace one.
std::vector<webui::Bytes> stored_fields(const RenderingWindow& w) {
    // The order must be that of the codec, because the damage cases below address fields by index:
    // 0 is the presence byte, 2 the name, 16 the frame rate.
    std::vector<std::function<void(webui::ByteWriter&)>> writers = {
        [](auto& o) { o.u8(1); },
        [&](auto& o) { o.varint(w.id); },
        [&](auto& o) { o.string(w.name); },
        [&](auto& o) { o.string(w.monitor_handle_name); },
        [&](auto& o) { o.string(w.friendly_name); },
        [&](auto& o) { o.zigzag32(w.x); },
        [&](auto& o) { o.zigzag32(w.y); },
        [&](auto& o) { o.varint(w.width); },
        [&](auto& o) { o.varint(w.height); },
        [&](auto& o) { o.f32(w.rotation); },
        [&](auto& o) { o.f64(w.scale_factor); },
        [&](auto& o) { o.f32(w.frequency); },
        [&](auto& o) { o.boolean(w.is_primary); },
        [&](auto& o) { o.boolean(w.properties.enabled); },
        [&](auto& o) { o.boolean(w.properties.is_virtual); },
        [&](auto& o) { o.varint(static_cast<std::uint64_t>(w.properties.capture_resolution)); },
        [&](auto& o) { o.varint(static_cast<std::uint64_t>(w.properties.capture_fps)); },
    };
    std::vector<webui::Bytes> fields;
    for (auto& write : writers) {
        // A new writer for each field keeps its bytes apart, so one field can be swapped for
        // another of a different length.
        webui::ByteWriter o;
        write(o);
        fields.push_back(o.take());
    }
    return fields;
}

webui::Bytes joined(const std::vector<webui::Bytes>& fields) {
    webui::Bytes out;
    for (const auto& f : fields) out.insert(out.end(), f.begin(), f.end());
    return out;
}

std::optional<std::optional<RenderingWindow>> read_stored(const webui::Bytes& record) {
    test::TempDir dir;
    // The stream is a temporary, so it is closed and its text written out by the end of this
    // statement, before the store reads the file.
    std::ofstream(dir.path() / "selected_monitor") << webui::encode_file_text(record);
    return webui::KeyValueStore(dir.path()).get<std::optional<RenderingWindow>>("selected_monitor");
}

TEST(AppStateTest, ADamagedStoredDesktopReadsAsAbsent) {
    auto valid = stored_fields(desktop(5));
    // The undamaged record must read back first; otherwise the failures below could come from the
    // field list and prove nothing.
    ASSERT_EQ(read_stored(joined(valid)), std::optional<std::optional<RenderingWindow>>(desktop(5)));
    struct Case {
        const char* what;
        std::size_t field;
        webui::Bytes bytes;
    };
    // A varint carries seven bits a byte, low bits first. The four 0x80 bytes add nothing and 0x10
    // << 28 is 2^32, one past a 32-bit field. Ten bytes cover 64 bits, the tenth holding bit 63
    // alone, so 0x02 there is too much, as is an eleventh byte. The name length ff ff 03 is 65535,
    // far more than the record holds.
    const Case cases[] = {
        {"presence 2", 0, {2}},
        {"id past 32 bits", 1, {0x80, 0x80, 0x80, 0x80, 0x10}},
        {"id, overlong varint", 1, webui::Bytes(11, 0x80)},
        {"id, tenth byte past 64 bits", 1, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02}},
        {"name longer than the data", 2, {0xff, 0xff, 0x03, 'a'}},
        {"name length overlong varint", 2, webui::Bytes(12, 0xff)},
        {"x past 32 bits", 5, {0x80, 0x80, 0x80, 0x80, 0x10}},
        {"width past 32 bits", 7, {0x80, 0x80, 0x80, 0x80, 0x10}},
        {"is_primary 2", 12, {2}},
        {"enabled 2", 13, {2}},
        {"is_virtual 255", 14, {255}},
        {"resolution 7", 15, {7}},
        {"fps 5", 16, {5}},
        {"a byte after the record", 16, {1, 0}},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy, so exactly one field is damaged at a time.
        auto fields = valid;
        fields[c.field] = c.bytes;
        EXPECT_EQ(read_stored(joined(fields)), std::nullopt) << c.what;
    }
    auto whole = joined(valid);
    // Tries each proper prefix of at least one byte, so the data also ends inside numbers and
    // texts, not only between fields.
    for (std::size_t n = 1; n < whole.size(); ++n) {
        EXPECT_EQ(read_stored(webui::Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n))),
                  std::nullopt)
            << "cut after " << n << " bytes";
    }
}

TEST(AppStateTest, AReaderStaysFailedAfterItsFirstBadRead) {
    // Only the first byte is bad for the first read. The 1 would be a good flag and 03 'a' 'b' 'c'
    // a good string, so the empty results below come from the failed state and not from the data.
    const webui::Bytes bytes = {2, 1, 0x03, 'a', 'b', 'c', 0x80};
    webui::ByteReader r(bytes);
    EXPECT_EQ(r.boolean(), std::nullopt);  // 2 is not a flag
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.boolean(), std::nullopt);  // the next byte, 1, is not read any more
    EXPECT_EQ(r.string(), std::nullopt);
    EXPECT_EQ(r.u8(), std::nullopt);
    // A failed reader does not count as finished, so a caller that checks only for the end can't
    // take a broken record for a complete one.
    EXPECT_FALSE(r.at_end());

    // Here the length is well formed but claims more than is left; the 1 at the end would be
    // readable if the reader went on after the failure.
    const webui::Bytes short_text = {0x09, 'a', 1};
    webui::ByteReader s(short_text);
    EXPECT_EQ(s.string(), std::nullopt);  // length 9, two bytes left
    EXPECT_EQ(s.u8(), std::nullopt);      // the bytes it did not take stay unread
}

}  // namespace
}  // namespace quor_veldra
