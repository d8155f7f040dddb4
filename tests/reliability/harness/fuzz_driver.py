"""Child process of test_type_fuzz.py: calls every entry point of one module with wrong values.

Usage: python -m tests.reliability.harness.fuzz_driver CONFIG.json

Each call is written to the log file (and flushed) before it is made, so the
parent can name the input that crashed or hung the process. Findings that do
not kill the process (SystemError, BaseException, a pending error seen by the
next call, unraisable exceptions) are collected in the stats file.
"""

import faulthandler
import gc
import hashlib
import importlib
import inspect
import json
import os
import random
import sys
import time
import types
from collections import Counter

from hypothesis import HealthCheck, Phase, given, seed, settings
from hypothesis import strategies as st

from . import safety
from . import values

POOL_SIZE = 12


def is_native(obj):
    # type(), not isinstance(): the native functions pass isinstance(f, types.FunctionType) as a def does
    return type(obj).__name__ == "function" and type(obj) is not types.FunctionType


def own_classes(module):
    """Classes defined by the module, nested classes included, in definition order."""
    found, seen = [], set()

    def visit(cls):
        if id(cls) in seen:
            return
        seen.add(id(cls))
        found.append(cls)
        for value in list(vars(cls).values()):
            if isinstance(value, type) and value.__module__ == module.__name__:
                visit(value)

    for value in list(vars(module).values()):
        if isinstance(value, type) and value.__module__ == module.__name__:
            visit(value)
    return found


def signature_params(func, drop_first):
    try:
        params = list(inspect.signature(func).parameters.values())
    except (TypeError, ValueError):
        params = [inspect.Parameter("args", inspect.Parameter.VAR_POSITIONAL)]
    return params[1:] if drop_first and params else params


class Target:
    def __init__(self, name, kind, func, cls=None, attr=None):
        self.name, self.kind, self.func, self.cls, self.attr = name, kind, func, cls, attr


def discover(module, python_functions=False):
    short = module.__name__.rsplit(".", 1)[-1]
    targets = []
    for name, value in list(vars(module).items()):
        plain = python_functions and type(value) is types.FunctionType
        if (is_native(value) or plain) and value.__module__ == module.__name__:
            targets.append(Target(f"{short}:{name}", "func", value))
    # the types of the native objects themselves (the runtime's function type), called like classes
    native_types = {type(v) for v in vars(module).values() if is_native(v)}
    for cls in own_classes(module):
        native_types.update(type(v) for v in vars(cls).values() if is_native(v))
    for cls in sorted(native_types, key=lambda c: c.__qualname__):
        targets.append(Target(f"{short}:type({cls.__qualname__})()", "new", cls, cls))
        targets.append(Target(f"{short}:type({cls.__qualname__}).__new__", "func", cls.__new__))
    classes = own_classes(module)
    is_enum = lambda c: any(b.__name__ == "Enum" and b.__module__ == "enum" for b in c.__mro__)  # noqa: E731
    for cls in classes:
        targets.append(Target(f"{short}:{cls.__qualname__}()", "new", cls, cls))
    for cls in classes:
        if is_enum(cls):
            continue
        for name, value in list(vars(cls).items()):
            label = f"{short}:{cls.__qualname__}.{name}"
            if is_native(value):
                targets.append(Target(label, "method", value, cls, name))
            elif isinstance(value, staticmethod) and is_native(value.__func__):
                targets.append(Target(label, "static", value.__func__, cls, name))
            elif isinstance(value, classmethod) and is_native(value.__func__):
                targets.append(Target(label, "classmethod", value.__func__, cls, name))
            elif isinstance(value, property):
                if is_native(value.fget):
                    targets.append(Target(label + "[get]", "get", value.fget, cls, name))
                if value.fset is not None:
                    targets.append(Target(label + "[set]", "set", value.fset, cls, name))
        # what the platform bases add (execute, get_output_file, ...), run on our instances
        for name in dir(cls):
            if name.startswith("__") or name in vars(cls):
                continue
            owner = next((k for k in cls.__mro__ if name in vars(k)), None)
            value = vars(owner).get(name) if owner else None
            if (owner is not None and owner.__module__.startswith("tessra.") and owner not in classes
                    and type(value) is types.FunctionType):
                targets.append(Target(f"{short}:{cls.__qualname__}.{name}[inherited]", "inherited", value,
                                      cls, name))
    return targets


