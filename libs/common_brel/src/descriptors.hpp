// One description per record and enumeration (type name, fields in declaration order, variant
// names), shared by the JSON writer, the JSON reader and the debug form.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "common_brel/data/cli_args.hpp"
#include "common_brel/data/client_message.hpp"
#include "common_brel/data/common_monitor_handler.hpp"
#include "common_brel/data/fps.hpp"
#include "common_brel/data/rendering_window.hpp"
#include "common_brel/data/resolution.hpp"
#include "common_brel/data/server_message.hpp"

namespace common_brel::detail {

// The member is held as a pointer to member, so one constant description serves every object:
// `out.*(f.member)` yields the member with its own type, and that type selects the overload that
// reads it.
template <class T, class M>
struct Field {
    std::string_view name;
    M T::*member;
};

// Both types are deduced from the member pointer, so the lists below cannot state a member type
// that differs from the record's.
template <class T, class M>
constexpr Field<T, M> field(std::string_view name, M T::*member) {
    return {name, member};
}

/// Records: `name` and `fields` (a tuple of Field). Declared for each record type.
template <class T>
struct Record;

// The strings are the keys looked up in a JSON object, and their order is the element order when
// the record is read from a JSON array. Moving an entry therefore changes which array element
// fills which member.
template <>
struct Record<RenderingWindowProperties> {
    using T = RenderingWindowProperties;
    static constexpr std::string_view name = "RenderingWindowProperties";
    // A tuple rather than an array, because fields with different member types have different
    // Field types.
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

// Record is only declared for other types, so the expression is ill-formed there and the concept
// is false instead of an error. The reader picks its overload by this.
template <class T>
concept IsRecord = requires {
    Record<T>::fields;
};

/// Enumerations without payload: the variant names in declaration order (index = enumerator value).
template <class E>
struct Enum;

template <>
struct Enum<Resolution> {
    // The reader casts the index of the matching name to the enumeration, so R1080p at index 2
    // must belong to the enumerator with value 2. The array size must equal the number of names: a
    // larger one would leave empty names at the end.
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

/// Variants with alternatives: each is a unit (name only) or a newtype (name and the one member
/// that carries its payload), in the order of the variant's alternatives.
template <class K>
struct Unit {
    using Kind = K;
    std::string_view name;
};

// The payload's type M comes with the member pointer, so code that handles an alternative can read
// or write the payload without naming its type.
template <class K, class M>
struct Newtype {
    using Kind = K;
    std::string_view name;
    M K::*member;
};

// K appears in no parameter, so callers must spell it out, as in `unit<T::Ping>`; `newtype`
// deduces it from the member pointer.
template <class K>
constexpr Unit<K> unit(std::string_view name) {
    return {name};
}

template <class K, class M>
constexpr Newtype<K, M> newtype(std::string_view name, M K::*member) {
    return {name, member};
}

// Tells the two kinds of alternative apart by the presence of `member`, which Unit lacks.
template <class A>
concept IsNewtype = requires(const A& a) {
    a.member;
};

template <class T>
struct Variant;

template <>
struct Variant<ServerMessage> {
    using T = ServerMessage;
    static constexpr auto alternatives = std::make_tuple(
        unit<T::Ping>("Ping"), unit<T::Pong>("Pong"), unit<T::Exit>("Exit"),
        newtype("Activate", &T::Activate::window), newtype("Deactivate", &T::Deactivate::window),
        unit<T::MoveMouseToTavrik>("MoveMouseToTavrik"));
};

template <class T>
concept IsVariant = requires {
    Variant<T>::alternatives;
};

/// Calls `f(std::integral_constant<I>, alternative)` for the alternative at `index`.
template <IsVariant T, class F>
void with_alternative(std::size_t index, F&& f) {
    using Alternatives = std::remove_cvref_t<decltype(Variant<T>::alternatives)>;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        // The fold turns a run-time index into a compile-time one and stops at the first match:
        // index 3 fails for 0, 1 and 2, then calls `f` with "Activate". An index past the end
        // calls nothing. `f` must compile for every alternative, as each call is instantiated.
        static_cast<void>(
            ((I == index &&
              (f(std::integral_constant<std::size_t, I>{}, std::get<I>(Variant<T>::alternatives)), true)) ||
             ...));
    }
    (std::make_index_sequence<std::tuple_size_v<Alternatives>>{});
}

/// The alternatives' names, by variant index.
template <IsVariant T>
inline constexpr auto variant_names =
    std::apply([](const auto&... a) { return std::array<std::string_view, sizeof...(a)>{a.name...}; },
               Variant<T>::alternatives);

// The descriptor follows the variant's own order.
static_assert([]<std::size_t... I>(std::index_sequence<I...>) {
    using Alternatives = std::remove_cvref_t<decltype(Variant<ServerMessage>::alternatives)>;
    // Compares the number of alternatives and then the type at each place. The name strings are
    // not checked, so a misspelt name still builds.
    return std::tuple_size_v<Alternatives> == sizeof...(I) &&
           (std::is_same_v<typename std::tuple_element_t<I, Alternatives>::Kind,
                           std::variant_alternative_t<I, ServerMessage::Value>> &&
            ...);
}(std::make_index_sequence<std::variant_size_v<ServerMessage::Value>>{}));

}  // namespace common_brel::detail
