// Opener: hands web addresses to the desktop's default handler and opens the display settings,
// without a shell and without waiting for the program started.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace quor::platform {

/// Why nothing was opened.
struct OpenError {
    std::string message;
};

/// True for an absolute http or https address with a host and no blanks or control characters.
[[nodiscard]] bool is_openable_web_address(std::string_view address) noexcept;

/// Opens things with the desktop's programs. Safe to call from any thread.
class Opener {
  public:
    virtual ~Opener() = default;

    /// Opens an http or https address with the default handler; anything else is refused.
    virtual Result<void, OpenError> open_web_address(std::string_view address) = 0;
    /// Starts the first installed display-settings tool; fails when none is installed.
    virtual Result<void, OpenError> open_display_settings() = 0;
};

/// Records what would have been opened, for tests. Refuses like the real one.
class FakeOpener final : public Opener {
  public:
    std::vector<std::string> opened;
    int display_settings_opened = 0;
    /// When true, every open fails (after the address check).
    bool fail = false;

    Result<void, OpenError> open_web_address(std::string_view address) override;
    Result<void, OpenError> open_display_settings() override;
};

}  // namespace quor::platform
