from tests.reliability.harness import child


def pytest_terminal_summary(terminalreporter):
    if not child.FIGURES:
        return
    terminalreporter.section("reliability figures")
    for kind, module, stats in child.FIGURES:
        extra = ", ".join(f"{k} {v}" for k, v in stats.get("summary", {}).items())
        terminalreporter.write_line(
            f"{kind:10} {module:32} targets {stats.get('targets', '-'):>4}  calls {stats.get('calls', '-'):>7}  "
            f"{stats.get('seconds', '-')}s  seed {stats.get('seed', '-')}" + (f"  {extra}" if extra else ""))
