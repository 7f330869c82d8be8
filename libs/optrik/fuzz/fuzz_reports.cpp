// Feeds arbitrary bytes to the report decoders of the three families and to the One's stream
// reassembly. Nothing may crash; a parsed MCU text packet must build and parse back equal; the
// stream must give the same samples whether the bytes come at once or one by one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "optrik/nreal_light.hpp"
#include "optrik/reports.hpp"

namespace {

using namespace optrik;

std::vector<std::uint64_t> stamps(reports::OneStreamParser& parser) {
    std::vector<std::uint64_t> out;
    while (auto sample = parser.next()) out.push_back(sample->timestamp);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::array<float, 3> bias{0.5F, -1.0F, 2.0F};

    (void)reports::air_imu_sample(bytes, bias, bias);
    (void)reports::air_imu_reply_payload(bytes);
    (void)reports::air_mcu_report(bytes);
    (void)reports::light_imu_sample(bytes, bias, bias);
    (void)reports::one_decode(bytes);

    if (const auto packet = nreal_light::Packet::parse(bytes)) {
        if (const auto report = packet->serialize()) {
            const auto again = nreal_light::Packet::parse(*report);
            if (!again || !(*again == *packet)) std::abort();
        }
    }

    reports::OneStreamParser whole;
    whole.append(bytes);
    const auto at_once = stamps(whole);
    if (size < reports::one_buffer_limit) {
        reports::OneStreamParser piecewise;
        std::vector<std::uint64_t> one_by_one;
        for (std::size_t i = 0; i < size; ++i) {
            piecewise.append(bytes.subspan(i, 1));
            for (auto s : stamps(piecewise)) one_by_one.push_back(s);
        }
        if (one_by_one != at_once) std::abort();
    }
    return 0;
}
