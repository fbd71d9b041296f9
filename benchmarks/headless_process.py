"""What the benchmarks share about driving quivvel-headless: its panel lines, collected
from standard output as it runs, and waiting for a condition on them."""

import threading
import time


class PanelLines:
    """Collects every line a process writes to its standard output (a text pipe)."""

    def __init__(self, stdout):
        self.lines = []
        self.mu = threading.Lock()
        threading.Thread(target=self._collect, args=(stdout,), daemon=True).start()

    def _collect(self, stdout):
        for line in stdout:
            with self.mu:
                self.lines.append(line.rstrip("\n"))

    def last_panel(self):
        """The latest panel update quivvel-headless printed, or ""."""
        with self.mu:
            for line in reversed(self.lines):
                if line.startswith("panel "):
                    return line
        return ""


def wait_for(what, done, timeout=30.0, step=0.05):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if done():
            return
        time.sleep(step)
    raise RuntimeError(f"timed out waiting for {what}")
