from tests.reliability.harness import child
from tests.reliability.harness import known


def pytest_terminal_summary(terminalreporter):
    if not child.FIGURES and not child.DEPENDENCY_FAULTS:
        return
    write = terminalreporter.write_line
    terminalreporter.section("reliability figures")
    for kind, module, stats in child.FIGURES:
        extra = ", ".join(f"{k} {v}" for k, v in stats.get("summary", {}).items())
        write(f"{kind:10} {module:32} targets {stats.get('targets', '-'):>4}  calls {stats.get('calls', '-'):>7}  "
              f"{stats.get('seconds', '-')}s  seed {stats.get('seed', '-')}" + (f"  {extra}" if extra else ""))
    for target, classes in known.DEPENDENCY_CRASHES.items():
        for input_class, reason in classes.items():
            write(f"left out    {target}: {input_class} ({reason})")
    for fault in child.DEPENDENCY_FAULTS:
        write(f"dependency crash, to add to harness/known.py: {fault['target']}: {fault['input_class'] or 'the whole target'} "
              f"(seed {fault['seed']}; {fault['reason']})\n  input: {fault['input']}")
