// Driver of the XREAL One family: the HID list only tells that a model is plugged in; the motion
// samples come over a TCP stream from the glasses' fixed link-local address.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "optrik/ar_glasses.hpp"
#include "optrik/hid.hpp"
#include "optrik/reports.hpp"

namespace optrik {

/// Where the glasses serve their sensor stream.
struct StreamAddress {
    std::string host = "169.254.2.1";
    std::uint16_t port = 52998;
};

/// The XREAL One and One Pro.
class XrealOne final : public ARGlasses {
  public:
    /// Connects to the glasses found in the process-wide HID list.
    [[nodiscard]] static quor::Result<std::unique_ptr<XrealOne>, Error> create();
    /// Connects to the glasses found in `hid`'s list at `address` (tests serve on 127.0.0.1).
    [[nodiscard]] static quor::Result<std::unique_ptr<XrealOne>, Error> create(
        const HidInstance& hid, const StreamAddress& address = {});
    ~XrealOne() override;

    /// The next decoded sample.
    [[nodiscard]] quor::Result<ImuSample, Error> next();

    [[nodiscard]] quor::Result<std::string, Error> serial() override;
    [[nodiscard]] quor::Result<GlassesEvent, Error> read_event() override;
    [[nodiscard]] quor::Result<GlassesDisplayMode, Error> get_display_mode() override;
    [[nodiscard]] quor::Result<void, Error> set_display_mode(GlassesDisplayMode mode) override;
    [[nodiscard]] std::string_view name() const override;

  private:
    XrealOne(int socket, std::uint8_t model) : socket_(socket), model_(model) {}
    quor::Result<void, Error> receive_more();
    reports::OneStreamParser parser_;
    int socket_ = -1;
    std::uint8_t model_ = 0;
};

}  // namespace optrik
