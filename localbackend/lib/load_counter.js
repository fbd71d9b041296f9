'use strict';
// What each client costs this backend: requests, bytes on the wire and event streams,
// per uid (from the request's ID token) and in total, for the load benchmark. Bytes are
// counted per connection (headers and bodies as sent, no TLS here) and go to the uid of
// the first request that named one on that connection.

function emptyCounts() {
  return { requests: 0, reads: 0, writes: 0, streams: 0, bytesIn: 0, bytesOut: 0, byKind: {} };
}

class LoadCounter {
  constructor() {
    this.reset();
  }

  // Starts counting afresh; open connections count from here on.
  reset() {
    this.startedAt = Date.now();
    this.total = emptyCounts();
    this.byUid = new Map();
    const open = this.sockets || new Map();
    this.sockets = new Map();  // socket -> {uid, read, written} at its last reading
    for (const [socket, entry] of open) {
      this.sockets.set(socket, { uid: entry.uid, read: socket.bytesRead, written: socket.bytesWritten });
    }
  }

  counts(uid) {
    const key = uid || '(none)';
    if (!this.byUid.has(key)) this.byUid.set(key, emptyCounts());
    return this.byUid.get(key);
  }

  watchSocket(socket) {
    this.sockets.set(socket, { uid: null, read: socket.bytesRead, written: socket.bytesWritten });
    socket.once('close', () => this.settle(socket, true));
  }

  // Moves a socket's bytes since its last reading into the counts.
  settle(socket, closed) {
    const entry = this.sockets.get(socket);
    if (!entry) return;
    const read = socket.bytesRead - entry.read;
    const written = socket.bytesWritten - entry.written;
    for (const c of [this.total, this.counts(entry.uid)]) {
      c.bytesIn += read;
      c.bytesOut += written;
    }
    entry.read = socket.bytesRead;
    entry.written = socket.bytesWritten;
    if (closed) this.sockets.delete(socket);
  }

  // kind: "GET", "PATCH", "stream", "loginUser", "token", …
  request(socket, uid, kind) {
    const entry = this.sockets.get(socket);
    if (entry && entry.uid === null && uid) entry.uid = uid;
    // A request without a token (a refresh, a 307) counts for the connection's client.
    const owner = uid || (entry ? entry.uid : null);
    for (const c of [this.total, this.counts(owner)]) {
      c.requests += 1;
      c.byKind[kind] = (c.byKind[kind] || 0) + 1;
      if (kind === 'stream') c.streams += 1;
      else if (kind === 'GET') c.reads += 1;
      else if (['PUT', 'PATCH', 'POST', 'DELETE'].includes(kind)) c.writes += 1;
    }
  }

  report() {
    for (const socket of [...this.sockets.keys()]) this.settle(socket, false);
    return {
      seconds: (Date.now() - this.startedAt) / 1000,
      openSockets: this.sockets.size,
      total: this.total,
      byUid: Object.fromEntries(this.byUid),
    };
  }
}

module.exports = { LoadCounter };
