"""Threads: several read different files at once, with the GIL released,
and get what one thread alone gets; calls on one Formula from several
threads wait for each other."""

import os
import sys
import threading
import time

import pytest

import qcirfmt

SHAPES = [("random", 200000, False), ("deep", 100000, True), ("few", 200000, False), ("wide", 100000, False),
          ("random", 100000, True), ("chain", 50000, False)]


@pytest.fixture(scope="module")
def inputs(tmp_path_factory, generate):
    folder = tmp_path_factory.mktemp("threads")
    return [generate(str(folder / f"{i}.qcir"), shape, count, numbered)
            for i, (shape, count, numbered) in enumerate(SHAPES)]


def test_reading_different_files_at_once(inputs):
    alone = [qcirfmt.read(path).to_qdimacs() for path in inputs]
    results = [None] * len(inputs)
    start = threading.Barrier(len(inputs))

    def convert(i):
        start.wait()
        results[i] = qcirfmt.read(inputs[i]).to_qdimacs()

    for _ in range(3):
        threads = [threading.Thread(target=convert, args=(i,)) for i in range(len(inputs))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert results == alone


def test_reading_releases_the_gil(inputs):
    """This thread runs Python code while another is inside a read.

    The progress function is a built-in (dict.__setitem__), which runs no
    Python code, so the reading thread never offers the GIL between its first
    and its last progress call (bytes == size) unless the read released it:
    only then can this thread see the read in between.
    """
    path = inputs[0]
    size = os.path.getsize(path)
    inside = 0
    for _ in range(3):
        calls = {}
        done = threading.Event()

        def read():
            try:
                qcirfmt.read(path, progress=calls.__setitem__)
            finally:
                done.set()

        thread = threading.Thread(target=read)
        thread.start()
        while not done.is_set():
            if calls and size not in calls:
                inside += 1
        thread.join()
        assert calls[size] == size
    assert inside > 0


def test_one_formula_from_several_threads(inputs):
    f = qcirfmt.read(inputs[1])
    expected = (f.to_qcir(), f.to_qdimacs(), [g.name for g in f.gates])
    results = []
    errors = []

    def use():
        try:
            for _ in range(5):
                results.append((f.to_qcir(), f.to_qdimacs(), [g.name for g in f.gates]))
        except BaseException as error:  # noqa: B902
            errors.append(error)

    threads = [threading.Thread(target=use) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not errors and results == [expected] * 20


def test_cnf_lets_other_threads_run(inputs):
    """Another thread counts while cnf() runs. With a switch interval that
    never runs out, this thread gives up the GIL only where a call releases
    it, and the counting thread gives it back at each step (sleep(0))."""
    f = qcirfmt.read(inputs[1])
    count = 0
    stop = False

    def counter():
        nonlocal count
        while not stop:
            count += 1
            time.sleep(0)

    interval = sys.getswitchinterval()
    thread = threading.Thread(target=counter)
    thread.start()
    sys.setswitchinterval(1000)
    try:
        before = count
        clauses = f.cnf().clauses
        during = count - before
    finally:
        sys.setswitchinterval(interval)
        stop = True
        thread.join()
    assert len(clauses) > 4 * 65536 and during > 0


def test_comparisons_both_ways_at_once(inputs):
    """f == g in one thread and g == f in another hold both formulas: in
    one order, so that neither waits for the other for ever."""
    f, g = qcirfmt.read(inputs[1]), qcirfmt.read(inputs[1])
    results = []

    def compare(a, b):
        results.extend(a == b for _ in range(20))

    threads = [threading.Thread(target=compare, args=pair) for pair in ((f, g), (g, f))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == [True] * 40
