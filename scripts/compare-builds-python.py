"""The Python package's part of scripts/compare-builds.

    python3 compare-builds-python.py DATASET BLOCK_SIZE [BLOCK_FILE...]

Run in a scratch directory with the build's python/ on PYTHONPATH and a
store made by `streamminer init program.store` there. DATASET is a text
transaction file over the items below NUM_ITEMS (compare-builds gives
mushroom's first 6000 transactions, which the supports below are chosen
for); the blocks of the streams are its lines cut every BLOCK_SIZE lines,
and the BLOCK_FILEs are the first of those blocks as files (`xact split` of
the dataset). Prints what the package returns and writes every DataFrame as
<name>.txt in a stable text form (one line per row, the itemsets' items
sorted), so that two builds can be compared byte for byte.
"""

import sys
import traceback

import numpy as np
import pandas as pd

import blockminer

# The stores' num_items: mushroom's items are below it.
NUM_ITEMS = 120


def itemset_text(itemset):
    return " ".join(str(item) for item in sorted(itemset, key=str))


def cell_text(value):
    if isinstance(value, frozenset):
        return itemset_text(value)
    if isinstance(value, float):
        return repr(value)
    return str(value)


def write_frame(name, frame):
    """The frame as <name>.txt: its columns and dtypes, then its rows in
    the order the package gives them."""
    with open(f"{name}.txt", "w", encoding="utf-8") as out:
        out.write("\t".join(f"{c}:{frame[c].dtype}" for c in frame.columns)
                  + "\n")
        for row in frame.itertuples(index=False):
            out.write("\t".join(cell_text(v) for v in row) + "\n")
    print(f"{name}: {len(frame)} rows")


def show_model(name, model):
    print(f"{name}: num_transactions {model.num_transactions} "
          f"threshold {model.threshold}")
    write_frame(f"{name}.frequent", model.frequent)
    write_frame(f"{name}.border", model.border)


def show_step(name, step):
    if step.skipped_as is not None:
        print(f"{name}: skipped as block {step.skipped_as}")
        return
    deviation = None if step.deviation is None else repr(step.deviation)
    print(f"{name}: block {step.block} first {step.first} last {step.last} "
          f"num_transactions {step.num_transactions} threshold "
          f"{step.threshold} num_frequent {step.num_frequent} "
          f"deviation {deviation}")
    write_frame(f"{name}.entered", step.entered)
    write_frame(f"{name}.left", step.left)


def show_stream(name, stream):
    # at_least is newer than the rest.
    at_least = getattr(stream, "at_least", "(none)")
    print(f"{name}: num_items {stream.num_items} min_support "
          f"{stream.min_support!r} window {stream.window} lazy {stream.lazy} "
          f"at_least {at_least}")
    snapshot = stream.snapshot()
    # Each block's time of adding is left out, as its type.
    blocks = [(number, block_name, transactions, type(added).__name__)
              for number, block_name, transactions, added in snapshot.blocks]
    print(f"{name}: num_transactions {snapshot.num_transactions} threshold "
          f"{snapshot.threshold} blocks {blocks}")
    write_frame(f"{name}.frequent", snapshot.frequent)
    write_frame(f"{name}.rules", snapshot.rules(min_confidence=0.9,
                                                min_lift=1.05))


def as_rows(block):
    return block


def as_array(block):
    """The block as a 2-D 0/1 array, column k item k."""
    array = np.zeros((len(block), NUM_ITEMS), dtype=np.uint8)
    for t, row in enumerate(block):
        array[t, row] = 1
    return array


def as_csr(block):
    """The block as sparse rows (indptr, indices)."""
    indptr = np.cumsum([0] + [len(row) for row in block], dtype=np.int64)
    indices = np.array([i for row in block for i in row], dtype=np.int64)
    return indptr, indices


def show_failure(what, call):
    """Runs call, which must fail, and prints the exception's kind and
    message."""
    try:
        call()
    except Exception as e:  # pylint: disable=broad-except
        print(f"{what}: {type(e).__name__}: {e}")
    else:
        print(f"{what}: no exception")


def section(name, run):
    """Runs one part of the comparison; a failure is printed (the traceback
    to standard error) and the next part still runs."""
    try:
        run()
    except Exception as e:  # pylint: disable=broad-except
        print(f"{name}: failed: {type(e).__name__}: {e}")
        traceback.print_exc()


