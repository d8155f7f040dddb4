"""Plain-Python formulations the native modules are held to, and the inputs
the tests and the benchmarks share. Imported as `tests.oracles` from the
repository root (pytest puts it on the path; a benchmark adds it once)."""
