"""The exceptions and the CNF result of qcirfmt, and how a failure of the C
library becomes one of them. It imports neither typing nor re, which would
double the time that importing qcirfmt takes."""

from __future__ import annotations

from collections import namedtuple

__all__ = ["CNF", "Error", "FileError"]


class Error(ValueError):
    """A malformed formula, as the program qcirfmt rejects it.

    status is the program's exit status for it (1: a byte that starts no
    token; 2: the scanner ran out of memory; 100: any other error) and
    message the line it writes to standard error, such as
    "in.qcir:3:8: var redefinition 'x'" or "gate undefined: g". filename,
    line and column are taken from a message of the form
    "FILE:LINE:COLUMN: text" (LINE from 1, COLUMN the bytes of the line up
    to the end of the token where the error was found); line and column are
    None for messages without them, filename is the input's name for any
    error of a read and None for an error of building or writing.
    """

    def __init__(self, message: str, status: int = 100, filename: str | None = None,
                 line: int | None = None, column: int | None = None) -> None:
        super().__init__(message)
        self.message = message
        self.status = status
        self.filename = filename
        self.line = line
        self.column = column

    def __str__(self) -> str:
        return self.message


class FileError(OSError):
    """An input that cannot be read, or an output that cannot be written.

    message is the program's line, "E: Can't read file NAME" (a file that
    is missing, unreadable, a folder, or damaged gzip data) or
    "E: Can't write the output: REASON", and str() gives it unchanged.
    status is the program's exit status, 100; filename the file's name;
    errno and strerror the system's reason where one is known.
    """

    def __init__(self, message: str, status: int = 100, filename: str | None = None,
                 errno: int | None = None, strerror: str | None = None) -> None:
        super().__init__(message)
        self.message = message
        self.status = status
        self.filename = filename
        self.errno = errno
        self.strerror = strerror

    def __str__(self) -> str:
        return self.message


CNF = namedtuple("CNF", ["prefix", "clauses", "names", "num_variables"])
CNF.__doc__ = """A formula in prenex CNF, as Formula.cnf() gives it: the numbers of
the QDIMACS text, without the text.

prefix: the quantifier blocks as (quantifier, ids), quantifier being
'forall', 'exists' or 'free', the last block ('exists', the ids of all
gates); clauses: each a list of nonzero ints (the QDIMACS line without
its 0); names: {id: name} of the variables; num_variables: the largest
id, as in the problem line "p cnf NUM_VARIABLES len(clauses)".
"""
CNF.prefix.__doc__ = "The quantifier blocks as (quantifier, [ids]), the gates' exists block last."
CNF.clauses.__doc__ = "The clauses, each a list of nonzero ints."
CNF.names.__doc__ = "The names of the variables, {id: name}."
CNF.num_variables.__doc__ = "The largest id: the variable count of the problem line."


# Shown, pickled and documented as qcirfmt's own.
for _class in (Error, FileError, CNF):
    _class.__module__ = "qcirfmt"


def _position(text: str, start: int) -> tuple[int, int] | None:
    """LINE and COLUMN of "LINE:COLUMN: " at text[start:], or None."""
    line, colon, rest = text[start:].partition(":")
    column, colon2, _ = rest.partition(": ")
    if colon and colon2 and line.isdigit() and column.isdigit():
        return int(line), int(column)
    return None


def _from_library(status: int, message: bytes, what: str, source: str | None) -> BaseException:
    """The exception for a failed call of the library: what is "read_path"
    (a read of a named file), "read", "write" or "build", source the
    input's name or the output's path."""
    text = message.decode("utf-8", "backslashreplace")
    if status == -1:  # stopped by the progress function: Ctrl-C seen late
        return KeyboardInterrupt()
    if text == "E: out of memory":
        return MemoryError(text)
    if text.startswith("E: Can't read file "):
        errno = strerror = None
        name = text[len("E: Can't read file "):]
        if what == "read_path" and name not in ("-", ""):
            try:
                with open(name, "rb") as probe:
                    probe.read(1)
            except OSError as error:
                errno, strerror = error.errno, error.strerror
        return FileError(text, status, source if source is not None else name, errno, strerror)
    if text.startswith("E: Can't write"):
        reason = text.partition(": ")[2].partition(": ")[2] or None
        return FileError(text, status, source, None, reason)
    line = column = None
    reading = what in ("read", "read_path")
    filename = source if reading else None
    if reading and source is not None and text.startswith(source + ":"):
        position = _position(text, len(source) + 1)
        if position:
            line, column = position
    return Error(text, status, filename, line, column)
