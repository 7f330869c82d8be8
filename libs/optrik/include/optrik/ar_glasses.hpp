// The interface every glasses driver implements; one object per opened pair of glasses.
// Destroying a driver closes its devices or socket and sends nothing to the glasses.
#pragma once

#include <string>
#include <string_view>

#include "optrik/ar_error.hpp"
#include "optrik/glasses_event.hpp"
#include "platform/result.hpp"

namespace optrik {

/// An opened pair of glasses. Used by one thread at a time.
class ARGlasses {
  public:
    ARGlasses() = default;
    ARGlasses(const ARGlasses&) = delete;
    ARGlasses& operator=(const ARGlasses&) = delete;
    virtual ~ARGlasses() = default;

    /// The glasses' serial number.
    [[nodiscard]] virtual quor::Result<std::string, Error> serial() = 0;
    /// The next event; blocks until one is there or the driver's time-out ends the wait.
    [[nodiscard]] virtual quor::Result<GlassesEvent, Error> read_event() = 0;
    [[nodiscard]] virtual quor::Result<GlassesDisplayMode, Error> get_display_mode() = 0;
    [[nodiscard]] virtual quor::Result<void, Error> set_display_mode(GlassesDisplayMode mode) = 0;
    /// The product's name; never fails.
    [[nodiscard]] virtual std::string_view name() const = 0;
};

}  // namespace optrik
