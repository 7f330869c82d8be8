// One description per record and enumeration (type name, fields in declaration order, variant
// names), shared by the JSON writer, the JSON reader and the debug form.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>

#include "common_brel/data/cli_args.hpp"
#include "common_brel/data/client_message.hpp"
#include "common_brel/data/common_monitor_handler.hpp"
#include "common_brel/data/fps.hpp"
#include "common_brel/data/rendering_window.hpp"
#include "common_brel/data/resolution.hpp"
#include "common_brel/data/server_message.hpp"

namespace common_brel::detail {

template <class T, class M>
struct Field {
    std::string_view name;
    M T::*member;
};

template <class T, class M>
constexpr Field<T, M> field(std::string_view name, M T::*member) {
    return {name, member};
}

/// Records: `name` and `fields` (a tuple of Field). Declared for each record type.
template <class T>
struct Record;

template <>
struct Record<RenderingWindowProperties> {
    using T = RenderingWindowProperties;
    static constexpr std::string_view name = "RenderingWindowProperties";
    static constexpr auto fields = std::make_tuple(
        field("enabled", &T::enabled), field("is_virtual", &T::is_virtual),
        field("capture_resolution", &T::capture_resolution), field("capture_fps", &T::capture_fps));
};

template <>
struct Record<RenderingWindow> {
    using T = RenderingWindow;
    static constexpr std::string_view name = "RenderingWindow";
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("name", &T::name), field("monitor_handle_name", &T::monitor_handle_name),
        field("friendly_name", &T::friendly_name), field("x", &T::x), field("y", &T::y),
        field("width", &T::width), field("height", &T::height), field("rotation", &T::rotation),
        field("scale_factor", &T::scale_factor), field("frequency", &T::frequency),
        field("is_primary", &T::is_primary), field("properties", &T::properties));
};

template <>
struct Record<CliArgs> {
    using T = CliArgs;
    static constexpr std::string_view name = "CliArgs";
    static constexpr auto fields =
        std::make_tuple(field("monitor", &T::monitor), field("ar_device", &T::ar_device),
                        field("initial_rendering_monitors", &T::initial_rendering_monitors));
};

template <>
struct Record<MonitorDescriptor> {
    using T = MonitorDescriptor;
    static constexpr std::string_view name = "MonitorDescriptor";
    static constexpr auto fields = std::make_tuple(
        field("name", &T::name), field("x", &T::x), field("y", &T::y), field("width", &T::width),
        field("height", &T::height), field("scale_factor", &T::scale_factor),
        field("refresh_rate_millihertz", &T::refresh_rate_millihertz));
};

template <class T>
concept IsRecord = requires {
    Record<T>::fields;
};

/// Enumerations without payload: the variant names in declaration order (index = enumerator value).
template <class E>
struct Enum;

template <>
struct Enum<Resolution> {
    static constexpr std::array<std::string_view, 7> names = {"R480p",  "R720p",  "R1080p",  "R1440p",
                                                              "R2160p", "R4320p", "Captured"};
};
template <>
struct Enum<Fps> {
    static constexpr std::array<std::string_view, 5> names = {"F30", "F60", "F75", "F90", "F120"};
};
template <>
struct Enum<ClientMessage> {
    static constexpr std::array<std::string_view, 4> names = {"Ping", "Pong", "Connected", "Disconnected"};
};

template <class E>
concept IsEnum = requires {
    Enum<E>::names;
};

/// ServerMessage variant names, by variant index.
inline constexpr std::array<std::string_view, 6> server_message_names = {
    "Ping", "Pong", "Exit", "Activate", "Deactivate", "MoveMouseToTavrik"};

}  // namespace common_brel::detail
