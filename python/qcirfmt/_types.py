"""The exceptions and the CNF results of qcirfmt, and how a failure of the C
library becomes one of them. It imports neither typing nor re, which would
double the time that importing qcirfmt takes; enum is one that the
interpreter's start-up (site) has loaded already."""

from __future__ import annotations

import enum as _enum
import os as _os
from collections import namedtuple

__all__ = ["CNF", "Error", "ErrorKind", "FileError", "FlatCNF"]


class ErrorKind(_enum.IntEnum):
    """The kind of a failure, as the C library's QCIRFMT_ERROR_* constants
    give it: decided where the failure is found, never taken from the
    message."""

    MEMORY = 1      #: out of memory
    READ = 2        #: the input cannot be opened or read
    WRITE = 3       #: the output cannot be written
    STOPPED = 4     #: a callback asked to stop
    BUSY = 5        #: the formula is inside one of its callbacks
    ARGUMENT = 6    #: an unusable argument: not a name, a call out of a file's order
    SCANNER = 7     #: a byte that starts no token (status 1)
    SYNTAX = 8      #: the text breaks the grammar
    NAME = 9        #: a name redefined, or a variable defined as a gate
    STRUCTURE = 10  #: no output, an undefined gate, a cycle, a quantified gate in QDIMACS


class Error(ValueError):
    """A malformed formula, as the program qcirfmt rejects it.

    status is the program's exit status for it (1: a byte that starts no
    token; 100: any other error) and
    message the line it writes to standard error, such as
    "in.qcir:3:8: var redefinition 'x'" or "gate undefined: g". kind is
    the ErrorKind (SYNTAX, NAME, STRUCTURE, SCANNER, ARGUMENT). line and
    column are the position that a message of the form
    "FILE:LINE:COLUMN: text" shows (LINE from 1, COLUMN the bytes of the
    line up to the end of the token where the error was found), None for
    messages without one; name is the name the message is about, as the
    input wrote it (a name redefined, an undefined gate, a gate in a
    cycle), or None. The library hands these over as data; they are never
    read from the message. filename is the input's name for any error of a
    read and None for an error of building or writing. Running out of
    memory raises MemoryError instead, with the program's message. All
    attributes survive pickling.
    """

    def __init__(self, message: str, status: int = 100, filename: str | None = None,
                 line: int | None = None, column: int | None = None, kind: ErrorKind | None = None,
                 name: str | None = None) -> None:
        super().__init__(message)
        self.message = message
        self.status = status
        self.filename = filename
        self.line = line
        self.column = column
        self.kind = kind
        self.name = name

    def __str__(self) -> str:
        return self.message

    def __reduce__(self):
        return type(self), (self.message, self.status, self.filename, self.line, self.column, self.kind,
                            self.name), self.__dict__


class FileError(OSError):
    """An input that cannot be read, or an output that cannot be written.

    message is the program's line, "E: Can't read file NAME" (a file that
    is missing, unreadable, a folder, or damaged gzip data) or
    "E: Can't write the output: REASON" (an output that cannot be opened
    or written), and str() gives it unchanged. status is the program's exit
    status, 100; kind ErrorKind.READ or ErrorKind.WRITE; filename the
    file's name; errno and strerror the system's reason where one is known
    (None for damaged gzip data). All attributes survive pickling.
    """

    def __init__(self, message: str, status: int = 100, filename: str | None = None,
                 errno: int | None = None, strerror: str | None = None, kind: ErrorKind | None = None) -> None:
        super().__init__(message)
        self.message = message
        self.status = status
        self.filename = filename
        self.errno = errno
        self.strerror = strerror
        self.kind = kind

    def __str__(self) -> str:
        return self.message

    def __reduce__(self):
        return type(self), (self.message, self.status, self.filename, self.errno, self.strerror,
                            self.kind), self.__dict__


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
for _class in (Error, ErrorKind, FileError, CNF, FlatCNF):
    _class.__module__ = "qcirfmt"


def _formula(state: bytes):
    """The Formula whose state (Formula.__reduce__) this is: what pickle
    calls, by this importable name, to make it again."""
    from ._qcirfmt import _formula_of_state
    return _formula_of_state(state)


def _from_library(status: int, message: bytes, kind: int, errno: int, what: str, source: str | None,
                  line: int = 0, column: int = 0, name: bytes = b"") -> BaseException:
    """The exception for a failed call of the library, chosen by the kind of
    its failure (QCIRFMT_ERROR_*): errno is the system's reason behind a
    read or write failure, or 0; what is "read", "write" or "build", source
    the input's name or the output's path; line, column and name are the
    library's qcirfmt_error_line, _column and _name (0, 0 and b"" for
    none)."""
    text = message.decode("utf-8", "backslashreplace")
    if kind == ErrorKind.MEMORY:
        return MemoryError(text)
    if kind == ErrorKind.STOPPED:  # a stop that no exception of a callback explains: Ctrl-C
        return KeyboardInterrupt()
    if kind in (ErrorKind.READ, ErrorKind.WRITE):
        return FileError(text, status, source, errno or None, _os.strerror(errno) if errno else None,
                         ErrorKind(kind))
    filename = source if what == "read" else None
    positioned = line != 0
    return Error(text, status, filename, line if positioned else None, column if positioned else None,
                 ErrorKind(kind), name.decode("utf-8", "backslashreplace") if name else None)
