"""Crafted output files parse in time and memory linear in their size.

Each shape once took minutes at the size given here (quadratic matching), the
v19 ones nested the same way also tens of GB, the v17 ones of short lines up to
150 bytes a character; a parse now takes well under a second. They run in a child process under the per-parse watchdog of the file
fuzzing, so a relapse fails as a hang with its stack rather than stalling the
suite; the results are checked too (all empty), and where Linux tells the peak
memory of a process (not under the sanitizers, whose own memory it counts), the
memory a parse takes beyond the text is held to 40 bytes a character.
"""

import subprocess
import sys
import textwrap

import pytest

from tests.reliability.harness import child

MB = 1_000_000
BYTES_PER_CHARACTER = 40

CASES = [
    ("v17", "v17_bracket_line", 2 * MB),
    ("v17", "v17_openings", 8 * MB),
    ("v17", "v17_openings_reaching_a_closing", 8 * MB),
    ("v17", "v17_openings_named_apart", 8 * MB),
    ("v17", "v17_empty_lines", 8 * MB),
    ("v17", "v17_openings_alone", 8 * MB),
    ("v17", "v17_one_character_lines", 8 * MB),
    ("v17", "v17_distinct_names", 8 * MB),
    ("v19", "v19_openings", 24 * MB),
    ("v19", "v19_openings_named_apart", 24 * MB),
    ("v19", "v19_openings_nested", 24 * MB),
    ("v19", "v19_openings_nested_same_way", 24 * MB),
    ("v19", "v19_openings_nested_beyond_closings", 24 * MB),
    ("v19", "v19_distinct_tokens", 24 * MB),
    ("v19", "v19_tokens_repeated_after_closing", 24 * MB),
    ("v19", "v19_wide_character_tokens", 8 * MB),
    ("v19", "v19_fibonacci_tokens", 24 * MB),
    ("v19", "v19_de_bruijn_tokens", 24 * MB),
]


@pytest.mark.parametrize("version, shape, size", CASES, ids=[c[1] for c in CASES])
def test_crafted_section_parses_under_the_watchdog(version, shape, size):
    code = textwrap.dedent(f"""
        import faulthandler, sys, warnings
        from tests.oracles import palora_crafted_files as crafted
        from tessra.external import palora
        warnings.simplefilter("ignore")
        text = crafted.{shape}({size})
        if {version!r} == "v17":
            parser = palora._PreliminaryTensionParserV17.__new__(palora._PreliminaryTensionParserV17, None)
            parser._raw_results = text
            parse = lambda: parser.results(False)
            empty = {{"pile_groups": [], "data": {{}}}}
        else:
            parse = lambda: palora._ParserV19._parse_tables(text, False)
            empty = {{}}

        def kb(field):
            with open("/proc/self/status") as f:
                return next(int(line.split()[1]) for line in f if line.startswith(field + ":"))

        try:
            with open("/proc/self/clear_refs", "w") as f:  # the peak starts again from here
                f.write("5")
            before = kb("VmRSS")
        except (OSError, StopIteration):
            before = None
        faulthandler.dump_traceback_later({child.call_timeout()}, exit=True)
        result = parse()
        faulthandler.cancel_dump_traceback_later()
        assert result == empty, str(result)[:500]
        if before is not None and not {child.under_asan()}:
            grown = (kb("VmHWM") - before) * 1024
            assert grown <= {BYTES_PER_CHARACTER} * len(text), f"{{grown / len(text):.1f}} bytes a character"
    """)
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, cwd=str(child.ROOT),
                          timeout=child.batch_timeout(1))
    assert proc.returncode == 0, proc.stderr[-3000:]
