"""The peak resident memory of one stretch of a process (Linux, where the kernel's peak can be
reset; elsewhere `start` gives None)."""


def _kb(field):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith(field + ":"))


def start():
    """Resets the peak; gives the resident kB now, or None where that cannot be read."""
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        return _kb("VmRSS")
    except (OSError, StopIteration):
        return None


def grown_bytes(before):
    """Bytes the peak rose above `before` (from `start`) since then."""
    return (_kb("VmHWM") - before) * 1024
