// What the renderer service's two halves share: the socket half's state, made by the socket half.
#pragma once

#include <memory>

#include "services/tavrik_service.hpp"

namespace quor_veldra {

/// The socket half's state: no server yet, one thread to send on.
[[nodiscard]] std::shared_ptr<TavrikService::SocketState> make_socket_state();

}  // namespace quor_veldra
