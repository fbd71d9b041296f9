#!/usr/bin/env python3
"""What Quivvel costs a laptop's battery, measured on the real headless program.

Runs quivvel-headless against the fake accelerometer and the local backend (test hooks
on) and reports, for each state, the process's share of one core, its wake-ups per
second (context switches of all its threads, from /proc) and its resident memory. Armed
at rest is measured in turns with a bare 100 Hz wake-up loop and a 100 Hz loop that reads
the same three files, each alone while the others are stopped. Then the time from a jolt to
alertPending in the backend, next to one round trip. With --soak MINUTES it then keeps
the guard armed under shakes, remote arms and disarms and dropped streams, and reports
whether memory, descriptors or threads grew.

Started by benchmarks/battery.sh inside a private session bus with a Secret Service; this
script adds a private system bus with a fake logind and UPower, as a desktop has them.
"""

import argparse
import http.client
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from headless_process import PanelLines, wait_for

SCALE = 0.00958  # m/s² per raw unit of quivvel-fake-iio
GRAVITY = 9.80665


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", required=True, help="build folder with quivvel-headless and the fake accelerometer")
    p.add_argument("--port", type=int, required=True, help="the local backend port the build points at")
    p.add_argument("--seconds", type=float, default=30, help="measuring window per state (30)")
    p.add_argument("--turn", type=float, default=3,
                   help="armed at rest and the two loops are measured alone, in turns of this many seconds (3)")
    p.add_argument("--jolts", type=int, default=5, help="jolts timed (5)")
    p.add_argument("--soak", type=float, default=0, help="minutes of soak run after the figures (0: none)")
    p.add_argument("--profile", type=float, default=0,
                   help="seconds of perf profile of the armed process at rest, and of the reading loop (0: none)")
    p.add_argument("--bare-loop", required=True, help="the bare 100 Hz loop executable")
    p.add_argument("--reading-loop", required=True,
                   help="the 100 Hz loop that reads the three axis files (given the device folder)")
    return p.parse_args()


# --- /proc readings ------------------------------------------------------------------


def tasks(pid):
    try:
        return os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return []


def status_fields(path):
    out = {}
    try:
        with open(path) as f:
            for line in f:
                k, _, v = line.partition(":")
                out[k] = v.strip()
    except (FileNotFoundError, ProcessLookupError):
        pass
    return out


def thread_cpu_ns(pid, tid):
    try:
        with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
            return int(f.read().split()[0])
    except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
        return 0


def thread_switches(pid):
    """Each thread: {tid: (switches, name, where it sleeps, CPU nanoseconds)}."""
    out = {}
    for tid in tasks(pid):
        st = status_fields(f"/proc/{pid}/task/{tid}/status")
        try:
            with open(f"/proc/{pid}/task/{tid}/wchan") as f:
                wchan = f.read().strip() or "-"
        except OSError:
            wchan = "?"
        out[tid] = (int(st.get("voluntary_ctxt_switches", 0)) + int(st.get("nonvoluntary_ctxt_switches", 0)),
                    st.get("Name", "?"), wchan, thread_cpu_ns(pid, tid))
    return out


def snapshot(pid):
    """CPU nanoseconds, context switches (all threads), RSS kB, descriptors, threads."""
    cpu_ns = 0
    switches = 0
    for tid in tasks(pid):
        cpu_ns += thread_cpu_ns(pid, tid)
        st = status_fields(f"/proc/{pid}/task/{tid}/status")
        switches += int(st.get("voluntary_ctxt_switches", 0)) + int(st.get("nonvoluntary_ctxt_switches", 0))
    st = status_fields(f"/proc/{pid}/status")
    rss_kb = int(st.get("VmRSS", "0 kB").split()[0])
    try:
        fds = len(os.listdir(f"/proc/{pid}/fd"))
    except FileNotFoundError:
        fds = 0
    return {
        "t": time.monotonic(),
        "cpu_ns": cpu_ns,
        "switches": switches,
        "rss_kb": rss_kb,
        "fds": fds,
        "threads": int(st.get("Threads", 0)),
    }


