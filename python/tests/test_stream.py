"""Stream against windowminer and streamminer over the same blocks (what
entered, what left and what is frequent after every block), stores passed
between Python and streamminer both ways, label streams and their labels
file, and the refusals that leave a store as it was."""

import fractions
import math
import subprocess

import pytest

import blockminer
from conftest import (as_dict, one_hot, program, random_xacts,
                      read_itemset_file, run, write_text)

NUM_ITEMS = 24
MIN_SUP = 0.05


def blocks(seed, count=5):
    return [random_xacts(seed + b, num_xacts=150 + 40 * b, patterns=3)
            for b in range(count)]


def write_blocks(tmp_path, xact_blocks):
    name = tmp_path / "seq"
    for b, xacts in enumerate(xact_blocks):
        write_text(tmp_path / f"seq.blk{b}", xacts)
    return name


def window_lines(stdout):
    """windowminer's lines after its header, as lists of fields."""
    return [line.split("\t") for line in stdout.splitlines()[1:]]


def expect_step(step, line, out_dir, b, to_label=lambda s: s):
    block, first, last, xacts, threshold, frequent = map(int, line[:6])
    assert (step.block, step.first, step.last) == (block, first, last)
    # windowminer prints the count a frequent itemset passes; Python gives
    # the least count one has.
    assert (step.num_transactions, step.threshold,
            step.num_frequent) == (xacts, threshold + 1, frequent)
    if line[8] == "-":
        assert step.deviation is None
    else:
        assert step.deviation == pytest.approx(float(line[8]), abs=1e-6)
    for which, frame in (("entered", step.entered), ("left", step.left)):
        want = read_itemset_file(out_dir / f"window.{b}.{which}")
        assert as_dict(frame) == {to_label(s): c for s, c in want.items()}


@pytest.mark.parametrize("window,lazy", [(None, False), (2, False), (2, True),
                                         (3, True)])
@pytest.mark.parametrize("form", ["lists", "files", "one-hot DataFrames"])
def test_a_stream_equals_windowminer(window, lazy, form, tmp_path):
    xact_blocks = blocks(20)
    name = write_blocks(tmp_path, xact_blocks)
    out = tmp_path / "out"
    out.mkdir()
    done = run(program("windowminer"), "-i", name, "-n", NUM_ITEMS, "-m",
               MIN_SUP, "-k", len(xact_blocks), "-W",
               window or len(xact_blocks), "-l", int(lazy), "-o", out)
    lines = window_lines(done.stdout)
    # A store made by streamminer keeps windowminer's rule.
    stream = programs_stream(tmp_path / "store", window, lazy)
    for b, xacts in enumerate(xact_blocks):
        data = {"lists": xacts, "files": tmp_path / f"seq.blk{b}",
                "one-hot DataFrames": one_hot(xacts, range(NUM_ITEMS))}[form]
        step = stream.add(data)
        expect_step(step, lines[b], out, b)
        assert as_dict(stream.frequent) == read_itemset_file(
            out / f"window.{b}.frequent")


def test_a_label_stream_equals_windowminer_on_the_numbers(tmp_path):
    xact_blocks = blocks(30, count=4)
    name = write_blocks(tmp_path, xact_blocks)
    out = tmp_path / "out"
    out.mkdir()
    done = run(program("windowminer"), "-i", name, "-n", NUM_ITEMS, "-m",
               MIN_SUP, "-k", 4, "-W", 2, "-o", out)
    label = lambda i: f"sku-{i:03d}"
    to_label = lambda s: frozenset(label(i) for i in s)
    stream = programs_stream(tmp_path / "store", 2, False)
    for b, xacts in enumerate(xact_blocks):
        # Each block brings its labels in another order.
        labelled = [[label(i) for i in reversed(t)] for t in xacts[::-1]]
        step = blockminer.Stream(tmp_path / "store").add(labelled)
        expect_step(step, window_lines(done.stdout)[b], out, b, to_label)
        assert as_dict(stream.frequent) == {
            to_label(s): c
            for s, c in read_itemset_file(out / f"window.{b}.frequent").items()}
    assert (tmp_path / "store" / "labels").exists()


def programs_stream(store, window, lazy):
    init = [program("streamminer"), "init", store, "-n", NUM_ITEMS, "-m",
            MIN_SUP, "-l", int(lazy)]
    run(*init, *(["-W", window] if window else []))
    stream = blockminer.Stream(store)
    assert not stream.at_least
    return stream


@pytest.mark.parametrize("window,lazy", [(None, False), (2, False), (2, True),
                                         (3, True)])
