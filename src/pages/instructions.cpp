// Instruction blocks: ordered lists with key names in monospace chips.
#include "pages/instructions.hpp"

#include <string_view>
#include <vector>

#include "components/collapsible.hpp"

namespace quor_veldra {

namespace {
using webui::el;
using webui::text;

// Builds the two collapsible help panels from a few small helpers. `item` joins plain text and
// `keys` chips into one row, `list` numbers the rows and `heading` titles a group.
// `ControlInstructions` nests them into three groups, while `ConnectionInstructions` has a single
// list and takes its initial open state from its props. The code only describes keys and registers
// none, so a changed shortcut must be changed in these texts too.
webui::Element keys(std::string_view k) {
    return el("span", "bg-violet-800 px-2 py-0.5 rounded font-mono", {text(k)});
}
webui::Element heading(std::string_view h) {
    return el("b", "text-violet-200 text-lg", {text(h)});
}
// The numbers come from the list style, so rows can be added or moved without renumbering.
webui::Element list(std::vector<webui::Element> items) {
    return el("ol", "list-decimal list-inside mt-2 space-y-1", std::move(items));
}
// The parts follow each other with no separator. The spaces at the edges of the texts are
// therefore needed: "Hold ", a chip and " to move faster." would otherwise run together.
webui::Element item(std::vector<webui::Element> parts) {
    return el("li").children(std::move(parts));
}
}  // namespace

webui::Element ControlInstructions() {
    auto content = el("div").children({
        el("div").children({
            heading("Camera Movement:"),
            list({
                item({text("Use "), keys("W A S D Q E"), text(" to move the 3D camera in Tavrik.")}),
                item({text("Hold "), keys("Shift + W A S D Q E"), text(" to move faster.")}),
            }),
        }),
        el("br"),
        el("div").children({
            heading("Desktop Interaction:"),
            list({
                item({text("Hold "), keys("Left Mouse Button"),
                      text(" to grab a desktop and move it using either mouse or "), keys("W A S D E Q"),
                      text(".")}),
                item({text("Hold "), keys("Right Mouse Button"), text(" and move the mouse (or use "),
                      keys("W A S D E Q"), text(") to rotate desktops.")}),
                item({text("Use "), keys("Left Mouse Button + Mouse Scroll"),
                      text(" to zoom desktops in/out.")}),
            }),
        }),
        el("br"),
        el("div").children({
            heading("Shortcuts to Enter Tavrik:"),
            list({
                // The combination the home page really registers.
                item({text("Press "), keys("Control + E"), text(" to enter Tavrik.")}),
                item({text("Click the "), keys("Middle Mouse Button"), text(" to enter Tavrik.")}),
            }),
        }),
    });
    return collapsible({.title = "Control Instructions:", .default_open = true, .children = content});
}

webui::Element ConnectionInstructions(const ConnectionInstructionsProps& props) {
    // Written out instead of using `list`, because this list adds `text-white` to the same
    // classes.
    auto content = el(
        "ol", "list-decimal list-inside mt-2 space-y-1 text-white",
        {
            item({text("Connect your AR Glasses and make sure they are set to "), keys("Extended Display"),
                  text(" mode.")}),
            item({text(
                "Once in Extended Display mode, your system will create a new desktop for the glasses.")}),
            item({text(
                "In the next screen of the app, select this new desktop to render the 3D Tavrik onto it.")}),
        });
    return collapsible(
        {.title = "Setup Instructions:", .default_open = props.default_open, .children = content});
}

}  // namespace quor_veldra
