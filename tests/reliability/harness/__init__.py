"""The reliability harness: child processes that call the modules with wrong values and files,
and report what crashes, hangs or leaks (see README.md beside this file)."""
