// Fills every element marked data-wordmark with one drawing of the product word: seven filled
// outlines in the current text colour on a view box 917 wide and 337 high, read as an image.
(function (global) {
  "use strict";
  var NS = "http://www.w3.org/2000/svg";
  var OUTLINES = [
    "M0 80H62L110 250L158 80H220L140 330H80Z",
    "M240 205A125 125 0 1 0 490 205A125 125 0 1 0 240 205ZM295 205A70 70 0 1 0 435 205A70 70 0 1 0 295 205Z",
    "M265 180H465V226H265Z",
    "M510 0H570V330H510Z",
    "M626 20H684V330H626Z",
    "M592 80H718V132H592Z",
    "M737 205A90 125 0 1 0 917 205A90 125 0 1 0 737 205ZM792 205A35 70 0 1 0 862 205A35 70 0 1 0 792 205Z",
  ];

  function draw(doc) {
    var svg = doc.createElementNS(NS, "svg");
    svg.setAttribute("viewBox", "0 0 917 337");
    svg.setAttribute("role", "img");
    svg.setAttribute("aria-label", "velto");
    svg.setAttribute("fill", "currentColor");
    OUTLINES.forEach(function (d) {
      var path = doc.createElementNS(NS, "path");
      path.setAttribute("d", d);
      path.setAttribute("fill-rule", "evenodd");
      svg.appendChild(path);
    });
    return svg;
  }

  function fill(doc) {
    Array.prototype.forEach.call(doc.querySelectorAll("[data-wordmark]"), function (el) {
      el.classList.add("wordmark");
      el.replaceChildren(draw(doc));
    });
  }

  global.VELTO_WORDMARK = { draw: draw, fill: fill };
  if (global.document) fill(global.document);
})(typeof window !== "undefined" ? window : globalThis);
