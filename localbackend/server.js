#!/usr/bin/env node
'use strict';
// Command line of the local backend; see README.md beside this file.
const fs = require('node:fs');
const path = require('node:path');
const { createBackend, DEFAULTS } = require('./lib/app');

const USAGE = `usage: node localbackend/server.js [--port N] [--host ADDR] (--data-dir DIR | --memory)
       [--api-key KEY] [--client-id ID] [--id-token-ttl SECONDS] [--keep-alive-ms MS]
       [--body-limit BYTES] [--test-hooks] [--push-service-ca PEM_FILE]`;

function parseArgs(argv) {
  const env = process.env;
  const args = {
    port: DEFAULTS.port,
    host: DEFAULTS.host,
    dataDir: null,
    memory: false,
    apiKey: env.QUIVVEL_FIREBASE_API_KEY || DEFAULTS.apiKey,
    clientId: env.QUIVVEL_GOOGLE_CLIENT_ID || DEFAULTS.clientId,
    idTokenTtlSeconds: DEFAULTS.idTokenTtlSeconds,
    keepAliveMs: DEFAULTS.keepAliveMs,
    bodyLimit: DEFAULTS.bodyLimit,
    testHooks: false,
    loopbackPushCA: null,
  };
  const number = (flag, text, min) => {
    const value = Number(text);
    if (!Number.isFinite(value) || value < min) throw new Error(`${flag} needs a number of at least ${min}`);
    return value;
  };
  for (let i = 0; i < argv.length; i++) {
    const flag = argv[i];
    const next = () => {
      if (i + 1 >= argv.length) throw new Error(`${flag} needs a value`);
      return argv[++i];
    };
    switch (flag) {
      case '--port': args.port = number(flag, next(), 0); break;
      case '--host': args.host = next(); break;
      case '--data-dir': args.dataDir = path.resolve(next()); break;
      case '--memory': args.memory = true; break;
      case '--api-key': args.apiKey = next(); break;
      case '--client-id': args.clientId = next(); break;
      case '--id-token-ttl': args.idTokenTtlSeconds = number(flag, next(), 0.001); break;
      case '--keep-alive-ms': args.keepAliveMs = number(flag, next(), 1); break;
      case '--body-limit': args.bodyLimit = number(flag, next(), 1); break;
      case '--test-hooks': args.testHooks = true; break;
      // Test only: lets alert pushes reach a fake push service on loopback.
      case '--push-service-ca': args.loopbackPushCA = fs.readFileSync(next(), 'utf8'); break;
      case '-h': case '--help': process.stdout.write(`${USAGE}\n`); process.exit(0); break;
      default: throw new Error(`unknown argument ${flag}`);
    }
  }
  if (!args.memory && !args.dataDir) throw new Error('give --data-dir DIR or --memory');
  // Test hooks and placeholder keys make it unfit for anything but this machine.
  if (!/^(127\.\d+\.\d+\.\d+|::1|localhost)$/.test(args.host)) throw new Error('--host must be a loopback address');
  if (args.memory && args.dataDir) throw new Error('--data-dir and --memory exclude each other');
  return args;
}

async function main() {
  let args;
  try {
    args = parseArgs(process.argv.slice(2));
  } catch (err) {
    process.stderr.write(`${err.message}\n${USAGE}\n`);
    process.exit(2);
  }
  const backend = createBackend({ ...args, dataDir: args.memory ? null : args.dataDir });
  const port = await backend.listen(args.port, args.host);
  process.stdout.write(`Quivvel local backend listening on http://${args.host}:${port}\n`);
  const stop = () => backend.close().then(() => process.exit(0));
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

main().catch((err) => {
  process.stderr.write(`local backend: ${err.message}\n`);
  process.exit(1);
});
