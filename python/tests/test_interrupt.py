"""Ctrl-C during a long mine: SIGINT raises KeyboardInterrupt within a
second, and the interpreter goes on mining; other threads run while a mine
works without the interpreter's lock."""

import os
import signal
import subprocess
import sys
import threading
import time

import blockminer
from conftest import as_dict

# Dense baskets at a low count: more itemsets than any machine would list,
# so the mine is still running whenever the signal comes.
ENDLESS = """
import numpy as np
rng = np.random.default_rng(1)
ENDLESS = [rng.choice(60, size=45, replace=False).tolist()
           for _ in range(3000)]
"""

CHILD = ENDLESS + """
import sys, time
import blockminer
print("mining", flush=True)
try:
    blockminer.mine(ENDLESS, 30)
    print("finished")
except KeyboardInterrupt:
    print("interrupted", flush=True)
model = blockminer.mine([[1, 2], [1, 2], [2]], 2)
print("goes on", len(model.frequent), flush=True)
"""


def test_sigint_stops_a_long_mine_within_a_second():
    child = subprocess.Popen([sys.executable, "-c", CHILD],
                             stdout=subprocess.PIPE, text=True,
                             env=dict(os.environ))
    try:
        assert child.stdout.readline() == "mining\n"
        time.sleep(1.0)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        assert child.stdout.readline() == "interrupted\n"
        assert time.monotonic() - sent < 1.0
        assert child.stdout.readline() == "goes on 3\n"
        assert child.wait(timeout=60) == 0
    finally:
        child.kill()
        child.wait()


def test_other_threads_run_while_a_mine_works():
    scope = {}
    exec(ENDLESS, scope)
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(time.monotonic())
            time.sleep(0.01)

    def interrupt_soon():
        time.sleep(1.0)
        stop.set()
        import _thread
        _thread.interrupt_main()

    threading.Thread(target=tick).start()
    threading.Thread(target=interrupt_soon).start()
    started = time.monotonic()
    try:
        blockminer.mine(scope["ENDLESS"], 30)
    except KeyboardInterrupt:
        pass
    assert time.monotonic() - started < 2.5
    assert len(ticks) > 20  # the ticker ran all along
    assert as_dict(blockminer.mine([[1], [1]], 2).frequent) == {
        frozenset([1]): 2}
