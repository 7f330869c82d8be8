// Virtual displays: monitors that exist only in software, created and removed at run time, seen by
// the window system, the desktop and the capture layer like real ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quor::platform {

/// What to create.
struct VirtualDisplaySpec {
    std::uint32_t width = 0;   ///< pixels
    std::uint32_t height = 0;  ///< pixels
    std::uint32_t ppi = 0;     ///< pixels per inch; gives the physical size
    /// Kept for the caller's sake: the X11 backend has no per-monitor HiDPI, the display gets
    /// `width` x `height` pixels at scale factor 1 either way.
    bool hi_dpi = false;
    std::uint32_t refresh_rate = 60;  ///< hertz
    std::string name;

    friend bool operator==(const VirtualDisplaySpec&, const VirtualDisplaySpec&) = default;
};

/// Physical size in millimetres of `pixels` at `ppi` (pixels x 25.4 / ppi; 0 when ppi is 0).
[[nodiscard]] double size_in_millimetres(std::uint32_t pixels, std::uint32_t ppi) noexcept;

/// A virtual display that an ended process of this user made and left behind (a crash, a kill),
/// removed by `x11_remove_leftover_virtual_displays`.
struct LeftoverDisplay {
    std::uint32_t id = 0;
    std::string name;
    std::int64_t owner_pid = 0;  ///< the process that made it

    friend bool operator==(const LeftoverDisplay&, const LeftoverDisplay&) = default;
};

/// Creates and removes virtual displays. Safe to call from any thread; calls are served one at a
/// time. Displays the instance created are removed when it is destroyed. The X11 backend keeps a
/// record of them on the display, so that those of a process that ended without removing them can
/// be found (`x11_remove_leftover_virtual_displays`).
class VirtualDisplays {
  public:
    virtual ~VirtualDisplays() = default;

    /// Creates a display; returns once it exists, with its identifier (the `DisplayInfo::id` it
    /// will have), or none when the system refuses it.
    [[nodiscard]] virtual std::optional<std::uint32_t> create(const VirtualDisplaySpec& spec) = 0;
    /// Removes a display this instance created. Unknown or already removed identifiers: nothing.
    virtual void remove(std::uint32_t id) = 0;
};

/// Virtual displays held in memory, for tests. Identifiers count up from `first_id`.
class FakeVirtualDisplays final : public VirtualDisplays {
  public:
    struct Entry {
        std::uint32_t id = 0;
        VirtualDisplaySpec spec;
        bool removed = false;
    };
    std::uint32_t first_id = 1000;
    /// When true, every creation is refused.
    bool refuse = false;
    /// Every display created, removed ones included (marked).
    std::vector<Entry> entries;

    std::optional<std::uint32_t> create(const VirtualDisplaySpec& spec) override;
    void remove(std::uint32_t id) override;
};

}  // namespace quor::platform
