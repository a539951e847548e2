// Keeps a dashboard page current: follows the server's event stream from the
// cursor the page was drawn at and, after each change, fetches the same page
// and brings its main element in line with the fresh one, at most twice a
// second however fast the changes come. Only what differs is replaced, so an
// unchanged <object> stays as it is. A run's graph is a document of its own:
// it is sized to its drawing once loaded, and after each change its version
// (ETag) is checked, loading it again only when the drawing has changed. No
// reload, no inline script.
(function () {
  'use strict';
  var cursor = document.body.getAttribute('data-cursor') || '0';
  var badge = document.getElementById('live');
  var busy = false;
  var again = false;
  var timer = null;
  var lastStart = 0;
  var minGap = 500;

  function mark(state) {
    if (badge) {
      badge.className = 'live live-' + state;
      badge.textContent = state === 'on' ? 'live' : 'offline';
    }
  }

  function sameAttributes(x, y) {
    if (x.attributes.length !== y.attributes.length) return false;
    for (var i = 0; i < x.attributes.length; i++) {
      if (y.getAttribute(x.attributes[i].name) !== x.attributes[i].value) return false;
    }
    return true;
  }

  function patch(old, fresh) {
    if (old.nodeType === 1 && fresh.nodeType === 1 && old.tagName === 'OBJECT' && fresh.tagName === 'OBJECT' &&
        old.getAttribute('data') === fresh.getAttribute('data')) return;  // checkGraph reloads it
    if (old.isEqualNode(fresh)) return;
    if (old.nodeType !== 1 || fresh.nodeType !== 1 || old.tagName !== fresh.tagName ||
        old.childNodes.length !== fresh.childNodes.length || !sameAttributes(old, fresh)) {
      old.replaceWith(fresh);
      return;
    }
    var a = Array.prototype.slice.call(old.childNodes);
    var b = Array.prototype.slice.call(fresh.childNodes);
    for (var i = 0; i < a.length; i++) patch(a[i], b[i]);
  }

  // The graph's object, sized to the drawing it shows.
  function fitGraph(o) {
    var svg = o.contentDocument && o.contentDocument.documentElement;
    var w = svg && parseFloat(svg.getAttribute('width'));
    var h = svg && parseFloat(svg.getAttribute('height'));
    if (w > 0 && h > 0) {
      o.style.width = w + 'px';
      o.style.height = h + 'px';
    }
  }

  function watchGraph(o) {
    o.addEventListener('load', function () { fitGraph(o); });
    fitGraph(o);
  }

  // The version the open graph shows; learnt when the page starts (answered
  // from the browser's copy when nothing changed since it loaded).
  var graphTag = null;
  function checkGraph(first) {
    var o = document.querySelector('object.graph-view');
    if (!o) return;
    fetch(o.getAttribute('data'), { credentials: 'same-origin', cache: 'no-cache' }).then(function (r) {
      var tag = r.ok ? r.headers.get('ETag') : null;
      if (!tag || tag === graphTag) return;
      var reload = !first && graphTag !== null;
      graphTag = tag;
      if (!reload) return;
      var fresh = o.cloneNode(true);  // keeps its size until the new drawing loads
      watchGraph(fresh);
      o.replaceWith(fresh);
    }).catch(function () {});
  }

  function refresh() {
    if (busy) { again = true; return; }
    var wait = lastStart + minGap - Date.now();
    if (wait > 0) {
      if (!timer) timer = setTimeout(function () { timer = null; refresh(); }, wait);
      return;
    }
    busy = true;
    lastStart = Date.now();
    fetch(window.location.pathname + window.location.search, {
      credentials: 'same-origin', cache: 'no-store', headers: { 'Accept': 'text/html' }
    }).then(function (r) {
      if (!r.ok) throw new Error('status ' + r.status);
      return r.text();
    }).then(function (text) {
      var doc = new DOMParser().parseFromString(text, 'text/html');
      var fresh = doc.querySelector('main');
      var old = document.querySelector('main');
      if (fresh && old) patch(old, document.adoptNode(fresh));
      var c = doc.body && doc.body.getAttribute('data-cursor');
      if (c) document.body.setAttribute('data-cursor', c);
      document.body.setAttribute('data-refreshed', String(Date.now()));
      checkGraph(false);
    }).catch(function () { mark('off'); }).then(function () {
      busy = false;
      if (again) { again = false; refresh(); }
    });
  }

  var graph = document.querySelector('object.graph-view');
  if (graph) {
    watchGraph(graph);
    checkGraph(true);
  }

  if (!window.EventSource) return;
  var stream = new EventSource('/api/stream?after=' + encodeURIComponent(cursor));
  stream.onopen = function () { mark('on'); };
  stream.onerror = function () { mark('off'); };
  stream.addEventListener('change', function () { refresh(); });
})();
