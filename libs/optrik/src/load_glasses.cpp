// Discovery: the first family whose driver opens wins, in the fixed order Air, One, Light.
#include "optrik/nreal_light.hpp"
#include "optrik/optrik.hpp"
#include "optrik/xreal_air.hpp"
#include "optrik/xreal_one.hpp"

namespace optrik {

quor::Result<std::unique_ptr<ARGlasses>, Error> load_glasses(const HidBackends& backends) {
    const auto& shared = backends.shared();
    if (shared) {
        if (auto air = XrealAir::create(*shared)) return std::unique_ptr<ARGlasses>(std::move(air).value());
        if (auto one = XrealOne::create(*shared, backends.one_stream))
            return std::unique_ptr<ARGlasses>(std::move(one).value());
    }
    // The probes' own errors are not the caller's concern: whatever failed, the glasses are not there.
    if (auto light = NrealLight::create(backends.new_context))
        return std::unique_ptr<ARGlasses>(std::move(light).value());
    return quor::Err{Error::not_found()};
}

quor::Result<std::unique_ptr<ARGlasses>, Error> load_glasses() {
    return load_glasses(
        HidBackends{[]() -> const quor::Result<HidInstance, Error>& { return hidapi_instance(); },
                    [] { return create_hidapi_context(); }});
}

}  // namespace optrik
