// Everything a page needs from the UI runtime, in one include.
#pragma once

#include "webui/channel.hpp"
#include "webui/component.hpp"
#include "webui/element.hpp"
#include "webui/hooks.hpp"
#include "webui/icons.hpp"
#include "webui/router.hpp"
#include "webui/runtime.hpp"
#include "webui/signal.hpp"
#include "webui/store.hpp"
#include "webui/task.hpp"
#include "webui/toast.hpp"
#include "webui/wait.hpp"
