// The page side of the bridge: morphs each new document into the page and sends DOM events, with
// the ids of their handlers, back to the app.
(function () {
  "use strict";
  const root = () => document.getElementById("qv-root");
  let bridge = null;

  function syncInputs(container) {
    // A morph leaves what the user typed; the app's value attribute is the truth after each update.
    for (const input of container.querySelectorAll("input[value], textarea[value]")) {
      const wanted = input.getAttribute("value");
      if (input.value !== wanted) input.value = wanted;
    }
  }

  // Keyed elements carry an id made of their key, by which the morph moves them with their key
  // when a list changes rather than refilling the node at the same place.
  function keyed(html) {
    const template = document.createElement("template");
    template.innerHTML = html;
    for (const e of template.content.querySelectorAll("[data-qv-key]")) {
      if (!e.hasAttribute("id")) e.setAttribute("id", "qv-key-" + e.getAttribute("data-qv-key"));
    }
    return template.content;
  }

  function apply(html, seq) {
    const container = root();
    Idiomorph.morph(container, keyed(html), { morphStyle: "innerHTML", ignoreActiveValue: false });
    syncInputs(container);
    document.documentElement.setAttribute("data-qv-seq", String(seq));
    window.qvLastApplied = performance.now();
    if (bridge) bridge.applied(seq);
  }

  function forward(event) {
    if (!bridge) return;
    const attr = "data-qv-" + event.type;
    const value = event.target && "value" in event.target ? String(event.target.value) : "";
    const ids = [];
    for (let n = event.target; n && n !== document; n = n.parentNode) {
      if (n.nodeType === 1 && n.hasAttribute(attr)) ids.push(n.getAttribute(attr));
    }
    if (ids.length > 0) bridge.event(ids.join(","), event.type, value);
  }

  for (const type of ["click", "input", "change", "submit", "keydown", "keyup", "dblclick"]) {
    document.addEventListener(type, forward);
  }

  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.bridge;
    bridge.update.connect(apply);
    bridge.ready();
  });
})();