def mine_models(dataset, rows):
    """mine: the file at a count; the rows at a fraction whose product with
    the number of transactions is a whole number only as a decimal (0.55 x
    6000 is 3300.0000000000005 in floating point); labels, from a DataFrame
    of booleans, at a fraction whose product is not whole."""
    show_model("mine.count", blockminer.mine(dataset, 4000))
    show_model("mine.fraction", blockminer.mine(rows, 0.55))
    half = rows[:len(rows) // 2]
    items = sorted({item for row in half for item in row})
    rowsets = [set(row) for row in half]
    onehot = pd.DataFrame({f"i{item}": [item in row for row in rowsets]
                           for item in items})
    labelled = blockminer.mine(onehot, 0.6667)
    show_model("mine.labels", labelled)
    write_frame("mine.labels.rules", labelled.rules(min_confidence=0.95))


def deviations(rows):
    """deviation of the two halves, each way. Of a half of 3000: 0.6044 is
    1813.2, where the rounding decides (224 itemsets of the first half count
    1813); 0.29 is 870, which floating point puts below it."""
    half = len(rows) // 2
    for support in (0.6044, 0.29):
        for difference in ("absolute", "relative"):
            for aggregate in ("sum", "max"):
                value = blockminer.deviation(rows[:half], rows[half:], support,
                                             difference, aggregate)
                print(f"deviation {support} {difference} {aggregate}: "
                      f"{value!r}")


def python_store(blocks, block_files):
    """A window store made here over all but the last block: the blocks
    given as files, the others as rows and as a 0/1 array in turn; then a
    file added before, skipped, and a block with an item past num_items,
    refused. 0.606 of a block of 1500 is 909, the count of 64 itemsets of
    the first: the store's rule decides them."""
    stream = blockminer.Stream("python.store", num_items=NUM_ITEMS,
                               min_support=0.606, window=2)
    for k, path in enumerate(block_files):
        show_step(f"python.store.{k}", stream.add(path))
    forms = (as_rows, as_array)
    for k in range(len(block_files), len(blocks) - 1):
        form = forms[(k - len(block_files)) % len(forms)]
        show_step(f"python.store.{k}", stream.add(form(blocks[k])))
    if block_files:
        show_step("python.store.again", stream.add(block_files[0]))
    show_failure("an item past num_items",
                 lambda: stream.add([[0, 1], [NUM_ITEMS]]))
    show_stream("python.store", stream)


def program_store(blocks):
    """The store made by streamminer init (its own rule), taken up here,
    the blocks given as CSR arrays."""
    stream = blockminer.Stream.open("program.store")
    for k, block in enumerate(blocks):
        show_step(f"program.store.{k}", stream.add(as_csr(block)))
    show_stream("program.store", stream)


def labels_store(blocks):
    """A label stream of the first two blocks, over every block."""
    stream = blockminer.Stream.create("labels.store", num_items=NUM_ITEMS,
                                      min_support=0.6)
    for k, block in enumerate(blocks[:2]):
        show_step(f"labels.store.{k}",
                  stream.add([[f"i{item}" for item in row] for row in block]))
    show_stream("labels.store", stream)


def failures(rows):
    show_failure("mine at 0", lambda: blockminer.mine(rows, 0))
    show_failure("mine at 1.5", lambda: blockminer.mine(rows, 1.5))
    show_failure("mine of a missing file",
                 lambda: blockminer.mine("no-such-file", 2))
    show_failure("open of no store", lambda: blockminer.Stream.open("none"))
    show_failure("create over a store", lambda: blockminer.Stream.create(
        "python.store", num_items=NUM_ITEMS, min_support=0.606))


def main():
    dataset, block_size, block_files = (sys.argv[1], int(sys.argv[2]),
                                        sys.argv[3:])
    with open(dataset, encoding="ascii") as f:
        rows = [[int(item) for item in line.split()] for line in f]
    blocks = [rows[k:k + block_size] for k in range(0, len(rows), block_size)]
    section("mine", lambda: mine_models(dataset, rows))
    section("deviation", lambda: deviations(rows))
    section("python.store", lambda: python_store(blocks, block_files))
    section("program.store", lambda: program_store(blocks))
    section("labels.store", lambda: labels_store(blocks))
    section("failures", lambda: failures(rows))


if __name__ == "__main__":
    main()
