#!/usr/bin/env python3
"""What Quivvel costs its backend, measured on the real headless program.

Runs quivvel-headless against the local backend (test hooks on, which count every
client's requests, bytes and event streams) for N minutes in each state: signed out,
signed in, armed, and armed with the event stream refused by the backend; and reports
per laptop per hour. Then K laptops at once, armed, to show the local backend's own
CPU and memory per laptop.

Each laptop runs in its own private session bus with its own Secret Service
(scripts/with-test-services.sh), where its account's refresh token is stored first, so
it restores its session at start as a laptop whose owner signed in before does.
Started by benchmarks/backend_load.sh.
"""

import argparse
import http.client
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from headless_process import PanelLines
from headless_process import wait_for as wait_for_panel

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SECRET_LABEL = "Quivvel: remembered Google sign-in"


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", required=True, help="build folder with quivvel-headless and the fake accelerometer")
    p.add_argument("--port", type=int, required=True, help="the local backend port the build points at")
    p.add_argument("--minutes", type=float, default=10, help="minutes per state (10)")
    p.add_argument("--laptops", type=int, default=50, help="laptops at once in the last part (50; 0 skips it)")
    p.add_argument("--many-minutes", type=float, default=None, help="minutes of the many-laptops part (as --minutes)")
    p.add_argument("--keychain-service", default="app.quivvel.guard", help="the build's keychain service")
    return p.parse_args()