def test_a_python_stream_equals_mine_of_its_window(window, lazy, tmp_path):
    # Blocks of 40 to 100 transactions at 0.05 and 0.25: most windows'
    # products are whole, where an itemset at exactly f x N is frequent, as
    # it is for mine() at the same min_support.
    sizes = [40, 60, 100, 80, 40, 60]
    xact_blocks = [random_xacts(60 + b, num_xacts=n, patterns=3)
                   for b, n in enumerate(sizes)]
    for min_support in (0.05, 0.25):
        stream = blockminer.Stream(tmp_path / f"store{min_support}",
                                   NUM_ITEMS, min_support, window=window,
                                   lazy=lazy)
        assert stream.at_least
        for b, xacts in enumerate(xact_blocks):
            step = stream.add(xacts)
            first = 0 if window is None else max(0, b - window + 1)
            in_window = [t for blk in xact_blocks[first:b + 1] for t in blk]
            model = blockminer.mine(in_window, min_support)
            assert step.threshold == model.threshold
            assert step.num_frequent == len(model.frequent)
            assert as_dict(stream.frequent) == as_dict(model.frequent)


def streamminer_frequent(store):
    return itemsets_of_text(run(program("streamminer"), "frequent",
                                store).stdout)


def itemsets_of_text(text):
    """{frozenset of ints: count} from lines in mine -o's format."""
    out = {}
    for line in text.splitlines():
        items, count = line.rsplit(" (", 1)
        out[frozenset(map(int, items.split()))] = int(count.rstrip(")"))
    return out


def test_a_store_made_by_python_is_read_by_streamminer(tmp_path):
    store = tmp_path / "store"
    stream = blockminer.Stream(store, NUM_ITEMS, MIN_SUP, window=2)
    for xacts in blocks(40, count=3):
        stream.add(xacts)
    assert streamminer_frequent(store) == as_dict(stream.frequent)
    info = run(program("streamminer"), "info", store).stdout
    assert "blocks in the model\t2" in info
    assert "support rule\tat-least" in info
    assert f"threshold\t{stream.threshold - 1}" in info
    history = run(program("streamminer"), "history", store).stdout
    assert "\n2\t<python>\t" in history
    # streamminer goes on from it, and Python reads what it added.
    block = write_text(tmp_path / "more.txt", random_xacts(99))
    run(program("streamminer"), "add", store, block)
    assert as_dict(stream.frequent) == streamminer_frequent(store)
    assert [b[0] for b in stream.blocks] == [2, 3]


def test_a_store_made_by_streamminer_is_read_and_continued_by_python(
        tmp_path):
    xact_blocks = blocks(50, count=4)
    name = write_blocks(tmp_path, xact_blocks)
    store = tmp_path / "store"
    run(program("streamminer"), "init", store, "-n", NUM_ITEMS, "-m", MIN_SUP,
        "-W", 3)
    run(program("streamminer"), "add", store, f"{name}.blk0", f"{name}.blk1")
    stream = blockminer.Stream(store)
    assert (stream.num_items, stream.min_support, stream.window,
            stream.lazy) == (NUM_ITEMS, MIN_SUP, 3, False)
    assert as_dict(stream.frequent) == streamminer_frequent(store)
    stream.add(xact_blocks[2])
    # The whole sequence through streamminer alone gives the same model.
    alone = tmp_path / "alone"
    run(program("streamminer"), "init", alone, "-n", NUM_ITEMS, "-m", MIN_SUP,
        "-W", 3)
    run(program("streamminer"), "add", alone, *[f"{name}.blk{b}"
                                                for b in range(3)])
    assert streamminer_frequent(store) == streamminer_frequent(alone)
    # A block file added again is skipped, as streamminer skips it.
    assert stream.add(f"{name}.blk1").skipped_as == 1


def test_streamminer_keeps_the_labels_file_and_removes_a_leftover_copy(
        tmp_path):
    store = tmp_path / "store"
    stream = blockminer.Stream(store, 10, 0.3)
    stream.add(4 * [["a", "b"], ["a"], ["b", "c"]])
    (store / "labels.tmp").write_bytes(b"left by a crash")
    block = write_text(tmp_path / "numbers.txt", 4 * [[0, 1], [0]])
    run(program("streamminer"), "add", store, block)
    assert (store / "labels").exists()
    assert not (store / "labels.tmp").exists()
    # 20 transactions, threshold 6: "a" (item 0) is in 16, "b" in 12.
    assert as_dict(stream.frequent) == {frozenset(["a"]): 16,
                                        frozenset(["b"]): 12,
                                        frozenset(["a", "b"]): 8}


def stream_with_blocks(tmp_path, labels=False):
    store = tmp_path / "store"
    stream = blockminer.Stream(store, 6, 0.3, window=2)
    stream.add(5 * ([["a", "b"], ["a", "c"]] if labels else [[1, 2], [1, 3]]))
    return store, stream


def damage_labels(store):
    data = bytearray((store / "labels").read_bytes())
    data[-12] ^= 0xFF
    (store / "labels").write_bytes(bytes(data))


def truncate_state(store):
    state = store / "state"
    state.write_bytes(state.read_bytes()[:40])