def measure(pids, seconds):
    """Figures over `seconds` for each pid, measured over the same window."""
    before = {p: snapshot(p) for p in pids}
    per_thread = {p: thread_switches(p) for p in pids}
    time.sleep(seconds)
    per_thread = {p: (per_thread[p], thread_switches(p)) for p in pids}
    after = {p: snapshot(p) for p in pids}
    out = {}
    for p in pids:
        a, b = before[p], after[p]
        dt = b["t"] - a["t"]
        t0, t1 = per_thread[p]
        busiest = sorted(((t1[t][0] - t0[t][0]) / dt, t, t1[t][1], t1[t][2], (t1[t][3] - t0[t][3]) / 1e3 / dt)
                         for t in t1 if t in t0)
        out[p] = {
            "cpu_pct": 100.0 * (b["cpu_ns"] - a["cpu_ns"]) / 1e9 / dt,
            "wakeups": (b["switches"] - a["switches"]) / dt,
            "rss_mb": b["rss_kb"] / 1024.0,
            "threads": b["threads"],
            "threads_waking": [x for x in reversed(busiest) if x[0] >= 0.1],
        }
    return out


def measure_in_turns(pids, seconds, turn, settle=0.5):
    """Figures for each pid measured alone: the others are stopped (SIGSTOP) while one
    takes its turn of `turn` seconds, in rounds until each has had `seconds`. Side by
    side, one 100 Hz loop's wake-ups make another's cheaper or dearer depending on how
    their phases happen to fall (on this virtual machine by a third either way); alone,
    each wakes as it would on a laptop where nothing else does. Returns the figures of
    each pid over all its turns, and each round's figures."""
    rounds = max(1, round(seconds / turn))
    per_round = []
    for p in pids:
        os.kill(p, signal.SIGSTOP)
    try:
        for _ in range(rounds):
            row = {}
            for p in pids:
                os.kill(p, signal.SIGCONT)
                time.sleep(settle)  # what piled up while it was stopped
                row[p] = measure([p], turn)[p]
                os.kill(p, signal.SIGSTOP)
            per_round.append(row)
    finally:
        for p in pids:
            os.kill(p, signal.SIGCONT)
    out = {}
    for p in pids:
        turns = [row[p] for row in per_round]
        threads = {}
        for f in turns:
            for rate, tid, comm, wchan, cpu_us in f["threads_waking"]:
                t = threads.setdefault(tid, [0.0, tid, comm, wchan, 0.0])
                t[0] += rate / len(turns)
                t[4] += cpu_us / len(turns)
        out[p] = {
            "cpu_pct": statistics.fmean(f["cpu_pct"] for f in turns),
            "wakeups": statistics.fmean(f["wakeups"] for f in turns),
            "rss_mb": turns[-1]["rss_mb"],
            "threads": turns[-1]["threads"],
            "threads_waking": sorted((tuple(t) for t in threads.values()), reverse=True),
        }
    return out, per_round


def thread_lines(name, f):
    """Which threads woke and what they cost, for finding where the wake-ups and CPU go."""
    parts = [f"{tid} {comm} in {wchan}: {rate:.1f}/s, {cpu_us:.0f} µs CPU/s"
             for rate, tid, comm, wchan, cpu_us in f["threads_waking"]]
    return f"  {name} by thread: " + ("; ".join(parts) if parts else "none")


# --- the local backend -------------------------------------------------------------


class Backend:
    def __init__(self, port):
        self.port = port

    def request(self, method, path, body=None, fresh=False):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            data = None if body is None else json.dumps(body)
            headers = {"Content-Type": "application/json"} if data is not None else {}
            conn.request(method, path, body=data, headers=headers)
            r = conn.getresponse()
            text = r.read().decode()
            if r.status >= 300:
                raise RuntimeError(f"{method} {path}: {r.status} {text}")
            return json.loads(text) if text else None
        finally:
            conn.close()

    def patch_user(self, uid, fields):
        return self.request("PATCH", f"/__test/rtdb/users/{uid}.json", fields)

    def user(self, uid):
        return self.request("GET", f"/__test/rtdb/users/{uid}.json") or {}


