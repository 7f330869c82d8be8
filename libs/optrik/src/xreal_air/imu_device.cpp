// The XREAL Air's IMU interface: command replies, calibration and motion samples.
#include "optrik/xreal_air/imu_device.hpp"

#include <nlohmann/json.hpp>

#include "calibration.hpp"
#include "optrik/reports.hpp"
#include "optrik/xreal_air/util.hpp"

namespace optrik::xreal_air {
namespace {

// Handles the motion side of the glasses: opens the device, loads the sensor biases and turns
// reports into samples. Replies and samples arrive on the same handle, so command() skips samples
// while it waits, and read_packet() skips reports that give no sample. Setting up runs in a fixed
// order: stream off, calibration read, stream on. The biases found then go into the reading of
// each later sample.
constexpr int imu_timeout_ms = 250;
constexpr int max_attempts = 64;

}  // namespace

quor::Result<ImuDevice, Error> ImuDevice::create(const HidInstance& hid) {
    auto opened = open_nreal_endpoint(hid, 0);
    if (!opened) return quor::Err{opened.error()};
    return from_device(std::move(opened->first));
}

// Returns a device even without calibration or a started stream; both failures are only printed,
// and the biases are then reset.
ImuDevice ImuDevice::from_device(std::unique_ptr<HidDevice> device) {
    ImuDevice imu(std::move(device));
    if (auto read = imu.read_calibration(); !read) {
        imu.accel_bias = {};
        imu.gyro_bias = {};
        detail::print_line("Failed to parse config: " + display_text(read.error()));
    }
    detail::print_line("Turning on IMU Stream");
    const std::array<std::uint8_t, 1> on{0x01};
    if (auto started = imu.command(0x19, on); !started) {
        detail::print_line("Failed to start IMU stream: " + display_text(started.error()));
    }
    return imu;
}

quor::Result<void, Error> ImuDevice::read_calibration() {
    const std::array<std::uint8_t, 1> off{0x00};
    // Stopping the stream first keeps motion samples from using up the attempts of the commands
    // below.
    if (auto r = command(0x19, off); !r) return quor::Err{r.error()};
    auto length_reply = command(0x14, {});
    if (!length_reply) return quor::Err{length_reply.error()};
    if (length_reply->size() != 4) return quor::Err{Error::other("Invalid calibration length reply")};
    // Lowest byte first: 00 02 00 00 gives 512.
    const std::uint32_t length = static_cast<std::uint32_t>((*length_reply)[0]) |
                                 (static_cast<std::uint32_t>((*length_reply)[1]) << 8) |
                                 (static_cast<std::uint32_t>((*length_reply)[2]) << 16) |
                                 (static_cast<std::uint32_t>((*length_reply)[3]) << 24);
    std::vector<std::uint8_t> text;
    // An empty chunk is asked for again; the count of chunks bounds both the wait and the text.
    for (int chunks = 0; text.size() < length; ++chunks) {
        // Tested before each request, so no more than calibration_chunk_limit chunks are asked
        // for. A text completed by the last of them still passes, since the loop condition is
        // checked first.
        if (chunks == calibration_chunk_limit) return quor::Err{Error::other("Too many calibration chunks")};
        auto chunk = command(0x15, {});
        if (!chunk) return quor::Err{chunk.error()};
        text.insert(text.end(), chunk->begin(), chunk->end());
    }
    if (!detail::is_utf8(text)) return quor::Err{Error::other("Invalid glasses config (not utf-8)")};
    const auto config = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (config.is_discarded())
        return quor::Err{Error::other("Invalid glasses config format (JSON parse error)")};
    auto biases = detail::read_biases(config);
    if (!biases) return quor::Err{biases.error()};
    // Both are set at the end, so a failure part way changes neither.
    accel_bias = biases->accel;
    gyro_bias = biases->gyro;
    return {};
}

quor::Result<std::vector<std::uint8_t>, Error> ImuDevice::command(std::uint8_t id,
                                                                  std::span<const std::uint8_t> payload) {
    const auto report = reports::air_imu_command(id, payload);
    if (!report) return quor::Err{Error::other("Packet serialization failed")};
    if (auto w = device_->write(*report); !w) return quor::Err{w.error()};
    std::array<std::uint8_t, 64> buffer{};
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        auto n = device_->read(buffer, imu_timeout_ms);
        if (!n) return quor::Err{n.error()};
        if (*n == 0) return quor::Err{Error::packet_timeout()};
        if (buffer[0] != 0xAA) continue;  // a motion sample or other traffic
        // Only the bytes just read are parsed, as the buffer may still hold the tail of an
        // earlier, longer report.
        auto reply = reports::air_imu_reply_payload(std::span(buffer).first(*n));
        if (!reply) return quor::Err{Error::other("Malformed IMU reply")};
        return std::move(*reply);
    }
    return quor::Err{Error::other("Couldn't get acknowledgement to command")};
}

quor::Result<ImuSample, Error> ImuDevice::read_packet() {
    // The buffer is made anew for each report, or bytes of an earlier one would stand where zeros
    // are expected. The loop ends on a sample, a read error or 250 ms without a report.
    for (;;) {
        // The fields are read from the whole buffer: a short report reads zeros past its end.
        std::array<std::uint8_t, 128> buffer{};
        auto n = device_->read(buffer, imu_timeout_ms);
        if (!n) return quor::Err{n.error()};
        if (*n == 0) return quor::Err{Error::packet_timeout()};
        if (auto sample = reports::air_imu_sample(buffer, accel_bias, gyro_bias)) return *sample;
    }
}

}  // namespace optrik::xreal_air
