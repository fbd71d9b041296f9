'use strict';
// The companion's service worker: keeps the app's own files for opening without a
// network (never a backend answer), shows the alert push and disarms from its action.
importScripts('./session.js');

const CACHE = 'quivvel-app-v1';
// The app's files, relative to the worker's scope. config.json and the value sets are
// the app's too; they are fetched fresh whenever the network allows.
const APP_FILES = [
  './', 'index.html', 'app.js', 'session.js', 'style.css', 'manifest.webmanifest', 'config.json',
  'setting_values.json', 'icons/icon-192.png', 'icons/icon-512.png', 'icons/maskable-512.png',
];
const APP_URLS = new Set(APP_FILES.map((file) => new URL(file, self.registration.scope).href));

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll([...APP_URLS])).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) if (name !== CACHE) await caches.delete(name);
    await self.clients.claim();
  })());
});

// Only the app's own files, network first: a fresh copy when online, the kept one when not.
self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  url.search = '';
  if (event.request.method !== 'GET' || !APP_URLS.has(url.href)) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    try {
      const response = await fetch(event.request, { cache: 'no-cache' });
      if (response.ok) await cache.put(url.href, response.clone());
      return response;
    } catch (err) {
      const kept = await cache.match(url.href);
      if (kept) return kept;
      throw err;
    }
  })());
});

async function loadConfig() {
  const response = await fetch(new URL('config.json', self.registration.scope).href);
  if (!response.ok) throw new Error(`config.json: ${response.status}`);
  return response.json();
}

self.addEventListener('push', (event) => {
  let message = {};
  try {
    message = event.data ? event.data.json() : {};
  } catch {
    // an unreadable payload still tells the owner something happened
  }
  const computer = typeof message.computer === 'string' && message.computer ? message.computer : 'Your computer';
  if (message.type === 'silent') {
    const at = new Date(typeof message.at === 'number' && message.at > 0 ? message.at : Date.now());
    const time = at.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit', hour12: false });
    event.waitUntil(self.registration.showNotification(`Quivvel on ${message.computer || 'your computer'} went silent at ${time}`, {
      body: 'It stopped answering while armed: the computer may be off, offline or taken.',
      tag: 'quivvel-silent',
      renotify: true,
      requireInteraction: true,
      icon: 'icons/icon-192.png',
      badge: 'icons/icon-192.png',
      timestamp: at.getTime(),
      data: { kind: 'silent' },
    }));
    return;
  }
  event.waitUntil(self.registration.showNotification('Motion detected', {
    body: computer,
    tag: 'quivvel-alert',
    renotify: true,
    requireInteraction: true,
    icon: 'icons/icon-192.png',
    badge: 'icons/icon-192.png',
    timestamp: typeof message.at === 'number' && message.at > 0 ? message.at : Date.now(),
    actions: [{ action: 'disarm', title: 'Disarm' }],
    data: { kind: 'alert' },
  }));
});

async function openApp() {
  const windows = await self.clients.matchAll({ type: 'window', includeUncontrolled: true });
  const open = windows.find((client) => client.url.startsWith(self.registration.scope));
  if (open) return open.focus();
  return self.clients.openWindow(self.registration.scope);
}

// Disarms the record as the page would, from the session kept in IndexedDB. Resolves
// to true on success; a failure is shown as a notification that opens the app.
async function disarmFromNotification() {
  try {
    const session = await QuivvelSession.load();
    if (!session) throw new QuivvelSession.SessionEnded('signed out');
    await QuivvelSession.writeRecord(await loadConfig(), session, { body: QuivvelSession.DISARM });
    return true;
  } catch (err) {
    const signedOut = err instanceof QuivvelSession.SessionEnded;
    if (signedOut) await QuivvelSession.save(null);
    await self.registration.showNotification('Could not disarm', {
      body: signedOut ? 'Sign in to Quivvel again, then disarm.' : 'Open Quivvel to disarm.',
      tag: 'quivvel-alert',
      icon: 'icons/icon-192.png',
      data: { kind: 'failure' },
    });
    return false;
  }
}

// The notification's answer: "Disarm" disarms without opening the page; a tap opens it.
async function handleNotificationClick(action, notification) {
  notification.close();
  if (action === 'disarm') return disarmFromNotification();
  await openApp();
  return true;
}

self.addEventListener('notificationclick', (event) => {
  event.waitUntil(handleNotificationClick(event.action, event.notification));
});