REFUSALS = [
    # (name, labelled stream, damage to the store or None, block, exception,
    #  words)
    ("item not below num_items", False, None, [[1, 6]], ValueError,
     "6 in transaction 0 is not below num_items (6)"),
    ("labels into a stream of numbers", False, None, [["a"]], ValueError,
     "cannot be mixed with labelled"),
    ("a file into a label stream", True, None, "FILE", ValueError,
     "cannot be mixed with labelled"),
    ("more labels than num_items", True, None,
     [["a", "b", "c", "d", "e", "f", "g"]], ValueError,
     "one more than num_items (6) labels"),
    ("a label neither str nor int", True, None, [["a", (1, 2)]], ValueError,
     "str or int, not tuple"),
    ("an empty block", False, None, [], ValueError, "the block holds no"),
    ("damaged labels", True, damage_labels, [["a"]], ValueError,
     "labels: checksum mismatch"),
    ("truncated state", False, truncate_state, [[1]], ValueError,
     "state: 40 bytes where the header announces"),
    ("a missing block file", False, None, "MISSING", FileNotFoundError,
     "missing.txt"),
]


@pytest.mark.parametrize("name,labels,damage,block,error,words", REFUSALS,
                         ids=[r[0] for r in REFUSALS])
def test_refusals_leave_the_store_as_it_was(name, labels, damage, block,
                                            error, words, tmp_path):
    store, stream = stream_with_blocks(tmp_path, labels)
    if damage is not None:
        damage(store)
    if block == "FILE":
        block = write_text(tmp_path / "b.txt", [[1]])
    elif block == "MISSING":
        block = tmp_path / "missing.txt"
    before = {p.name: p.read_bytes() for p in store.iterdir()}
    with pytest.raises(error) as raised:
        stream.add(block)
    assert words in str(raised.value)
    assert {p.name: p.read_bytes() for p in store.iterdir()} == before


@pytest.mark.parametrize("args,error,words", [
    ((), ValueError, "needs num_items and min_support"),
    ((0, 0.1), ValueError, "num_items must be an int from 1"),
    ((2**40, 0.1), ValueError, "num_items must be an int from 1"),
    ((10, 0), ValueError, "min_support must be greater than 0"),
    ((10, 1.5), ValueError, "min_support must be greater than 0"),
    ((10, "0.1"), TypeError, "min_support must be a fraction"),
    ((10.0, 0.1), TypeError, "num_items must be an int"),
    ((10, 0.1, 0), ValueError, "window must be an int from 1"),
])
def test_a_new_stream_needs_good_parameters(args, error, words, tmp_path):
    with pytest.raises(error, match=words):
        blockminer.Stream(tmp_path / "store", *args)
    assert not (tmp_path / "store").exists()


def test_create_and_open_say_which_they_mean(tmp_path):
    store = tmp_path / "store"
    with pytest.raises(blockminer.FileNotFound):
        blockminer.Stream.open(store)
    stream = blockminer.Stream.create(store, 10, 0.1, window=2)
    assert (stream.num_items, stream.window) == (10, 2)
    with pytest.raises(blockminer.DataError, match="exists already"):
        blockminer.Stream.create(store, 10, 0.1)
    assert blockminer.Stream.open(store).window == 2


def test_a_snapshot_is_one_state_while_adds_run(tmp_path):
    # While streamminer adds blocks of different sizes, every snapshot's
    # threshold is the one its own transactions give (ceil(f x N)), and its
    # frequent itemsets are counted over them.
    store = tmp_path / "store"
    stream = blockminer.Stream(store, NUM_ITEMS, 0.25, window=2)
    blocks = [write_text(tmp_path / f"b{k}.txt",
                         random_xacts(30 + k, num_xacts=2000 + 577 * k))
              for k in range(8)]
    stream.add(str(blocks[0]))
    adder = subprocess.Popen([str(program("streamminer")), "add", str(store)]
                             + [str(b) for b in blocks[1:]],
                             stdout=subprocess.DEVNULL)
    seen = set()
    while adder.poll() is None or not seen:
        snap = stream.snapshot()
        n = snap.num_transactions
        assert snap.threshold == math.ceil(fractions.Fraction(1, 4) * n)
        assert sum(b[2] for b in snap.blocks) == n
        frame = snap.frequent
        assert (frame["count"] >= snap.threshold).all()
        assert (frame["support"] == frame["count"] / n).all()
        seen.add(n)
    assert adder.wait() == 0
    # Interleaving is up to the machine; consistency is what is checked.
    assert seen


def test_opening_with_other_parameters_or_no_store_is_refused(tmp_path):
    blockminer.Stream(tmp_path / "store", 10, 0.1)
    with pytest.raises(ValueError, match="num_items 10, not 12"):
        blockminer.Stream(tmp_path / "store", 12)
    (tmp_path / "plain").mkdir()
    with pytest.raises(ValueError, match="not a store"):
        blockminer.Stream(tmp_path / "plain")
