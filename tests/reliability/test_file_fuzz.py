"""Mutated, truncated and re-terminated files for every file reader of palora and dynamo.

Seeds are well-formed files (tests/reliability/seeds.py); the mutations
(mutate.py) cut, duplicate and replace text and bytes, switch line endings
(LF, CR LF, CR, mixed), and for JSON put wrong member types, bad base64,
ragged arrays and huge counts in. Each reader runs in a child process with a
per-file watchdog and an address-space limit: a crash, a hang, SystemError and
MemoryError are failures; every other exception is the reader's answer to a
bad file. Readers that have not landed yet are skipped.

TESSRA_FUZZ_EXAMPLES scales the run (files per reader = 10 x its value).
"""

import pytest

from tests.reliability.harness import child
from tests.reliability.harness import file_driver

READERS = list(file_driver.READERS)


@pytest.mark.parametrize("reader", READERS)
def test_reader_survives_mutated_files(reader):
    try:
        if not file_driver.available(reader):
            pytest.skip(f"{reader}: the reader has not landed yet")
    except ImportError as exc:
        pytest.skip(f"{reader}: {exc}")
    seed = child.fuzz_seed()
    examples = child.examples(20)
    # the files are small (kilobytes): a parse that takes seconds is already runaway backtracking
    config = {"reader": reader, "examples": 10 * examples, "seed": seed, "call_timeout": child.call_timeout() // 3}
    stats, crashes = child.run_batches("file_driver", config, batch_timeout=child.batch_timeout(examples),
                                        restarts=0)
    assert not crashes, child.format_crashes(crashes, seed)
    child.FIGURES.append(("file fuzz", reader, stats))
    assert not stats["findings"], f"seed {seed}:\n" + "\n".join(
        f"- {f['what']}\n  {f['input']}\n  file: {f['data'][:600]!r}" for f in stats["findings"])
