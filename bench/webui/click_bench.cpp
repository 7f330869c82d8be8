// Click to updated document for a page of about 200 elements: the runtime's part (handler,
// re-render, serialisation) and, with a display, the whole trip through the web view (click in
// the page, bridge, morph).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "webui/app.hpp"
#include "webui/runtime.hpp"
#include "webui/view_testing.hpp"
#include "webui/webui.hpp"

using webui::el;
using webui::Element;

namespace {

// Measures how long a click on one of 50 list rows takes to show up in the document. Page holds
// the selected index and hands each Row a shared pick callback; a click sets the index, and the
// rows are rendered from it. One benchmark dispatches the click straight to the runtime and times
// it in C++, the other clicks in a real web view and takes the time from the page's own clock.
// main creates the QApplication that the second one needs.
struct RowProps {
    int index = 0;
    bool selected = false;
    webui::Callback<int> on_pick;
    friend bool operator==(const RowProps&, const RowProps&) = default;
};

// Four elements a row.
Element Row(const RowProps& p) {
    return el("li")
        .cls(p.selected ? "flex gap-2 bg-violet-700" : "flex gap-2 ")
        .children({el("span").cls("w-8").child(std::to_string(p.index)),
                   el("span").cls("flex-1").child("Desktop " + std::to_string(p.index)),
                   el("button")
                       .id("row-" + std::to_string(p.index))
                       .on_click([cb = p.on_pick, i = p.index] { cb(i); })
                       .child(p.selected ? "On" : "Off")});
}

Element Page() {
    auto selected = webui::use_signal(-1);
    // RowProps equality also compares on_pick, so the callback comes from a hook instead of being
    // built anew for each render.
    auto& pick =
        webui::use_hook([selected] { return webui::Callback<int>([selected](int i) { selected.set(i); }); });
    std::vector<Element> rows;
    // Only rows whose selected flag flips get different props: after row 3, picking row 4 changes
    // those two. 50 rows of four elements plus main, h1 and ul make 203.
    for (int i = 0; i < 50; ++i) {
        rows.push_back(webui::component(Row, RowProps{i, selected.get() == i, pick}).key(std::to_string(i)));
    }
    return el("main").children({el("h1").child("Desktops"), el("ul").children(std::move(rows))});
}

// Returns 0 when no node has the id or the node has no click listener. The walk doesn't stop at a
// match, so ids must be unique.
std::uint64_t button_id(const webui::Runtime& rt, const std::string& id) {
    std::uint64_t found = 0;
    std::function<void(const std::vector<webui::DomNode>&)> walk = [&](const auto& nodes) {
        for (const auto& n : nodes) {
            if (n.attribute("id") == id) found = n.listener("click").value_or(0);
            walk(n.children);
        }
    };
    walk(rt.document());
    return found;
}

void BM_RuntimeClickToHtml(benchmark::State& state) {
    webui::Runtime rt(webui::RuntimeOptions{});
    rt.mount(webui::component(Page));
    int i = 0;
    for (auto _ : state) {
        // Looked up again for each click and before the clock starts, so the tree walk isn't
        // measured. The modulo wraps row 49 to row 0, so each click picks a different row than the
        // last.
        auto id = button_id(rt, "row-" + std::to_string(i % 50));
        auto start = std::chrono::steady_clock::now();
        rt.dispatch(id, webui::Event{"click", ""});
        benchmark::DoNotOptimize(rt.html().size());
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ++i;
    }
}
BENCHMARK(BM_RuntimeClickToHtml)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_WebViewClickToDom(benchmark::State& state) {
    if (QApplication::instance() == nullptr) {
        state.SkipWithError("needs a display");
        return;
    }
    webui::Runtime rt(webui::RuntimeOptions{webui::qt_scheduler(), nullptr, nullptr, "/"});
    webui::WebWindow window(rt, webui::AppConfig{});
    rt.mount(webui::component(Page));
    window.show();
    // The buttons must exist in the page before the first scripted click.
    if (!webui::testing::spin_until([&] { return window.applied_updates() >= 1; }, 60000, 20)) {
        state.SkipWithError("the page never showed the document");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        // Read before the click, so the wait below ends only on a later update.
        auto before = window.applied_updates();
        std::string row = "row-" + std::to_string(i % 50);
        // Timed inside the page: from the click to the morphed document.
        window.run_script("window.qvClickAt = performance.now(); document.getElementById('" + row +
                          "').click();");
        webui::testing::spin_until([&] { return window.applied_updates() > before; }, 10000, 20);
        std::string elapsed;
        bool got = false;
        window.run_script("String(window.qvLastApplied - window.qvClickAt)", [&](std::string v) {
            elapsed = std::move(v);
            got = true;
        });
        webui::testing::spin_until([&] { return got; }, 10000, 20);
        // The page reports milliseconds and the benchmark takes seconds: "12.5" becomes 0.0125.
        state.SetIterationTime(std::atof(elapsed.c_str()) / 1000.0);
        ++i;
    }
}
BENCHMARK(BM_WebViewClickToDom)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
    std::unique_ptr<QApplication> app;
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') {
        webui::prepare_web_engine();
        // Created before benchmark::Initialize, so Qt takes its own options out of argc and argv
        // first.
        app = std::make_unique<QApplication>(argc, argv);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
