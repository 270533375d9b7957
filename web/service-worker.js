"use strict";
// Keeps the site, so that once visited the page loads and runs without the server. The build
// writes the version (a hash of the files kept) and the list below: a new build is a new
// worker, which keeps its files in a cache of its own and drops the old one, so that a page
// gets all its files from one build.
var VERSION = "@VERSION@";
var FILES = [@FILES@];
var CACHE = "whorls-" + VERSION;

self.addEventListener("install", function (event) {
  event.waitUntil(
    caches
      .open(CACHE)
      .then(function (cache) {
        // From the server itself: what the browser's HTTP cache holds may be of the last build.
        return cache.addAll(
          FILES.map(function (file) {
            return new Request(file, {cache: "reload"});
          })
        );
      })
      .then(function () {
        return self.skipWaiting();
      })
  );
});

self.addEventListener("activate", function (event) {
  event.waitUntil(
    caches
      .keys()
      .then(function (names) {
        return Promise.all(
          names
            .filter(function (name) {
              return name.indexOf("whorls-") === 0 && name !== CACHE;
            })
            .map(function (name) {
              return caches.delete(name);
            })
        );
      })
      .then(function () {
        return self.clients.claim();
      })
  );
});

// The server first, while there is one, so that a page never mixes files of two builds; the
// kept files when it is gone. The server is asked each time: a file that the browser's HTTP
// cache still takes for fresh may be of the build before. index.html?embed and ?drawing= are
// index.html.
self.addEventListener("fetch", function (event) {
  var request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  // A navigation's request cannot be copied with other options; its address can.
  var asked = new Request(request.mode === "navigate" ? request.url : request, {cache: "no-cache"});
  event.respondWith(
    fetch(asked).catch(function () {
      return caches.open(CACHE).then(function (cache) {
        return cache.match(request, {ignoreSearch: true}).then(function (kept) {
          return kept || Response.error();
        });
      });
    })
  );
});
