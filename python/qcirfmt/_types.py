"""The exceptions and the CNF results of qcirfmt, and how a failure of the C
library becomes one of them. It imports neither typing nor re, which would
double the time that importing qcirfmt takes."""

from __future__ import annotations

import os as _os
from collections import namedtuple

__all__ = ["CNF", "Error", "FileError", "FlatCNF"]


class Error(ValueError):
    """A malformed formula, as the program qcirfmt rejects it.

    status is the program's exit status for it (1: a byte that starts no
    token; 100: any other error) and
    message the line it writes to standard error, such as
    "in.qcir:3:8: var redefinition 'x'" or "gate undefined: g". filename,
    line and column are taken from a message of the form
    "FILE:LINE:COLUMN: text" (LINE from 1, COLUMN the bytes of the line up
    to the end of the token where the error was found); line and column are
    None for messages without them, filename is the input's name for any
    error of a read and None for an error of building or writing. Running
    out of memory raises MemoryError instead, with the program's message.
    All attributes survive pickling.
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

    def __reduce__(self):
        return type(self), (self.message, self.status, self.filename, self.line, self.column), self.__dict__


class FileError(OSError):
    """An input that cannot be read, or an output that cannot be written.

    message is the program's line, "E: Can't read file NAME" (a file that
    is missing, unreadable, a folder, or damaged gzip data) or
    "E: Can't write the output: REASON" (an output that cannot be opened
    or written), and str() gives it unchanged. status is the program's exit
    status, 100; filename the file's name; errno and strerror the system's
    reason where one is known (None for damaged gzip data). All attributes
    survive pickling.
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

    def __reduce__(self):
        return type(self), (self.message, self.status, self.filename, self.errno, self.strerror), self.__dict__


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

FlatCNF = namedtuple("FlatCNF", ["prefix", "literals", "offsets", "names", "num_variables"])
FlatCNF.__doc__ = """A formula in prenex CNF, as Formula.cnf(flat=True) gives it: CNF's
clauses as two flat arrays, for code that takes buffers.

prefix, names and num_variables: as in CNF; literals: an array('i') of
all the clauses' literals one after another, without the 0s; offsets: an
array('q') of len(clauses) + 1 positions in literals, clause k being
literals[offsets[k]:offsets[k + 1]].
"""
FlatCNF.prefix.__doc__ = CNF.prefix.__doc__
FlatCNF.literals.__doc__ = "The clauses' literals one after another, an array('i')."
FlatCNF.offsets.__doc__ = "Where each clause starts in literals, and the end: an array('q')."
FlatCNF.names.__doc__ = CNF.names.__doc__
FlatCNF.num_variables.__doc__ = CNF.num_variables.__doc__

# Shown, pickled and documented as qcirfmt's own.
for _class in (Error, FileError, CNF, FlatCNF):
    _class.__module__ = "qcirfmt"


def _formula(state: bytes):
    """The Formula whose state (Formula.__reduce__) this is: what pickle
    calls, by this importable name, to make it again."""
    from ._qcirfmt import _formula_of_state
    return _formula_of_state(state)


def _position(text: str, start: int) -> tuple[int, int] | None:
    """LINE and COLUMN of "LINE:COLUMN: " at text[start:], or None."""
    line, colon, rest = text[start:].partition(":")
    column, colon2, _ = rest.partition(": ")
    if colon and colon2 and line.isdigit() and column.isdigit():
        return int(line), int(column)
    return None


def _from_library(status: int, message: bytes, kind: str, errno: int, what: str,
                  source: str | None) -> BaseException:
    """The exception for a failed call of the library, chosen by the kind of
    its failure ("memory", "read", "write", "stopped" or "other"): errno is
    the system's reason behind a read or write failure, or 0; what is
    "read", "write" or "build", source the input's name or the output's
    path."""
    text = message.decode("utf-8", "backslashreplace")
    if kind == "memory":
        return MemoryError(text)
    if kind == "stopped":  # a stop that no exception of a callback explains: Ctrl-C
        return KeyboardInterrupt()
    if kind in ("read", "write"):
        return FileError(text, status, source, errno or None, _os.strerror(errno) if errno else None)
    line = column = None
    filename = source if what == "read" else None
    if filename is not None and text.startswith(filename + ":"):
        position = _position(text, len(filename) + 1)
        if position:
            line, column = position
    return Error(text, status, filename, line, column)
