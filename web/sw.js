// The page's files for play without a network: one cache per build, named by a hash of the
// build's files (cmake/web-offline.cmake writes BUILD and FILES below), so two builds never
// share a cache and the one being replaced keeps serving until the new one is complete.
'use strict';

const BUILD = '@ZORVAN_BUILD@';
// Every file of the page, relative to this worker, with its SHA-256.
const FILES = @ZORVAN_FILES@;
// Caches are shared by the whole origin: the scope in the name keeps copies of the page in
// other folders apart.
const PREFIX = `zorvan ${self.registration.scope} `;
const CACHE = PREFIX + BUILD;

function hex(digest) {
  return Array.from(new Uint8Array(digest), b => b.toString(16).padStart(2, '0')).join('');
}

// Fetches every file, checked against this build's hash, before any is stored: a host in the
// middle of an update (new worker, old page, or the reverse) fails the install, and the
// build already installed goes on serving its own files.
async function fill() {
  const files = await Promise.all(Object.entries(FILES).map(async ([name, sum]) => {
    const response = await fetch(name, { cache: 'no-cache' });
    if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
    const body = await response.arrayBuffer();
    if (hex(await crypto.subtle.digest('SHA-256', body)) !== sum) throw new Error(`${name} is not of build ${BUILD}`);
    // Stored as it was read: a host's compression is undone, and the loading bar counts bytes.
    const headers = new Headers(response.headers);
    headers.delete('Content-Encoding');
    headers.set('Content-Length', String(body.byteLength));
    return [name, new Response(body, { headers })];
  }));
  // A cache left by an install that failed part way is started again.
  await caches.delete(CACHE);
  const cache = await caches.open(CACHE);
  await Promise.all(files.map(([name, response]) => cache.put(name, response)));
}

self.addEventListener('install', event => event.waitUntil(fill()));

// The page asks for this once its own files are in: a waiting build takes over at once when
// no other page of the scope is open (one could be part way through loading the old files),
// so the next reload runs it; else it waits, as workers do, until those pages are closed.
self.addEventListener('message', event => {
  if (event.data !== 'zorvan: take over') return;
  event.waitUntil(self.clients.matchAll({ type: 'window', includeUncontrolled: true }).then(pages => {
    if (pages.filter(p => p.url.startsWith(self.registration.scope)).length <= 1) return self.skipWaiting();
  }));
});

self.addEventListener('activate', event => event.waitUntil(caches.keys().then(names =>
  Promise.all(names.filter(n => n.startsWith(PREFIX) && n !== CACHE).map(n => caches.delete(n))))));

// The page's own files from this build's cache; anything else, or a file the cache lost, from
// the network.
self.addEventListener('fetch', event => {
  const request = event.request;
  if (request.method !== 'GET' || !request.url.startsWith(self.registration.scope)) return;
  const path = new URL(request.url).pathname.slice(new URL(self.registration.scope).pathname.length);
  const name = path === '' ? 'index.html' : path;
  if (!Object.hasOwn(FILES, name)) return;
  event.respondWith(caches.open(CACHE)
    .then(cache => cache.match(name))
    .then(hit => hit || fetch(request)));
});
