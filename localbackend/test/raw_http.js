'use strict';
// HTTP requests with any method, path and headers (Host included), which fetch refuses
// to send, for tests that play a hostile client.
const http = require('node:http');

/**
 * Resolves to {status, headers, text}. For an event stream (a 200 with
 * text/event-stream) it resolves after the first chunk and closes the connection.
 * Rejects on a connection error or after timeoutMs.
 */
function rawRequest(backend, { method = 'GET', path = '/', headers = {}, body, timeoutMs = 10000 }) {
  const { hostname, port } = new URL(backend.base);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: hostname, port, method, path, headers, agent: false, setHost: !Object.keys(headers).some((h) => h.toLowerCase() === 'host') }, (res) => {
      const chunks = [];
      const streaming = res.statusCode === 200 && /text\/event-stream/.test(res.headers['content-type'] || '');
      res.on('data', (chunk) => {
        chunks.push(chunk);
        if (streaming) {
          req.destroy();
          finish();
        }
      });
      res.on('end', finish);
      res.on('error', () => finish());
      function finish() {
        clearTimeout(timer);
        resolve({ status: res.statusCode, headers: res.headers, text: Buffer.concat(chunks).toString('utf8') });
      }
    });
    const timer = setTimeout(() => {
      req.destroy();
      reject(new Error(`${method} ${path.slice(0, 200)} had no answer within ${timeoutMs} ms`));
    }, timeoutMs);
    req.on('error', (err) => {
      clearTimeout(timer);
      reject(err);
    });
    req.end(body);
  });
}

module.exports = { rawRequest };
