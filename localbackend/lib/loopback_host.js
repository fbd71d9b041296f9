'use strict';
// The Host header a request to this backend may carry. A web page can make its own name
// resolve to 127.0.0.1 (DNS rebinding) and then read our pages as same-origin; its
// requests still name its own host, so only loopback names are served.

const HOST_PATTERN = /^(\[[0-9A-Fa-f:.]+\]|[^:[\]]+)(?::(\d{1,5}))?$/;
const IPV4_LOOPBACK = /^127\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;

function isLoopbackName(name) {
  if (name === 'localhost' || name === '[::1]') return true;
  const v4 = IPV4_LOOPBACK.exec(name);
  return v4 !== null && v4.slice(1).every((octet) => Number(octet) <= 255);
}

// value: the Host header ("127.0.0.1:9100", "localhost:9100", "[::1]:9100", with or
// without the port).
function isLoopbackHost(value) {
  if (typeof value !== 'string') return false;
  const match = HOST_PATTERN.exec(value);
  if (!match) return false;
  if (match[2] !== undefined && Number(match[2]) > 65535) return false;
  return isLoopbackName(match[1].toLowerCase());
}

module.exports = { isLoopbackHost };