class Backend:
    def __init__(self, port):
        self.port = port

    def request(self, method, path, body=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            data = None if body is None else json.dumps(body)
            conn.request(method, path, body=data, headers={"Content-Type": "application/json"} if data else {})
            r = conn.getresponse()
            text = r.read().decode()
            if r.status >= 300:
                raise RuntimeError(f"{method} {path}: {r.status} {text}")
            return json.loads(text) if text else None
        finally:
            conn.close()

    def account(self, email):
        return self.request("POST", "/__test/accounts", {"email": email})

    def patch_user(self, uid, fields):
        return self.request("PATCH", f"/__test/rtdb/users/{uid}.json", fields)

    def streams(self, mode):
        self.request("POST", "/__test/streams", {"mode": mode})

    def reset_load(self):
        self.request("POST", "/__test/load", {})

    def load(self):
        return self.request("GET", "/__test/load")


def wait_for(what, done, timeout=60.0, step=0.1):
    """Laptops sign in and arm against a busy backend: a longer wait, looked at less often."""
    wait_for_panel(what, done, timeout, step)


class Laptop:
    """One quivvel-headless in its own session bus, its panel lines collected."""

    def __init__(self, exe, env, refresh_token, keychain_service):
        store = ""
        if refresh_token:
            store = ('printf %s "$QUIVVEL_BENCH_REFRESH_TOKEN" | secret-tool store --label="$1" '
                     f'account firebase_refresh_token service {keychain_service}; '
                     'unset QUIVVEL_BENCH_REFRESH_TOKEN; ')
        child_env = dict(env, QUIVVEL_BENCH_REFRESH_TOKEN=refresh_token or "")
        self.proc = subprocess.Popen(
            [os.path.join(ROOT, "scripts", "with-test-services.sh"), "bash", "-c", store + 'exec "$2"', "bash",
             SECRET_LABEL, exe],
            env=child_env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, start_new_session=True)
        self.panel = PanelLines(self.proc.stdout)

    def last_panel(self):
        return self.panel.last_panel()

    def stop(self):
        if self.proc.poll() is None:
            # The session's bus, keyring and Quivvel are one process group of our own.
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()


def per_hour(counts, seconds, laptops=1):
    scale = 3600.0 / seconds / laptops
    return {k: counts[k] * scale for k in ("requests", "reads", "writes", "streams", "bytesIn", "bytesOut")}


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def row(name, h, kinds):
    kind_text = ", ".join(f"{k} {v:.0f}" for k, v in sorted(kinds.items()) if v >= 0.5)
    return (f"| {name} | {h['requests']:.0f} | {h['reads']:.0f} | {h['writes']:.0f} | {h['streams']:.1f} | "
            f"{h['bytesIn'] / 1024:.1f} KiB | {h['bytesOut'] / 1024:.1f} KiB | {kind_text} |")


def laptop_counts(report, laptop_uid):
    """The laptop's counts; without a uid (signed out) everything but the benchmark's own."""
    if laptop_uid:
        return report["byUid"].get(laptop_uid)
    out = {"requests": 0, "reads": 0, "writes": 0, "streams": 0, "bytesIn": 0, "bytesOut": 0, "byKind": {}}
    for uid, counts in report["byUid"].items():
        if uid == "(none)" and counts["requests"] == 0:
            continue  # connections that only served the benchmark's test hooks
        for k in ("requests", "reads", "writes", "streams", "bytesIn", "bytesOut"):
            out[k] += counts[k]
        for k, v in counts["byKind"].items():
            out["byKind"][k] = out["byKind"].get(k, 0) + v
    return out


def measure_state(backend, laptop_uid, seconds):
    backend.reset_load()
    time.sleep(seconds)
    report = backend.load()
    counts = laptop_counts(report, laptop_uid)
    counts = counts or {"requests": 0, "reads": 0, "writes": 0, "streams": 0, "bytesIn": 0, "bytesOut": 0, "byKind": {}}
    scale = 3600.0 / report["seconds"]
    return per_hour(counts, report["seconds"]), {k: v * scale for k, v in counts["byKind"].items()}


def main():
    args = parse_args()
    exe = os.path.join(args.build, "src", "quivvel-headless")
    tool = os.path.join(args.build, "tools", "quivvel-fake-iio")
    work = tempfile.mkdtemp(prefix="quivvel-load-")
    device_dir = tempfile.mkdtemp(prefix="quivvel-load-iio-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    seconds = args.minutes * 60
    started = []
    laptops = []
    try:
        node = subprocess.Popen(
            ["node", os.path.join(ROOT, "localbackend", "server.js"), "--port", str(args.port), "--memory",
             "--test-hooks"], stdout=subprocess.PIPE, text=True)
        started.append(node)
        first = node.stdout.readline()
        if "listening" not in first:
            raise RuntimeError(f"local backend did not start: {first!r}")
        backend = Backend(args.port)
        root = os.path.join(device_dir, "iio")
        subprocess.run([tool, root, "init", "100"], check=True)
        env = dict(os.environ, QUIVVEL_IIO_ROOT=root, TMPDIR=work)

        print(f"machine: {os.uname().machine}, {os.cpu_count()} cores, load {os.getloadavg()[0]:.2f} (1 min) at start, "
              f"{args.minutes:g} min per state", flush=True)
        rows = []

        laptop = Laptop(exe, env, None, args.keychain_service)
        laptops.append(laptop)
        wait_for("the panel", lambda: laptop.last_panel() != "")
        rows.append(("signed out", *measure_state(backend, None, seconds)))
        laptop.stop()
        laptops.remove(laptop)

        account = backend.account("load-1@example.com")
        uid = account["uid"]
        laptop = Laptop(exe, env, account["refreshToken"], args.keychain_service)
        laptops.append(laptop)
        wait_for("signed in", lambda: " signedIn=1 " in laptop.last_panel())
        backend.patch_user(uid, {"armed": False, "notificationSound": "silent"})
        # The stream the session opens at its start is not part of the hourly cost.
        wait_for("the session's stream", lambda: (backend.load()["byUid"].get(uid) or {}).get("streams", 0) >= 1)
        time.sleep(3)
        rows.append(("signed in, disarmed", *measure_state(backend, uid, seconds)))

        backend.patch_user(uid, {"armed": True})
        wait_for("armed", lambda: " armed=1 " in laptop.last_panel())
        rows.append(("armed", *measure_state(backend, uid, seconds)))

        # The stream refused: the listener keeps trying and the poll carries the state.
        backend.streams("refuse")
        backend.request("POST", "/__test/expire-id-tokens", {})  # ends the open stream
        time.sleep(3)
        rows.append(("armed, stream refused", *measure_state(backend, uid, seconds)))
        backend.streams("normal")
        laptop.stop()
        laptops.remove(laptop)

        print("Per laptop per hour (bytes both ways on the wire, no TLS):")
        print("| State | Requests | Reads | Writes | Streams opened | Bytes up | Bytes down | By kind |")
        print("|---|---|---|---|---|---|---|---|")
        for name, h, kinds in rows:
            print(row(name, h, kinds))
        sys.stdout.flush()

        if args.laptops > 0:
            many_seconds = (args.many_minutes if args.many_minutes is not None else args.minutes) * 60
            uids = []
            for i in range(args.laptops):
                account = backend.account(f"load-many-{i}@example.com")
                uids.append(account["uid"])
                backend.patch_user(account["uid"], {"armed": True, "notificationSound": "silent"})
                laptops.append(Laptop(exe, env, account["refreshToken"], args.keychain_service))
            wait_for(f"{args.laptops} laptops armed",
                     lambda: all(" armed=1 " in lap.last_panel() for lap in laptops), timeout=300)
            wait_for("every laptop's stream", lambda: all(
                (backend.load()["byUid"].get(u) or {}).get("streams", 0) >= 1 for u in uids), timeout=120)
            time.sleep(5)
            cpu0, t0 = cpu_seconds(node.pid), time.monotonic()
            backend.reset_load()
            time.sleep(many_seconds)
            report = backend.load()
            cpu1, t1 = cpu_seconds(node.pid), time.monotonic()
            h = per_hour(report["total"], report["seconds"], args.laptops)
            cpu_pct = 100.0 * (cpu1 - cpu0) / (t1 - t0)
            print(f"{args.laptops} laptops armed at once, {many_seconds / 60:g} min, load {os.getloadavg()[0]:.2f} (1 min) "
                  f"at the end:")
            print(f"| per laptop per hour | {h['requests']:.0f} requests | {h['writes']:.0f} writes | "
                  f"{h['streams']:.1f} streams | {h['bytesIn'] / 1024:.1f} KiB up | {h['bytesOut'] / 1024:.1f} KiB down |")
            print(f"| local backend | CPU {cpu_pct:.2f} % of one core ({cpu_pct / args.laptops:.4f} % per laptop) | "
                  f"resident memory {rss_mb(node.pid):.1f} MB | open connections {report['openSockets']} |", flush=True)
    finally:
        for lap in laptops:
            lap.stop()
        for p in reversed(started):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(device_dir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
