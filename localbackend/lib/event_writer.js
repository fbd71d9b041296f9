'use strict';
// Writes event-stream events to a response at the pace its reader takes them. Once
// res.write reports a full buffer, events wait in a queue until 'drain' (keep-alives are
// dropped meanwhile); a reader that falls more than backlogLimit bytes behind is cut
// off: it reconnects and starts again from a whole-record `put`, rather than this
// process holding an ever-growing backlog.

function createEventWriter(res, { backlogLimit }) {
  const queue = [];
  let queuedBytes = 0;
  let blocked = false;
  let cut = false;

  const writeNow = (text) => {
    if (!res.write(text)) blocked = true;
  };

  res.on('drain', () => {
    blocked = false;
    while (!blocked && queue.length) {
      const text = queue.shift();
      queuedBytes -= Buffer.byteLength(text);
      writeNow(text);
    }
  });

  // droppable: an event whose loss costs nothing (keep-alive).
  function send(event, data, { droppable = false } = {}) {
    if (cut || res.writableEnded || res.destroyed) return;
    const text = `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`;
    if (!blocked) {
      writeNow(text);
      return;
    }
    if (droppable) return;
    queuedBytes += Buffer.byteLength(text);
    if (queuedBytes > backlogLimit) {
      cut = true;
      queue.length = 0;
      res.destroy();
      return;
    }
    queue.push(text);
  }

  // Ends the response after the queued events (at most backlogLimit bytes more).
  function end() {
    if (res.writableEnded || res.destroyed) return;
    for (const text of queue.splice(0)) res.write(text);
    queuedBytes = 0;
    res.end();
  }

  return { send, end, backlog: () => queuedBytes };
}

module.exports = { createEventWriter };
