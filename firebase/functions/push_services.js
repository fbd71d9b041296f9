'use strict';
// The browser push services alert pushes may go to. A stored subscription names the URL
// the function posts to, so only https endpoints on these hosts are ever contacted: a
// subscription cannot aim the function at any other server.
const PUSH_SERVICE_HOSTS = Object.freeze([
  'fcm.googleapis.com',                 // Chrome, Edge on Android, Samsung Internet
  'android.googleapis.com',             // older Chrome subscriptions
  'updates.push.services.mozilla.com',  // Firefox
  'web.push.apple.com',                 // Safari on macOS and iOS
]);
// Hosts under these domains (Edge on Windows: wns2-<region>.notify.windows.com).
const PUSH_SERVICE_DOMAINS = Object.freeze(['.notify.windows.com']);

function parseEndpoint(endpoint) {
  if (typeof endpoint !== 'string' || endpoint.length > 1024) return null;
  try {
    return new URL(endpoint);
  } catch {
    return null;
  }
}

function isKnownPushService(endpoint) {
  const url = parseEndpoint(endpoint);
  if (!url || url.protocol !== 'https:' || url.username || url.password || url.port !== '') return false;
  const host = url.hostname.toLowerCase();
  return PUSH_SERVICE_HOSTS.includes(host) || PUSH_SERVICE_DOMAINS.some((d) => host.endsWith(d) && host.length > d.length);
}

module.exports = { PUSH_SERVICE_HOSTS, PUSH_SERVICE_DOMAINS, isKnownPushService, parseEndpoint };
