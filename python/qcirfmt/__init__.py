"""Read, inspect, build and write QCIR-G14 quantified Boolean formulas.

qcirfmt is the qcirfmt converter's library for Python: the same reader and
writers, so that what comes out is byte for byte what the program
qcirfmt writes.

Reading
    read(path) reads a plain or gzip-compressed file ('-': standard input,
    or a binary file object); parse(text) reads a str or bytes. Both return
    a Formula. read(path, progress=callable) reports progress; reading
    releases the GIL, and Ctrl-C stops a long read with KeyboardInterrupt.
    repair=True mends what qcirfmt-repair mends; Formula.repairs says what.

A Formula
    blocks, free_variables, output; gates, every defined gate, looked up
    by name (f.gates['g']); cone, the gates that the output depends on in
    the writers' order; each a Gate with name, kind and literals. to_qcir()
    and to_qdimacs(negated=False) return the program's text; write_qcir(file)
    and write_qdimacs(file, negated=False) stream it to a path (gzip data
    for a name ending in ".gz") or a file object; cnf(negated=False) gives
    the QDIMACS numbers without the text (prefix, clauses as lists of ints,
    names), ready for SAT and QBF code, and cnf(flat=True) the clauses as
    two flat arrays. free_as_exists=True writes the free variables as the
    outermost exists block, for solvers such as DepQBF that reject the "f"
    line. Formulas compare equal (==) when they hold the same formula, and
    pickle and copy with their ids.

Building
    Formula(), then add_block(), set_output(), add_gate() and
    add_quantified_gate(), with the reader's checks. The gate calls return
    the Gate; a literal is a name ('g', '-g'), an int for a numbered name
    (5, -5) or a Gate.

Errors
    A malformed formula raises qcirfmt.Error (a ValueError) with the
    program's status and message, its kind (a qcirfmt.ErrorKind), and
    filename, line, column and the name it is about; an unreadable file or
    unwritable output raises qcirfmt.FileError (an OSError) with the
    program's message, kind, the file's name and errno. Running
    out of memory raises MemoryError, Ctrl-C KeyboardInterrupt. Both
    exceptions keep all their attributes through pickle.

Example:

    >>> import qcirfmt
    >>> f = qcirfmt.parse("#QCIR-G14\\nexists(x, y)\\noutput(g)\\ng = and(x, -y)\\n")
    >>> f.blocks, f.output, [str(g) for g in f.gates]
    ([('exists', ['x', 'y'])], 'g', ['g = and(x, -y)'])
    >>> print(f.to_qdimacs(), end="")
    c m 1 x
    c m 2 y
    p cnf 3 4
    e 1 2 0
    e 3 0
    -3 1 0
    -3 -2 0
    3 -1 2 0
    3 0
    >>> f.cnf().clauses
    [[-3, 1], [-3, -2], [3, -1, 2], [3]]
    >>> g = qcirfmt.Formula()
    >>> g.add_block("exists", [1, 2])
    >>> g.set_output(g.add_gate("g", "and", [1, -2]))
    >>> g == qcirfmt.parse("#QCIR-G14\\nexists(1, 2)\\noutput(g)\\ng = and(1, -2)\\n")
    True
"""

from ._types import CNF, Error, ErrorKind, FileError, FlatCNF
from ._qcirfmt import Cone, Formula, Gate, Gates, __version__, parse, read

__all__ = ["CNF", "Cone", "Error", "ErrorKind", "FileError", "FlatCNF", "Formula", "Gate", "Gates", "parse", "read",
           "__version__"]
