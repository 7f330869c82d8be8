// The page side of the bridge: morphs each new document into the page and sends DOM events, with
// the ids of their handlers, back to the app.
(function () {
  "use strict";
  const root = () => document.getElementById("qv-root");
  let bridge = null;
  // Events sent to the app so far, and how many of them the app had seen when it made the document
  // shown last; each field remembers the number of the newest event it sent.
  let sentEvents = 0;
  let seenEvents = 0;
  const lastSent = new WeakMap();

  // A field whose newest event the app had not seen when it made this document keeps what the user
  // typed (and its caret): the app's answer to that event is still on its way, and this document's
  // value is older than the field's.
  function typedAhead(element) {
    return (lastSent.get(element) || 0) > seenEvents;
  }

  function syncInputs(container) {
    // A morph leaves what the user typed; the app's value attribute is the truth after each update
    // that answers the field's newest event.
    for (const input of container.querySelectorAll("input[value], textarea[value]")) {
      const wanted = input.getAttribute("value");
      if (input.value !== wanted && !typedAhead(input)) input.value = wanted;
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

  // A drop-down (marked data-qv-popup, placed absolutely under its positioned parent) that would
  // make the page longer opens upward instead when it fits above: a page that grows while a list is
  // open shrinks again when it closes, and what lay under the pointer moves. It is marked
  // data-qv-above; the stylesheet says how such a list stands.
  function placePopups(container) {
    const popups = [...container.querySelectorAll("[data-qv-popup]")];
    if (popups.length === 0) return;
    for (const p of popups) p.removeAttribute("data-qv-above");
    // The page without its drop-downs: the body's box, which absolutely placed boxes do not stretch.
    const pageBottom = Math.max(
      document.documentElement.clientHeight,
      document.body.getBoundingClientRect().bottom + window.scrollY,
    );
    for (const p of popups) {
      const extent = outline(p);
      if (extent.bottom + window.scrollY <= pageBottom + 0.5) continue;
      const anchor = (p.offsetParent || p.parentElement).getBoundingClientRect();
      if (anchor.top + window.scrollY >= extent.bottom - anchor.bottom) p.setAttribute("data-qv-above", "");
    }
  }

  // The box around an element and everything drawn inside it.
  function outline(element) {
    let { top, bottom } = element.getBoundingClientRect();
    for (const e of element.querySelectorAll("*")) {
      const r = e.getBoundingClientRect();
      top = Math.min(top, r.top);
      bottom = Math.max(bottom, r.bottom);
    }
    return { top, bottom };
  }

  function apply(html, seq, seen) {
    const container = root();
    seenEvents = seen;
    Idiomorph.morph(container, keyed(html), {
      morphStyle: "innerHTML",
      ignoreActiveValue: false,
      callbacks: { beforeAttributeUpdated: (name, element) => !(name === "value" && typedAhead(element)) },
    });
    syncInputs(container);
    placePopups(container);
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
    if (ids.length === 0) return;
    const number = ++sentEvents;
    if (event.target instanceof HTMLInputElement || event.target instanceof HTMLTextAreaElement) {
      lastSent.set(event.target, number);
    }
    bridge.event(ids.join(","), event.type, value, number);
  }

  window.addEventListener("resize", () => placePopups(root()));

  for (const type of ["click", "input", "change", "submit", "keydown", "keyup", "dblclick"]) {
    document.addEventListener(type, forward);
  }

  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.bridge;
    bridge.update.connect(apply);
    bridge.ready();
  });
})();
