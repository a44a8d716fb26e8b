"""What a file a bench tool wrote is read against: JSON read so that
nothing a tool never writes gets in (NaN, infinity, numbers of more digits
than any figure, nesting past the stack, text that is not UTF-8), and a
shape that says what kind each value must be, which a reader checks before
it takes one. A shape is a type, a predicate, [shape] (a list of those),
{key: shape} (a dict with at least those keys; "*" for each key of a dict
of one kind), or one of the wrappers below."""

import contextlib
import json
import math
import reprlib

from ..process import Refused


def number(value):
    """A finite number (not a truth value), of a size a float holds."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return False
    return abs(value) < 1e300


def positive(value):
    return number(value) and value > 0


def at_least_0(value):
    return number(value) and value >= 0


def is_count(value, least=0):
    """A whole number (not a truth value) of at least `least`."""
    return isinstance(value, int) and not isinstance(value, bool) and value >= least


def counts_from(least):
    return lambda value: is_count(value, least)


NUMBER, TEXT = number, str


class Maybe:
    """A shape that may be null instead."""

    def __init__(self, shape):
        self.shape = shape


class Since(Maybe):
    """A key a format gained at that version: a file of an older format
    lacks it, and it reads as null there; a newer one must have it."""

    def __init__(self, version, shape):
        super().__init__(shape)
        self.version = version


class Optional(Maybe):
    """A key any file may lack, which reads as null there: a figure a file
    made before it came has none of (a comparison saved before a figure was
    added holds no change of it)."""


class Either:
    """A value of one of these shapes; of those whose `key` fits the value's,
    where a key tells them apart."""

    def __init__(self, *shapes, key=None):
        self.shapes, self.key = shapes, key


SHORT = reprlib.Repr()
SHORT.maxlevel, SHORT.maxstring, SHORT.maxother, SHORT.maxlong = 2, 40, 40, 24


def short(value, most=60):
    """A value as a refusal names it: its repr, of at most `most` characters
    however long or deep the value."""
    text = SHORT.repr(value)
    return text if len(text) <= most else text[:most - 5] + "…" + text[-4:]


def misfit(value, shape, where, version=None):
    """What keeps a value from its shape, as "where: what", or None. A key
    that a Since says came after the file's version (None: the newest) is
    put in as null where the dict lacks it; so is a key whose Since is no
    later, where it is null already."""
    if isinstance(shape, Maybe):
        if value is None:
            return None
        return misfit(value, shape.shape, where, version)
    if isinstance(shape, Either):
        shapes = [s for s in shape.shapes if not shape.key or not isinstance(value, dict)
                  or shape.key not in value
                  or misfit(value[shape.key], s[shape.key], where, version) is None] \
            or shape.shapes
        wrong = [misfit(value, s, where, version) for s in shapes]
        # The shape it misses by a value, rather than by a key it lacks.
        return None if None in wrong else min(wrong, key=lambda m: f"{where} has no " in m)
    if isinstance(shape, list):
        if not isinstance(value, list):
            return f"{where} is {short(value)}, not a list"
        return next(filter(None, (misfit(v, shape[0], f"{where}[{k}]", version)
                                  for k, v in enumerate(value))), None)
    if isinstance(shape, dict):
        return misfit_dict(value, shape, where, version)
    if isinstance(shape, type):
        fits = isinstance(value, shape) and not (shape is int and isinstance(value, bool))
    else:
        fits = shape(value)
    return None if fits else f"{where} is {short(value)}"


def absent_in(shape, version):
    """Whether a file of that version may lack a key of this shape."""
    return isinstance(shape, Optional) or (
        isinstance(shape, Since) and version is not None and version < shape.version)


def misfit_dict(value, shape, where, version):
    if not isinstance(value, dict):
        return f"{where} is {short(value)}, not an object"
    if "*" in shape:
        return next(filter(None, (misfit(v, shape["*"], f"{where}.{short(k, 40)[1:-1]}",
                                         version) for k, v in value.items())), None)
    lacking = [key for key in shape if key not in value and not absent_in(shape[key], version)]
    if lacking:
        return f"{where} has no {', '.join(lacking)}"
    for key in shape:
        value.setdefault(key, None)
    return next(filter(None, (misfit(value[k], s, f"{where}.{k}", version)
                              for k, s in shape.items())), None)


@contextlib.contextmanager
def reading(path):
    """A file of a run read in the block, refused in one line where it
    cannot be read."""
    try:
        yield
    except NotADirectoryError as e:
        raise Refused(f"{path.parent} is a file, not a bench/run folder") from e
    except OSError as e:
        raise Refused(f"cannot read {path}: {e.strerror}") from e


def read_json(path, what, writer):
    """A JSON file a bench tool wrote, refused in one line when it is not one:
    not UTF-8, not JSON, NaN or infinity, or nested past any a tool writes."""
    def no_constant(word):
        raise ValueError(f"{word} is no number JSON has")

    def finite(word):
        value = float(word)
        if not math.isfinite(value):
            raise ValueError(f"{short(word)} is no number of a finite size")
        return value

    def whole_number(word):
        if len(word) > 20:
            raise ValueError(f"{short(word)} has more digits than any number a run holds")
        return int(word)

    try:
        with reading(path):
            data = path.read_bytes()
        return json.loads(data.decode("utf-8"), parse_constant=no_constant, parse_float=finite,
                          parse_int=whole_number)
    except UnicodeDecodeError as e:
        raise Refused(f"{path} is not a {writer} {what}: it is not UTF-8 text") from e
    except RecursionError as e:
        raise Refused(f"{path} is not a {writer} {what}: it is nested too deep") from e
    except ValueError as e:
        said = str(e) if len(str(e)) <= 120 else str(e)[:117] + "…"
        raise Refused(f"{path} is not a {writer} {what}: {said}") from e
