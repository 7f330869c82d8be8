// Elements serialise with their attributes in order, exact class strings and escaping.
#include <gtest/gtest.h>

#include "webui/testing.hpp"
#include "webui/webui.hpp"

using namespace webui;

// Mounts elements directly, without a component, and compares the whole markup with an exact
// string, so attribute order, spaces and escapes all count.
TEST(Elements, SerialiseAttributesInOrderWithEscaping) {
    webui::testing::Harness h;
    h.mount(el("button")
                .attr("type", "button")
                .attr("role", "switch")
                .attr("aria-checked", false)
                .cls("a b ")
                .attr("disabled", true)
                .attr("hidden", false)
                .attr("title", "x\"<&>")
                .children({"1 < 2 & 3", el("input").attr("value", "v")}));
    // A false value is not always left out: aria-checked is written as "false", while hidden
    // disappears and a true disabled stands without a value. The trailing space in the class
    // survives.
    EXPECT_EQ(h.html(),
              "<button type=\"button\" role=\"switch\" aria-checked=\"false\" class=\"a b \" disabled "
              "title=\"x&quot;&lt;&amp;&gt;\">1 &lt; 2 &amp; 3<input value=\"v\"></button>");
}

TEST(Icons, DrawnAsInlineSvgWithSizeFillAndClass) {
    webui::testing::Harness h;
    h.mount(webui::icon("minus", {20, 20, "currentColor", "h-4 w-4"}));
    // Width and height follow the requested 20 while the viewBox stays at 24, so the drawing is
    // scaled.
    EXPECT_EQ(h.html(),
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\" viewBox=\"0 0 24 24\" "
              "fill=\"currentColor\" stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" "
              "stroke-linejoin=\"round\" class=\"h-4 w-4\"><path d=\"M5 12h14\"/></svg>");
    for (const char* name : {"glasses", "step-back", "user", "circle-x", "circle-check"}) {
        EXPECT_TRUE(webui::icon_markup(name)) << name;
    }
    // An unknown name gives an empty result, which callers can test for.
    EXPECT_FALSE(webui::icon_markup("no-such-icon"));
}
