// The glasses library's entry: the driver interface and the discovery that opens the first
// supported pair of glasses.
#pragma once

#include <functional>
#include <memory>

#include "optrik/ar_error.hpp"
#include "optrik/ar_glasses.hpp"
#include "optrik/glasses_event.hpp"
#include "optrik/hid.hpp"
#include "optrik/xreal_one.hpp"

namespace optrik {

/// Probes the XREAL Air family, then the XREAL One family, then the Nreal Light, and gives the first
/// driver that opens; `NotFound` when none does (the probes' own errors are dropped).
[[nodiscard]] quor::Result<std::unique_ptr<ARGlasses>, Error> load_glasses();

/// Where `load_glasses` finds the glasses: the shared HID list for the XREAL families, new HID handles
/// for the Nreal Light, and the XREAL One's stream (the glasses' own address unless a test serves it).
struct HidBackends {
    std::function<const quor::Result<HidInstance, Error>&()> shared;
    std::function<quor::Result<std::shared_ptr<HidContext>, Error>()> new_context;
    StreamAddress one_stream{};
};

/// `load_glasses` on other HID handles (tests use fakes).
[[nodiscard]] quor::Result<std::unique_ptr<ARGlasses>, Error> load_glasses(const HidBackends& backends);

}  // namespace optrik
