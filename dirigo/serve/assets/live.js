// Keeps a dashboard page current: follows the server's event stream from the
// cursor the page was drawn at and, after each change, fetches the same page
// and swaps in its main element, at most twice a second however fast the
// changes come. No reload, no inline script.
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
      if (fresh && old) old.replaceWith(document.adoptNode(fresh));
      var c = doc.body && doc.body.getAttribute('data-cursor');
      if (c) document.body.setAttribute('data-cursor', c);
      document.body.setAttribute('data-refreshed', String(Date.now()));
    }).catch(function () { mark('off'); }).then(function () {
      busy = false;
      if (again) { again = false; refresh(); }
    });
  }

  if (!window.EventSource) return;
  var stream = new EventSource('/api/stream?after=' + encodeURIComponent(cursor));
  stream.onopen = function () { mark('on'); };
  stream.onerror = function () { mark('off'); };
  stream.addEventListener('change', function () { refresh(); });
})();