def fake_system_bus(work, fake_logind, started):
    """A private system bus with dbusmock's logind (one active session of this user) and
    UPower: what a desktop gives Quivvel. Without them every screen-lock read fails and
    keep-awake cannot hold its inhibitor, which no laptop measured here would see.
    Returns the bus address."""
    socket = os.path.join(work, "system_bus")
    address = f"unix:path={socket}"
    started.append(subprocess.Popen(["dbus-daemon", "--session", "--nofork", f"--address={address}"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    wait_for("the private system bus", lambda: os.path.exists(socket), timeout=10)
    env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address)
    for template in ("logind", "upower"):
        started.append(subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--system", "--template", template],
                                        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    subprocess.run(["/usr/bin/python3", fake_logind, "setup"], env=env, check=True)
    return address


# --- Quivvel ---------------------------------------------------------------------------


class Quivvel:
    """quivvel-headless with its panel lines collected from standard output."""

    def __init__(self, exe, env):
        self.proc = subprocess.Popen([exe], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.pid = self.proc.pid
        self.panel = PanelLines(self.proc.stdout)

    def last_panel(self):
        return self.panel.last_panel()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


class FakeAccelerometer:
    def __init__(self, tool, root):
        self.root = root
        subprocess.run([tool, root, "init", "100"], check=True)

    def set_g(self, x, y, z):
        # The tool's format: a right-aligned number in 16 characters, written in place.
        for axis, g in zip("xyz", (x, y, z)):
            raw = round(g * GRAVITY / SCALE)
            fd = os.open(f"{self.root}/iio:device0/in_accel_{axis}_raw", os.O_WRONLY)
            try:
                os.pwrite(fd, f"{raw:>16}\n".encode(), 0)
            finally:
                os.close(fd)


# --- the run ---------------------------------------------------------------------------


def row(name, f):
    return f"| {name} | {f['cpu_pct']:.3f} % | {f['wakeups']:.1f} | {f['rss_mb']:.1f} MB | {f['threads']} |"


def table(rows, references):
    lines = [
        "| State | CPU (share of one core) | Wake-ups/s | Resident memory | Threads |",
        "|---|---|---|---|---|",
    ]
    lines += [row(n, f) for n, f in rows]
    lines += [row(n, f) for n, f in references]
    return "\n".join(lines)


def profile(name, pid, seconds, work):
    """Where a process spends its CPU: perf's samples by thread, library and function."""
    data = os.path.join(work, f"perf-{pid}.data")
    subprocess.run(["perf", "record", "-q", "-F", "2000", "-g", "-p", str(pid), "-o", data, "--", "sleep", str(seconds)],
                   check=True, stdout=subprocess.DEVNULL)
    report = subprocess.run(["perf", "report", "-i", data, "--stdio", "--no-children", "--percent-limit", "1.5",
                             "--sort", "comm,dso,sym", "-g", "none"], check=True, capture_output=True, text=True).stdout
    print(f"profile of {name} ({seconds:g} s):")
    for line in report.splitlines():
        if line.strip() and not line.startswith("#"):
            print("  " + line.rstrip())
    sys.stdout.flush()


def one_round_trip(backend, uid, id_token, n=10):
    """Median time of the GET the monitor makes before it raises an alert, new connection each."""
    times = []
    for _ in range(n):
        t0 = time.perf_counter()
        backend.request("GET", f"/rtdb/users/{uid}.json?auth={id_token}")
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def wait_armed_and_settled(q, backend, uid):
    wait_for("armed", lambda: " armed=1 " in q.last_panel())
    wait_for("the countdown", lambda: 'armCountdown=""' in q.last_panel(), timeout=15)
    time.sleep(1.5)  # the monitor's look and a fresh baseline


def time_jolt(accel, backend, uid):
    poll = http.client.HTTPConnection("127.0.0.1", backend.port, timeout=10)
    try:
        accel.set_g(0, 0, 2)
        t0 = time.perf_counter()
        while True:
            poll.request("GET", f"/__test/rtdb/users/{uid}/alertPending.json")
            if json.loads(poll.getresponse().read() or b"null") is True:
                return time.perf_counter() - t0
            if time.perf_counter() - t0 > 10:
                raise RuntimeError("no alertPending within 10 s of the jolt")
            time.sleep(0.001)
    finally:
        poll.close()
        accel.set_g(0, 0, 1)


def rearm(q, backend, uid):
    backend.patch_user(uid, {"armed": False, "alertPending": False})
    wait_for("disarmed", lambda: " armed=0 " in q.last_panel())
    time.sleep(1.0)
    backend.patch_user(uid, {"armed": True})
    wait_armed_and_settled(q, backend, uid)


def soak(q, accel, tool, backend, uid, minutes):
    start = snapshot(q.pid)
    print(f"soak: {minutes:g} min armed, with shakes, remote disarms and arms, dropped streams", flush=True)
    end = time.monotonic() + minutes * 60
    after_first_minute = None
    cycle = 0
    while time.monotonic() < end:
        if after_first_minute is None and time.monotonic() - start["t"] >= 60:
            after_first_minute = snapshot(q.pid)
        step = cycle % 3
        if step == 0:
            subprocess.run([tool, accel.root, "shake", "1", "0.5"], check=True)
            time.sleep(2)
            rearm(q, backend, uid)
        elif step == 1:
            backend.request("POST", "/__test/expire-id-tokens", {})
            time.sleep(5)
        else:
            rearm(q, backend, uid)
        cycle += 1
        time.sleep(3)
    last = snapshot(q.pid)
    base = after_first_minute or start
    grew = {
        "descriptors": last["fds"] - start["fds"],
        "threads": last["threads"] - start["threads"],
        "rss_kb_after_first_minute": last["rss_kb"] - base["rss_kb"],
    }
    print("| Soak | start | after 1 min | end |")
    print("|---|---|---|---|")
    print(f"| resident memory | {start['rss_kb'] / 1024:.1f} MB | {base['rss_kb'] / 1024:.1f} MB | "
          f"{last['rss_kb'] / 1024:.1f} MB |")
    print(f"| open descriptors | {start['fds']} | {base['fds']} | {last['fds']} |")
    print(f"| threads | {start['threads']} | {base['threads']} | {last['threads']} |")
    verdict = []
    verdict.append("descriptors grew" if grew["descriptors"] > 0 else "descriptors did not grow")
    verdict.append("threads grew" if grew["threads"] > 0 else "threads did not grow")
    rss = grew["rss_kb_after_first_minute"]
    verdict.append(f"resident memory {'grew' if rss > 0 else 'did not grow'} by {max(rss, 0) / 1024:.2f} MB after the first minute"
                   + (" (over 1 MB)" if rss > 1024 else ""))
    print(f"soak over {cycle} cycles: " + "; ".join(verdict), flush=True)


def main():
    args = parse_args()
    exe = os.path.join(args.build, "src", "quivvel-headless")
    tool = os.path.join(args.build, "tools", "quivvel-fake-iio")
    here = os.path.dirname(os.path.abspath(__file__))
    work = tempfile.mkdtemp(prefix="quivvel-battery-")
    # The kernel serves sysfs from memory; a fake device on a disk file system would add
    # that file system's read cost to every reading. /dev/shm is memory too.
    memory_dir = "/dev/shm" if os.path.isdir("/dev/shm") else None
    device_dir = tempfile.mkdtemp(prefix="quivvel-battery-iio-", dir=memory_dir)
    started = []
    try:
        node = subprocess.Popen(
            ["node", os.path.join(here, "..", "localbackend", "server.js"), "--port", str(args.port), "--memory",
             "--test-hooks", "--keep-alive-ms", "30000"],
            stdout=subprocess.PIPE, text=True)
        started.append(node)
        first = node.stdout.readline()
        if "listening" not in first:
            raise RuntimeError(f"local backend did not start: {first!r}")
        backend = Backend(args.port)

        accel = FakeAccelerometer(tool, os.path.join(device_dir, "iio"))
        system_bus = fake_system_bus(work, os.path.join(here, "..", "tests", "e2e", "fake_logind.py"), started)
        env = dict(os.environ, QUIVVEL_IIO_ROOT=accel.root, TMPDIR=work, DBUS_SYSTEM_BUS_ADDRESS=system_bus)

        bare = subprocess.Popen([args.bare_loop])
        started.append(bare)
        reading = subprocess.Popen([args.reading_loop, os.path.join(accel.root, "iio:device0")])
        started.append(reading)
        # Held until their turns, so that every state is measured with no other loop awake.
        for loop in (bare, reading):
            os.kill(loop.pid, signal.SIGSTOP)

        rows = []
        # Signed out.
        q = Quivvel(exe, env)
        started.append(q.proc)
        wait_for("the panel", lambda: q.last_panel() != "")
        time.sleep(3)
        rows.append(("signed out", measure([q.pid], args.seconds)[q.pid]))
        q.stop()

        # Signed in and disarmed: the next start restores a remembered sign-in.
        account = backend.request("POST", "/__test/accounts", {"email": "battery@example.com"})
        uid = account["uid"]
        subprocess.run(["secret-tool", "store", "--label=Quivvel: remembered Google sign-in", "account",
                        "firebase_refresh_token", "service", "app.quivvel.guard"],
                       input=account["refreshToken"], text=True, check=True)
        q = Quivvel(exe, env)
        started.append(q.proc)
        wait_for("signed in", lambda: " signedIn=1 " in q.last_panel())
        backend.patch_user(uid, {"armed": False, "alertPending": False, "notificationDelaySeconds": 0,
                                 "notificationSound": "silent", "sensitivity": "medium"})
        time.sleep(3)
        rows.append(("signed in, disarmed", measure([q.pid], args.seconds)[q.pid]))

        # Armed at rest, with both reference loops measured over the same window.
        backend.patch_user(uid, {"armed": True})
        wait_armed_and_settled(q, backend, uid)
        both, rounds = measure_in_turns([q.pid, bare.pid, reading.pid], args.seconds, args.turn)
        rows.append(("armed at rest", both[q.pid]))
        bare_figures = both[bare.pid]
        reading_figures = both[reading.pid]
        if args.profile > 0:
            for name, pid in (("armed at rest", q.pid), ("reading loop", reading.pid)):
                profile(name, pid, args.profile, work)

        print(f"machine: {os.uname().machine}, {os.cpu_count()} cores, load {os.getloadavg()[0]:.2f} "
              f"(1 min), kernel {os.uname().release}")
        print(table(rows, [("bare 100 Hz loop (in turns with armed at rest)", bare_figures),
                           ("reading loop: 100 Hz, three preads (in turns with armed at rest)", reading_figures)]))
        for name, f in rows:
            print(thread_lines(name, f))
        armed = rows[-1][1]
        print(f"armed at rest / bare loop: CPU {armed['cpu_pct'] / bare_figures['cpu_pct']:.2f}x, "
              f"wake-ups {armed['wakeups'] / bare_figures['wakeups']:.2f}x", flush=True)
        print(f"armed at rest / reading loop: CPU {armed['cpu_pct'] / reading_figures['cpu_pct']:.2f}x, "
              f"wake-ups {armed['wakeups'] / reading_figures['wakeups']:.2f}x", flush=True)
        for name, ref in (("bare loop", bare.pid), ("reading loop", reading.pid)):
            ratios = sorted(r[q.pid]["cpu_pct"] / r[ref]["cpu_pct"] for r in rounds)
            print(f"  by round ({len(ratios)} of {args.turn:g} s), armed at rest / {name}: "
                  f"{ratios[0]:.2f}x to {ratios[-1]:.2f}x, median {statistics.median(ratios):.2f}x", flush=True)
        # What arming adds on top of the signed-in workers: the motion path alone.
        signed_in = rows[-2][1]
        print(f"motion path (armed at rest minus signed in, disarmed) / bare loop: CPU "
              f"{(armed['cpu_pct'] - signed_in['cpu_pct']) / bare_figures['cpu_pct']:.2f}x", flush=True)
        for loop in (bare, reading):
            loop.terminate()
            loop.wait()

        id_token = backend.request("POST", "/__test/accounts", {"email": "battery@example.com"})["idToken"]
        rt = one_round_trip(backend, uid, id_token)
        jolts = []
        for i in range(args.jolts):
            jolts.append(time_jolt(accel, backend, uid))
            rearm(q, backend, uid)
        print(f"jolt to alertPending (delay 0, {len(jolts)} jolts): median {statistics.median(jolts) * 1000:.1f} ms, "
              f"max {max(jolts) * 1000:.1f} ms; one round trip {rt * 1000:.1f} ms "
              f"(median {statistics.median(jolts) / rt:.1f} round trips)", flush=True)

        if args.soak > 0:
            soak(q, accel, tool, backend, uid, args.soak)
        q.stop()
    finally:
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
