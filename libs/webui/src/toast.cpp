// The toast manager and the frame that draws its toasts and removes them when they expire.
#include "webui/toast.hpp"

#include <set>

#include "runtime_impl.hpp"
#include "webui/component.hpp"
#include "webui/hooks.hpp"
#include "webui/icons.hpp"

namespace webui {

// Errors go away by themselves after 2000 ms, or earlier through the close button. Success toasts
// carry no hide time and stay until they are closed, cleared or pushed out by newer ones.
ToastInfo ToastInfo::error(std::string text) {
    return ToastInfo{"Error",
                     std::move(text),
                     true,
                     ToastPosition::BottomLeft,
                     ToastIcon::Error,
                     std::chrono::milliseconds(2000)};
}

ToastInfo ToastInfo::success(std::string heading, std::string text) {
    return ToastInfo{std::move(heading),        std::move(text),    true,
                     ToastPosition::BottomLeft, ToastIcon::Success, std::nullopt};
}

std::uint64_t ToastManager::popup(ToastInfo info) {
    // Makes room before adding: the oldest toasts go until max_toasts - 1 are left, and the new
    // one fills the last place. With a limit of 5 and 5 toasts held, one is erased.
    if (toasts_.size() >= max_toasts) toasts_.erase(toasts_.begin(), toasts_.end() - (max_toasts - 1));
    Toast t;
    // Ids only count up, and clear() does not reset them, so a late timer or click for a removed
    // toast cannot hit a newer one.
    t.id = next_id_++;
    // Read before info is moved into the toast. Without hide_after, expires_at stays empty and the
    // toast never counts as expired.
    if (info.hide_after) t.expires_at = webui::now() + *info.hide_after;
    t.info = std::move(info);
    toasts_.push_back(std::move(t));
    return toasts_.back().id;
}

void ToastManager::remove(std::uint64_t id) {
    std::erase_if(toasts_, [id](const Toast& t) { return t.id == id; });
}

void ToastManager::clear() {
    toasts_.clear();
}

void ToastManager::remove_expired(Clock::time_point at) {
    // The limit is inclusive: a toast that expires exactly at the given time is removed.
    std::erase_if(toasts_, [at](const Toast& t) { return t.expires_at && *t.expires_at <= at; });
}

Signal<ToastManager> use_toast_manager() {
    auto& toasts = use_context_provider([] { return Signal<ToastManager>(ToastManager{}); });
    // The first manager to get here is recorded in the runtime, which is how code outside the
    // component tree reaches it. Later ones do not replace it.
    if (auto* rt = detail::current_runtime_impl(); rt != nullptr && !rt->toasts) rt->toasts = toasts;
    return toasts;
}

void show_toast(const Signal<ToastManager>& toasts, ToastInfo info) {
    toasts.update([&](ToastManager& m) { m.popup(std::move(info)); });
}

namespace {
struct ToastFrameProps {
    Signal<ToastManager> toasts;
    friend bool operator==(const ToastFrameProps&, const ToastFrameProps&) = default;
};

const char* position_class(ToastPosition p) {
    switch (p) {
        case ToastPosition::TopLeft:
            return "qv-toasts qv-toasts-top-left";
        case ToastPosition::TopRight:
            return "qv-toasts qv-toasts-top-right";
        case ToastPosition::BottomLeft:
            return "qv-toasts qv-toasts-bottom-left";
        case ToastPosition::BottomRight:
            return "qv-toasts qv-toasts-bottom-right";
    }
    // Reached only for a value outside the enumeration.
    return "qv-toasts";
}

Element draw_toast(const Signal<ToastManager>& toasts, const Toast& t) {
    std::vector<Element> parts;
    if (t.info.icon == ToastIcon::Error) {
        parts.push_back(
            el("div").cls("qv-toast-icon").child(icon("circle-x", {20, 20, "none", "qv-toast-error-icon"})));
    } else if (t.info.icon == ToastIcon::Success) {
        parts.push_back(el("div")
                            .cls("qv-toast-icon")
                            .child(icon("circle-check", {20, 20, "none", "qv-toast-success-icon"})));
    }
    parts.push_back(el("div")
                        .cls("qv-toast-body")
                        .children({el("div").cls("qv-toast-heading").child(t.info.heading),
                                   el("div").cls("qv-toast-text").child(t.info.context)}));
    if (t.info.allow_toast_close) {
        // The click handler runs later, when t may be gone, so it captures a copy of the id.
        auto id = t.id;
        parts.push_back(
            el("button")
                .attr("type", "button")
                .cls("qv-toast-close")
                .attr("aria-label", "Close")
                .on_click([toasts, id] { toasts.update([id](ToastManager& m) { m.remove(id); }); })
                .child("\u00d7"));
    }
    const char* kind = t.info.icon == ToastIcon::Error     ? "qv-toast qv-toast-error"
                       : t.info.icon == ToastIcon::Success ? "qv-toast qv-toast-success"
                                                           : "qv-toast";
    // Keyed by id because a toast's index shifts when an older one leaves the list.
    return el("div").cls(kind).attr("role", "status").children(std::move(parts)).key(std::to_string(t.id));
}

Element ToastFrame(const ToastFrameProps& props) {
    // Ids that already have a timer. The frame is drawn again whenever toasts change, and without
    // this set each drawing would post another timer for the same toast.
    auto& scheduled = use_hook([] { return std::set<std::uint64_t>{}; });
    const auto& manager = props.toasts.get();
    auto& scheduler = current_runtime().scheduler();
    for (const auto& t : manager.toasts()) {
        if (!t.expires_at || scheduled.count(t.id) != 0) continue;
        scheduled.insert(t.id);
        // Rounded up so the timer does not fire before the toast expires: 1.2 ms left becomes a
        // delay of 2 ms. A toast already past its time gets a delay of 0 instead of a negative
        // one.
        auto delay = std::chrono::ceil<std::chrono::milliseconds>(*t.expires_at - scheduler.now());
        if (delay.count() < 0) delay = std::chrono::milliseconds(0);
        auto toasts = props.toasts;
        auto id = t.id;
        // The callback holds its own copies of the signal and the id, since props and t may no
        // longer exist when it runs.
        scheduler.post_after(delay, [toasts, id] {
            // The toast may have been closed or pushed out meanwhile; then the signal is left
            // alone, with no update for nothing.
            bool present = false;
            for (const auto& x : toasts.peek().toasts()) present = present || x.id == id;
            if (present) toasts.update([id](ToastManager& m) { m.remove(id); });
        });
    }
    std::vector<Element> groups;
    for (auto pos : {ToastPosition::TopLeft, ToastPosition::TopRight, ToastPosition::BottomLeft,
                     ToastPosition::BottomRight}) {
        std::vector<Element> items;
        // Items keep the manager's order, so the oldest toast comes first in its group, and a
        // position without toasts gets no group element.
        for (const auto& t : manager.toasts()) {
            if (t.info.position == pos) items.push_back(draw_toast(props.toasts, t));
        }
        if (!items.empty()) groups.push_back(el("div").cls(position_class(pos)).children(std::move(items)));
    }
    return el("div").cls("qv-toast-frame").children(std::move(groups));
}
}  // namespace

Element toast_frame(Signal<ToastManager> toasts) {
    return component(ToastFrame, ToastFrameProps{std::move(toasts)});
}

}  // namespace webui
