// Elements serialise with their attributes in order, exact class strings and escaping.
#include <gtest/gtest.h>

#include "webui/testing.hpp"
#include "webui/webui.hpp"

using namespace webui;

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
    EXPECT_EQ(h.html(),
              "<button type=\"button\" role=\"switch\" aria-checked=\"false\" class=\"a b \" disabled "
              "title=\"x&quot;&lt;&amp;&gt;\">1 &lt; 2 &amp; 3<input value=\"v\"></button>");
}
