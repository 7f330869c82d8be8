// The launcher half of the renderer service: the renderer's start through its supervisor. The
// socket half is in socket_server.cpp.
#include "services/tavrik_service.hpp"

#include <string>
#include <vector>

#include "common_brel/json.hpp"
#include "services/socket_server.hpp"
#include "utils/logger.hpp"

namespace quor_veldra {

TavrikService::TavrikService(std::string renderer_path, ServerOptions options)
    : sidecar(std::move(renderer_path)), options_(std::move(options)), socket_(make_socket_state()) {}

void TavrikService::start_tavrik(const common_brel::CliArgs& args, std::optional<LaunchErrorSender> errors) {
    if (sidecar.running()) {
        log().info("Tavrik is already running");
        return;
    }
    std::vector<std::string> arguments{"--", "--json", common_brel::to_json(args)};
    if (!sidecar.run(std::move(arguments), std::move(errors))) log().info("Tavrik is already running");
}

}  // namespace quor_veldra