class Fuzzer:
    def __init__(self, config):
        self.config = config
        self.module = importlib.import_module(config["module"])
        self.namespace = vars(self.module)
        self.examples = config["examples"]
        self.seed = config["seed"]
        self.timeout = config["call_timeout"]
        self.log = open(config["log"], "w", buffering=1, encoding="utf-8", errors="backslashreplace")
        self.instances = {}
        self.builders = {}
        self.calls = 0
        self.outcomes = Counter()
        self.per_target = {}
        self.returned = {}
        self.findings = []
        self.current = None
        canary_module = importlib.import_module("tessra.external.ramvex")
        self.canary_fn = canary_module.RamvexAnalysis._handle_execution_error
        sys.unraisablehook = self.unraisable

    # ---------------------------------------------------------------- pool of instances

    def add_instance(self, cls, obj):
        bucket = self.instances.setdefault(cls, [])
        if len(bucket) < POOL_SIZE:
            bucket.append(obj)
        else:
            bucket[random.randrange(POOL_SIZE)] = obj

    def seed_pool(self, classes):
        for cls in classes:
            try:
                if not inspect.isabstract(cls) and "__members__" not in vars(type(cls)).keys() | vars(cls).keys():
                    self.add_instance(cls, cls.__new__(cls))  # never initialised
            except Exception:
                pass
        from . import samples
        for build in samples.builders(self.module):
            try:
                obj = build()
            except Exception as exc:  # a sample that no longer builds must not stop the fuzzing
                self.log.write(f"# a sample failed: {exc!r}\n")
                continue
            self.add_instance(type(obj), obj)
            self.builders.setdefault(type(obj), []).append(build)

    def fresh(self, cls):
        """New sample instances of `cls` (earlier calls may have changed the pooled ones)."""
        out = []
        for c, builds in self.builders.items():
            if issubclass(c, cls):
                for build in builds[:3]:
                    try:
                        out.append(build())
                    except Exception:
                        pass
        return out

    def pool(self):
        objs = [o for bucket in self.instances.values() for o in bucket]
        for value in vars(self.module).values():
            if isinstance(value, type) and hasattr(value, "__members__") and value.__module__ == self.module.__name__:
                objs.extend(value.__members__.values())
        return objs

    def selves(self, cls):
        return [o for c, bucket in self.instances.items() if issubclass(c, cls) for o in bucket]

    # ---------------------------------------------------------------- strategies

    def call_strategy(self, params, wrong, fit):
        names = [p.name for p in params if p.kind not in (p.VAR_POSITIONAL, p.VAR_KEYWORD)]

        @st.composite
        def build(draw):
            if draw(st.integers(0, 9)) == 0:  # wrong arity or unknown keywords
                args = draw(st.lists(wrong, max_size=len(params) + 2))
                kw = draw(st.dictionaries(st.sampled_from(names + ["bogus", ""]), wrong, max_size=2))
                return args, kw
            p_wrong = draw(st.sampled_from([0.0, 0.2, 0.5, 1.0]))
            args, kw, by_keyword = [], {}, False
            for p in params:
                if p.kind is p.VAR_POSITIONAL:
                    if not by_keyword:
                        args.extend(draw(st.lists(wrong, max_size=2)))
                    continue
                if p.kind is p.VAR_KEYWORD:
                    extra = draw(st.dictionaries(st.text(min_size=1, max_size=6), wrong, max_size=2))
                    kw.update({k: v for k, v in extra.items() if k not in names})
                    continue
                if p.default is not p.empty and draw(st.booleans()):
                    by_keyword = by_keyword or p.kind is not p.KEYWORD_ONLY
                    continue
                use_wrong = draw(st.floats(0, 1)) < p_wrong
                value = draw(wrong if use_wrong else fit(p.annotation))
                if p.kind is p.KEYWORD_ONLY or by_keyword or draw(st.integers(0, 4)) == 0:
                    kw[p.name] = value
                    by_keyword = by_keyword or p.kind is not p.KEYWORD_ONLY
                else:
                    args.append(value)
            return args, kw

        return build()

    def swap_strategy(self):
        names = safety.imported_globals(self.module, set(self.config.get("no_swap", ())))
        if not names:
            return st.none()
        swap = st.sampled_from(names).flatmap(
            lambda n: values.impostor(self.namespace[n]).map(lambda imp: (n, imp)))
        return st.one_of(st.none(), st.none(), st.none(), st.none(), swap)

    def strategy(self, target):
        inner = self.inner_strategy(target)
        return None if inner is None else st.tuples(inner, self.swap_strategy())

    def inner_strategy(self, target):
        pool = self.pool()
        wrong = values.values(pool)
        fit = lambda ann: values.fitting(ann, self.namespace, self.instances, wrong)  # noqa: E731
        kind = target.kind
        if kind == "new":
            init = target.cls.__init__
            params = signature_params(init, True) if is_native(init) else signature_params(target.cls, False)
            return st.tuples(st.none(), self.call_strategy(params, wrong, fit))
        if kind in ("func", "static"):
            return st.tuples(st.none(), self.call_strategy(signature_params(target.func, False), wrong, fit))
        if kind == "classmethod":
            first = st.one_of(st.just(target.cls), st.sampled_from([c for c in self.instances if
                                                                     issubclass(c, target.cls)] or [target.cls]),
                              wrong)
            return st.tuples(first, self.call_strategy(signature_params(target.func, True), wrong, fit))
        selves = self.fresh(target.cls) + self.selves(target.cls)
        own = st.sampled_from(selves) if selves else wrong
        first = st.one_of(own, own, own, wrong) if kind != "inherited" else own
        if kind == "inherited" and not selves:
            return None
        if kind == "set":
            return st.tuples(first, st.tuples(st.lists(wrong, min_size=1, max_size=1), st.just({})))
        params = signature_params(target.func, True)
        return st.tuples(first, self.call_strategy(params, wrong, fit))

    # ---------------------------------------------------------------- one call

    def invoke(self, target, first, args, kw):
        kind = target.kind
        if kind == "new":
            return target.cls(*args, **kw)
        if kind in ("func", "static"):
            return target.func(*args, **kw)
        if kind == "inherited":
            return getattr(first, target.attr)(*args, **kw)
        return target.func(first, *args, **kw)

    def call(self, target, drawn):
        (first, (args, kw)), swap = drawn
        self.calls += 1
        self.per_target[target.name] = self.per_target.get(target.name, 0) + 1
        swapped = f"\tglobal {swap[0]}={swap[1]._describe()}" if swap else ""
        self.log.write(f"CALL {target.name}\tself={values.describe(first, 200)}\targs={values.describe(args, 1500)}"
                       f"\tkwargs={values.describe(kw, 1500)}{swapped}\n")
        self.current = target.name
        faulthandler.dump_traceback_later(self.timeout, exit=True)
        outcome = None
        if swap:
            saved = self.namespace[swap[0]]
            self.namespace[swap[0]] = swap[1]
        values.armed(True)
        try:
            result = self.invoke(target, first, args, kw)
        except Exception as exc:
            values.armed(False)
            outcome = exc
        except BaseException as exc:  # noqa: B036 - a native call must not raise these
            values.armed(False)
            outcome = exc
            self.finding(target, drawn, f"raised {type(exc).__name__}, which is not an Exception")
        else:
            values.armed(False)
            if target.kind == "new":
                self.add_instance(target.cls, result)
        finally:
            values.armed(False)
            if swap:
                self.namespace[swap[0]] = saved
            faulthandler.cancel_dump_traceback_later()
        kind = type(outcome).__name__ if outcome is not None else "returned"
        self.outcomes[kind] += 1
        if kind == "returned":
            self.returned[target.name] = self.returned.get(target.name, 0) + 1
        if isinstance(outcome, SystemError):
            self.finding(target, drawn, f"SystemError: {outcome}")
        if sys.exc_info() != (None, None, None):
            self.finding(target, drawn, "exception state left set")
        try:
            if self.canary_fn(None, "not an error") is not None:
                raise AssertionError("canary returned a value")
        except BaseException as exc:  # noqa: B036
            self.finding(target, drawn, f"the next simple call failed: {exc!r}")
        if self.calls % 250 == 0:
            gc.collect()
        outcome = result = None  # noqa: F841 - drop them here, inside the logged call

    def finding(self, target, drawn, what):
        if sum(1 for f in self.findings if f["target"] == target.name) < 3:
            self.findings.append({"target": target.name, "what": what, "input": values.describe(drawn, 600)})

    def unraisable(self, info):
        self.findings.append({"target": self.current or "?", "what": f"unraisable: {info.exc_type.__name__}: "
                              f"{values.describe(info.exc_value)}", "input": ""})

    # ---------------------------------------------------------------- a target

    def fuzz(self, target):
        strategy = self.strategy(target)
        if strategy is None:
            return
        digest = int(hashlib.sha256(f"{self.seed}:{target.name}".encode()).hexdigest()[:12], 16)

        @seed(digest)
        @settings(max_examples=self.examples, database=None, deadline=None, phases=[Phase.generate],
                  suppress_health_check=list(HealthCheck), print_blob=False)
        @given(st.data())
        def run(data):
            self.call(target, data.draw(strategy))

        run()

    def run(self):
        started = time.monotonic()
        from . import seeds
        texts = seeds.palora_outputs()
        values.NAMED["GEFData"] = st.builds(seeds.gef_record, st.integers(0, 8))
        # stand-in workers answer the jobs, so that the calls after execute() are reached too
        from . import ops
        ops.install_handlers()
        values.set_seed_files([seeds.dynamo_graph(), seeds.dynamo_result(), seeds.dynamo_geometry(),
                                b"RAMVEX input"] + [t.encode() for t in texts], texts)
        skip = set(self.config.get("skip", ()))
        targets = discover(self.module, self.config.get("python_functions", False))
        self.seed_pool(own_classes(self.module))
        done = 0
        for target in targets:
            if target.name in skip:
                continue
            self.log.write(f"TARGET {target.name}\n")
            self.fuzz(target)
            done += 1
        gc.collect()
        return {
            "module": self.module.__name__,
            "targets": done,
            "skipped": sorted(skip),
            "calls": self.calls,
            "outcomes": dict(self.outcomes),
            # targets that never returned normally: the fuzzing stayed at their argument checks
            "never_returned": sorted(set(self.per_target) - set(self.returned)),
            "findings": self.findings,
            "seconds": round(time.monotonic() - started, 2),
            "examples": self.examples,
            "seed": self.seed,
        }


def main():
    config = safety.start_child(6 << 30)
    random.seed(config["seed"])
    stats = Fuzzer(config).run()
    with open(config["stats"], "w", encoding="utf-8") as f:
        json.dump(stats, f)


if __name__ == "__main__":
    main()
