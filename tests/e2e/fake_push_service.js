#!/usr/bin/env node
'use strict';
// The fake push service as a process, for the end-to-end test: writes its certificate
// authority to CA_FILE and one subscription (endpoint and keys, as a browser stores it)
// to SUBSCRIPTION_FILE, then prints one line per push it receives:
// "push <type> <computer>" (the decrypted payload's), or "push error <why>".
//
//   node fake_push_service.js CA_FILE SUBSCRIPTION_FILE
const fs = require('node:fs');
const { startFakePushService } = require('../../localbackend/test/fake_push_service');

async function main() {
  const [caFile, subscriptionFile] = process.argv.slice(2);
  if (!caFile || !subscriptionFile) {
    process.stderr.write('usage: fake_push_service.js CA_FILE SUBSCRIPTION_FILE\n');
    process.exit(2);
  }
  const service = await startFakePushService();
  fs.writeFileSync(caFile, service.ca);
  const { endpoint, keys } = service.subscribe();
  fs.writeFileSync(subscriptionFile, JSON.stringify({ endpoint, keys }));
  let seen = 0;
  const report = () => {
    for (; seen < service.received.length; seen++) {
      const push = service.received[seen];
      if (push.error) {
        process.stdout.write(`push error ${push.error}\n`);
        continue;
      }
      const message = JSON.parse(push.payload);
      process.stdout.write(`push ${message.type} ${message.computer}\n`);
    }
    service.waitFor(seen + 1, { timeoutMs: 2 ** 31 - 1 }).then(report, () => {});
  };
  report();
  process.stdout.write(`fake push service at ${service.origin}\n`);
  const stop = () => service.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

main().catch((err) => {
  process.stderr.write(`fake push service: ${err.message}\n`);
  process.exit(1);
});
