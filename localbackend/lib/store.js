'use strict';
// The backend's whole state: the database tree, the accounts, the signing keys and the
// refresh tokens (kept as hashes). In memory, or in one JSON file that every change
// rewrites atomically (temporary file, fsync, rename, fsync of the folder) before the
// change is answered, so a kill at any moment leaves either the old or the new file.
const fs = require('node:fs');
const path = require('node:path');
const { randomToken } = require('./jwt');
const { stateProblem } = require('./state_check');

const FILE_NAME = 'localbackend.json';
const FORMAT_VERSION = 1;

function freshState() {
  return {
    version: FORMAT_VERSION,
    keys: { firebase: randomToken(32), google: randomToken(32) },
    // ID tokens carry a serial; those below tokensValidFrom count as expired.
    nextTokenSerial: 1,
    tokensValidFrom: 0,
    accounts: {},
    refreshTokens: {},
    db: {},
  };
}

const temporaryName = (pid) => `.${FILE_NAME}.${pid}.tmp`;
const TEMPORARY_PATTERN = /^\.localbackend\.json\.(\d+)\.tmp$/;

function processIsGone(pid) {
  if (pid === process.pid) return true;  // ours, from an earlier process with this id
  try {
    process.kill(pid, 0);
    return false;
  } catch (err) {
    return err.code === 'ESRCH';  // EPERM: it runs, as another user
  }
}

// Temporary files of writers that died between writing and renaming.
function removeStaleTemporaryFiles(dir) {
  for (const name of fs.readdirSync(dir)) {
    const match = TEMPORARY_PATTERN.exec(name);
    if (match && processIsGone(Number(match[1]))) fs.rmSync(path.join(dir, name), { force: true });
  }
}

class Store {
  // dataDir: folder for the file; null keeps everything in memory.
  constructor(dataDir) {
    this.file = dataDir ? path.join(dataDir, FILE_NAME) : null;
    this.state = freshState();
    if (!this.file) return;
    fs.mkdirSync(dataDir, { recursive: true, mode: 0o700 });
    removeStaleTemporaryFiles(dataDir);
    let text = null;
    try {
      text = fs.readFileSync(this.file, 'utf8');
    } catch (err) {
      if (err.code !== 'ENOENT') throw err;
    }
    if (text !== null) {
      // A damaged file stops the start rather than being replaced.
      let loaded;
      try {
        loaded = JSON.parse(text);
      } catch (err) {
        throw new Error(`${this.file}: damaged: ${err.message}`);
      }
      const problem = stateProblem(loaded, FORMAT_VERSION);
      if (problem) throw new Error(`${this.file}: damaged: ${problem}`);
      this.state = loaded;
    } else {
      this.save(this.state);
    }
  }

  // Applies change to a copy of the state and keeps the copy once it is on disk; a
  // failed write leaves the state as it was. Returns what change returned.
  mutate(change) {
    const next = structuredClone(this.state);
    const result = change(next);
    this.save(next);
    this.state = next;
    return result;
  }

  save(state) {
    if (!this.file) return;
    const dir = path.dirname(this.file);
    const temp = path.join(dir, temporaryName(process.pid));
    const fd = fs.openSync(temp, 'w', 0o600);
    try {
      fs.writeFileSync(fd, JSON.stringify(state));
      fs.fsyncSync(fd);
    } finally {
      fs.closeSync(fd);
    }
    fs.renameSync(temp, this.file);
    const dirFd = fs.openSync(dir, 'r');
    try {
      fs.fsyncSync(dirFd);
    } finally {
      fs.closeSync(dirFd);
    }
  }
}

module.exports = { Store, FILE_NAME };
