/*
 * qcirfmt: read, inspect, build and write QCIR-G14 quantified Boolean
 * formulas, and write them as QDIMACS prenex CNF.
 *
 * A handle holds one formula. Reading fills it from a file, from memory or
 * from a function; inspection reads it; building adds to it; writing writes
 * it as the qcirfmt program would.
 *
 * Errors. Every call that can fail returns an int: 0 on success, otherwise
 * the exit status that the qcirfmt program ends with on the same input
 * (1: a byte that starts no token, 2: scanner memory exhausted, 100: every
 * other error, "E: out of memory" included), or QCIRFMT_STOPPED when a
 * function of the caller's stopped a read or the clauses. qcirfmt_error()
 * then gives the line that the program writes to standard error, without
 * its newline, and qcirfmt_error_kind() what kind of failure it was. The
 * library never exits, never writes to standard error and installs no
 * signal handler; running out of memory is an error like any other and the
 * handle stays usable and freeable.
 *
 * NULL. No call crashes on a NULL pointer argument. A call that returns a
 * status fails with 100 and QCIRFMT_ERROR_ARGUMENT on a NULL handle,
 * stream, function, path, name, literal or out-pointer, and on a NULL
 * array with a nonzero count (a NULL array with count 0 is an empty one).
 * On a NULL handle there is nowhere to keep a message: qcirfmt_error(NULL)
 * is "E: no handle", qcirfmt_error_kind(NULL) QCIRFMT_ERROR_ARGUMENT,
 * qcirfmt_error_errno(NULL) 0, the inspection calls answer as for a handle
 * holding no formula, and qcirfmt_delete(NULL) and
 * qcirfmt_set_progress(NULL, ...) do nothing.
 *
 * Callbacks. While a call runs one of the caller's functions (to read, to
 * report progress, to write, to take clauses or gates), its handle q is
 * busy. Such a function may call on q: qcirfmt_error, qcirfmt_error_kind,
 * qcirfmt_error_errno, qcirfmt_error_line, qcirfmt_error_column,
 * qcirfmt_error_name, qcirfmt_version, qcirfmt_set_progress and
 * qcirfmt_set_repair (which take effect from the next read),
 * qcirfmt_set_free_as_exists (from the next write), qcirfmt_repairs and
 * every inspection call, qcirfmt_name, qcirfmt_id, qcirfmt_order and
 * qcirfmt_check included; these see the formula as it stood before the
 * running call, and during a read or qcirfmt_take_gates no formula. Every
 * read, building, write, clauses or take call on a busy q fails at once
 * with 100, QCIRFMT_ERROR_BUSY and "E: handle busy", and changes nothing;
 * the running call goes on. qcirfmt_delete(q) on a busy q is never allowed.
 * Other handles may be used freely.
 *
 * Ids and literals. Every name of a formula (variable or gate) has an id,
 * handed out from 1 in reading order; a literal is an id or its negation.
 *
 * Threads. A handle must not be used by two threads at once. Distinct
 * handles may be used from different threads at the same time.
 *
 * Memory. The handle owns everything it returns: a returned pointer stays
 * valid until the formula changes (a read or a building call) or the handle
 * is deleted, unless a call says otherwise. The caller owns the FILE
 * streams it passes; the library neither opens nor closes them.
 */
#ifndef QCIRFMT_H
#define QCIRFMT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this header; qcirfmt_version() gives the library's. */
#define QCIRFMT_VERSION "1.2.0"
#define QCIRFMT_VERSION_MAJOR 1
#define QCIRFMT_VERSION_MINOR 2
#define QCIRFMT_VERSION_PATCH 0

/* Statuses besides 0, 1, 2 and 100: a function of the caller's asked to
 * stop a read or the clauses. */
#define QCIRFMT_STOPPED (-1)

/* Quantifiers of prefix blocks. */
#define QCIRFMT_FORALL 0
#define QCIRFMT_EXISTS 1
#define QCIRFMT_FREE 2

/* Kinds of gates. A quantified gate's literals are its body, then the ids
 * of the variables it binds. */
#define QCIRFMT_AND 0
#define QCIRFMT_OR 1
#define QCIRFMT_XOR 2
#define QCIRFMT_ITE 3
#define QCIRFMT_FORALL_GATE 4
#define QCIRFMT_EXISTS_GATE 5

/* Kinds of failure, as qcirfmt_error_kind() gives them. */
#define QCIRFMT_ERROR_NONE 0      /* the last call succeeded */
#define QCIRFMT_ERROR_MEMORY 1    /* out of memory (status 100, or 2 where the scanner ran out) */
#define QCIRFMT_ERROR_READ 2      /* the input cannot be opened or read */
#define QCIRFMT_ERROR_WRITE 3     /* the output cannot be written */
#define QCIRFMT_ERROR_STOPPED 4   /* a function of the caller's asked to stop */
#define QCIRFMT_ERROR_BUSY 5      /* the handle is inside one of its callbacks */
#define QCIRFMT_ERROR_ARGUMENT 6  /* an argument is unusable: NULL, no such kind, not a name, out of order */
#define QCIRFMT_ERROR_SCANNER 7   /* a byte that starts no token (status 1) */
#define QCIRFMT_ERROR_SYNTAX 8    /* the text breaks the grammar */
#define QCIRFMT_ERROR_NAME 9      /* a name redefined, or a variable defined as a gate */
#define QCIRFMT_ERROR_STRUCTURE 10 /* no output, an undefined gate, a cycle, a quantified gate in QDIMACS */

typedef struct qcirfmt qcirfmt;

/* ------------------------------------------------------------------------
 * Life */

/* A new handle holding no formula; NULL if out of memory. */
qcirfmt *qcirfmt_new(void);
/* Frees the handle and all it holds; NULL is allowed, a busy handle (see
 * Callbacks) is not. */
void qcirfmt_delete(qcirfmt *q);
/* The library's version, as "1.2.0". */
const char *qcirfmt_version(void);
/* The message of the last failed call on q, without newline; "" after a
 * call that succeeded. Valid until the next call on q. */
const char *qcirfmt_error(const qcirfmt *q);
/* The kind of the last failed call's failure (QCIRFMT_ERROR_*), or
 * QCIRFMT_ERROR_NONE after a call that succeeded. It is set where the
 * failure is found, never taken from the message. */
int qcirfmt_error_kind(const qcirfmt *q);
/* The system's error number (errno) behind a failure to read or write, or
 * 0 when there is none (damaged gzip data, a function that failed). */
int qcirfmt_error_errno(const qcirfmt *q);
/* Where the last failure was found: the LINE and COLUMN of its message's
 * "NAME:LINE:COLUMN: " prefix, or 0 and 0 when the message has none. */
long qcirfmt_error_line(const qcirfmt *q);
long qcirfmt_error_column(const qcirfmt *q);
/* The name the last failure is about, as the input wrote it (a name
 * redefined, a variable defined as a gate, an undefined gate, a gate in a
 * cycle, a quantified gate in QDIMACS), or "" when it names none. Valid
 * until the next call on q. These three are set where the failure is
 * found, never taken from the message; they are 0, 0 and "" after a call
 * that succeeded and for a NULL q. */
const char *qcirfmt_error_name(const qcirfmt *q);

/* ------------------------------------------------------------------------
 * Reading
 *
 * A read first discards the formula that q holds (unless q is busy: then
 * it changes nothing). On success q holds the formula read; on failure q
 * holds no formula, as a new handle. The input is closed and any thread the
 * read started is joined before it returns. A NULL path fails with
 * "E: no path", a NULL name with "E: no name". */

/* Reads the named file, plain or gzip-compressed, as the program reads it.
 * "-" is standard input, read raw (not unpacked). A named FIFO, pipe,
 * terminal or socket is read so that an error in what has come, or a
 * progress function's stop, ends the read at once, though the input may
 * still be waiting for more. */
int qcirfmt_read_path(qcirfmt *q, const char *path);

/* Reads size bytes at data as the contents of a file named name would be
 * read: gzip data (starting with the bytes 1f 8b) is unpacked, with the
 * same result as from the file, damaged or cut-short data and bytes after
 * the last member included. The name only goes into messages. The bytes
 * are read where they lie, on the calling thread, and not kept. data may
 * be NULL when size is 0 ("E: no data" otherwise). */
int qcirfmt_read_memory(qcirfmt *q, const char *name, const void *data, size_t size);

/* A function that feeds a read: places at most size bytes at buffer and
 * returns their count, 0 at the end of the input, or a negative value for
 * a failure, which fails the read with "E: Can't read file NAME" (kind
 * QCIRFMT_ERROR_READ, errno 0), as does a count above size. Once it has
 * returned 0 it is not called again in that read. */
typedef long qcirfmt_read_fn(void *state, void *buffer, size_t size);

/* Reads the bytes that read(state, ...) gives, raw (not unpacked), as
 * standard input is read. The name only goes into messages. A NULL read
 * fails with "E: no read function". */
int qcirfmt_read_function(qcirfmt *q, const char *name, qcirfmt_read_fn *read, void *state);

/* A function told of a read's progress: bytes of the input read so far (as
 * stored, so compressed bytes for a gzip file) and their total.
 *
 * The call at the end of the input, and only it, has bytes == total: both
 * are then the whole input (where the total was not known, the bytes
 * read). Before it, total is the input's size where that is known (a
 * regular file, memory), and a report that would reach it is left out;
 * where it is not known (standard input or a FIFO or pipe, a function),
 * total is 0, or UINT64_MAX while no byte has been read yet.
 *
 * Returning nonzero before the end stops the read, which then returns
 * QCIRFMT_STOPPED; at the end it changes nothing. */
typedef int qcirfmt_progress_fn(void *state, uint64_t bytes, uint64_t total);

/* Calls progress(state, ...) during each later read on q: about once per
 * MiB of input, once at its end, and, while a named input (a FIFO or pipe
 * whose writer is slow) keeps the read waiting, about every 100 ms with the
 * bytes unchanged, so that it can stop a read that waits for ever. A small
 * input gets the end's call alone. NULL removes it. */
void qcirfmt_set_progress(qcirfmt *q, qcirfmt_progress_fn *progress, void *state);

/* With on nonzero, each later read on q mends what qcirfmt-repair mends
 * (see its manual page): a read whose text is at fault (statuses 1 and 100
 * with QCIRFMT_ERROR_SCANNER, _SYNTAX or _NAME) reads the repaired text
 * instead, when a repair changes it, and gives the formula, status and
 * message of "qcirfmt-repair FILE | qcirfmt", with the input's own name in
 * messages. Progress is told of the first pass alone, which ended at the
 * fault, without the end's call. A text that needs no repair reads as
 * without the option; one that cannot be read whole gives the strict
 * read's error. Standard input, a FIFO or pipe and a function are read
 * once, their bytes kept meanwhile. 0 turns it off (the default). May be
 * called from a callback, and takes effect from the next read. */
int qcirfmt_set_repair(qcirfmt *q, int on);

/* What the last read on q repaired: the lines that qcirfmt-repair writes
 * to standard error, joined by "\n" without a final one; "" when that read
 * repaired nothing or failed before it could. Only reads change it. */
const char *qcirfmt_repairs(const qcirfmt *q);

/* ------------------------------------------------------------------------
 * Writing
 *
 * Each writes the bytes that the program writes to standard output for the
 * formula, including the part written before an error met while writing
 * (an undefined gate, a cycle, a quantified gate in QDIMACS), and flushes
 * out. Both fail with status 100 when q holds no output literal ("E: no
 * output"), and when out cannot be written ("E: Can't write to standard
 * output: " or "E: Can't write the output: " and the system's reason).
 * Writing to a pipe whose reader has gone raises SIGPIPE, as any write
 * does, unless the caller ignores that signal. A NULL out fails with
 * "E: no stream", a NULL write with "E: no write function". */

int qcirfmt_write_qcir(qcirfmt *q, FILE *out);
/* negated nonzero: the negated formula, as the program's -c -n. */
int qcirfmt_write_qdimacs(qcirfmt *q, FILE *out, int negated);

/* on nonzero: the QDIMACS writers of q write the free block as an "e"
 * line in its place, outermost, for solvers (DepQBF) that reject the "f"
 * line; 0 (the default) writes "f", as the program does. Allowed from a
 * callback; takes effect from the next write. Fails only on a NULL q. */
int qcirfmt_set_free_as_exists(qcirfmt *q, int on);

/* A function that takes the written text piece by piece: size bytes at data
 * (never 0 bytes). Returning nonzero fails the write with status 100 and
 * "E: Can't write the output". */
typedef int qcirfmt_write_fn(void *state, const void *data, size_t size);

/* As above, handing the text to write(state, ...) instead of a stream. */
int qcirfmt_write_qcir_function(qcirfmt *q, qcirfmt_write_fn *write, void *state);
int qcirfmt_write_qdimacs_function(qcirfmt *q, qcirfmt_write_fn *write, void *state, int negated);

/* A function that takes one clause of the QDIMACS text: its count literals
 * at literals (without the closing 0), valid during the call only.
 * Returning nonzero stops the clauses, which then return QCIRFMT_STOPPED
 * with "E: clauses stopped" and QCIRFMT_ERROR_STOPPED; the formula stays. */
typedef int qcirfmt_clause_fn(void *state, const int *literals, size_t count);

/* Hands the clauses that qcirfmt_write_qdimacs writes (with the same
 * negated) to clause(state, ...), one call for each, in the same order, the
 * output's unit clause last: the QDIMACS numbers without the text. That
 * text's prefix is the blocks (see Inspection; with negated, forall and
 * exists swap; with qcirfmt_set_free_as_exists, free reads as exists) and
 * then one exists block of every id that is no variable;
 * its variables are the ids from 1 to qcirfmt_max_id. Fails as that writer
 * does, and before the first clause; a NULL clause fails with
 * "E: no clause function". */
int qcirfmt_clauses(qcirfmt *q, int negated, qcirfmt_clause_fn *clause, void *state);

/* ------------------------------------------------------------------------
 * Inspection: an id out of range reads as nothing, a NULL q as a handle
 * holding no formula. An array result that is valid but empty (the
 * literals of "g = and()", the variables of "exists()", an order without
 * gates) is a non-NULL pointer with a count of 0; NULL means out of range,
 * or no formula. */

/* The largest id; ids run from 1 to it. 0 for no formula. */
int qcirfmt_max_id(const qcirfmt *q);
/* The output literal, 0 when there is none. */
int qcirfmt_output(const qcirfmt *q);
/* The number of variables and of defined gates. */
size_t qcirfmt_variables(const qcirfmt *q);
size_t qcirfmt_gates(const qcirfmt *q);
/* The number of defined gates of that kind; 0 for a kind out of range. */
size_t qcirfmt_gate_count(const qcirfmt *q, int kind);

/* The prefix: its blocks in order. Free variables form a first block with
 * the quantifier QCIRFMT_FREE. Blocks are never merged or dropped. */
size_t qcirfmt_blocks(const qcirfmt *q);
int qcirfmt_block_quantifier(const qcirfmt *q, size_t block);
size_t qcirfmt_block_size(const qcirfmt *q, size_t block);
const int *qcirfmt_block_variables(const qcirfmt *q, size_t block);

/* Whether id is a variable (of the prefix or bound by a quantified gate). */
int qcirfmt_is_variable(const qcirfmt *q, int id);
/* Where the variable id is bound: a variable is bound once, by a prefix
 * block or by a quantified gate. The block's index, or -1 (bound by a gate,
 * or no variable); the quantified gate, or 0; the quantifier of either
 * (QCIRFMT_FORALL, _EXISTS, _FREE), or -1 for no variable. The level of
 * its block: 0 for the free block, 1 for the first quantifier block, one
 * more at each change of quantifier from block to block; -1 for a variable
 * bound by a gate (its level depends on where the gate is used) or no
 * variable. Worked out in one pass on first use. */
long qcirfmt_variable_block(const qcirfmt *q, int id);
int qcirfmt_variable_binder(const qcirfmt *q, int id);
int qcirfmt_variable_quantifier(const qcirfmt *q, int id);
long qcirfmt_variable_level(const qcirfmt *q, int id);
/* The kind of the gate id, or -1 when id is no defined gate. */
int qcirfmt_gate_kind(const qcirfmt *q, int id);
/* The gate's literals in source order, and their number. */
size_t qcirfmt_gate_size(const qcirfmt *q, int id);
const int *qcirfmt_gate_literals(const qcirfmt *q, int id);

/* The name of id, or NULL when id is out of range (or out of memory). It
 * stays valid as other names are asked for, until the formula changes. */
const char *qcirfmt_name(qcirfmt *q, int id);
/* The id of name, 0 when the formula has no such name, -1 when out of
 * memory. */
int qcirfmt_id(qcirfmt *q, const char *name);

/* The gates that the output depends on, each after the gates it uses: the
 * order in which the writers write them. On success *ids points to *count
 * ids, valid until the formula changes; on failure they are NULL and 0.
 * Fails (100) as the writers do on an undefined gate or a cycle, and on a
 * NULL ids or count ("E: no ids", "E: no count"). */
int qcirfmt_order(qcirfmt *q, const int **ids, size_t *count);

/* Bulk views: the defined gates in definition order, as arrays to walk
 * without a call per gate. NULL for no formula (kinds and starts also when
 * out of memory); otherwise never NULL, also without gates, where starts[0]
 * is 0. Gate k, of the qcirfmt_gates(q), is ids[k], of kind kinds[k], with
 * the literals pool[starts[k]] .. pool[starts[k + 1] - 1], those that
 * qcirfmt_gate_literals gives; starts has qcirfmt_gates(q) + 1 entries. */
const int *qcirfmt_gate_ids(const qcirfmt *q);
const unsigned char *qcirfmt_gate_kinds(const qcirfmt *q);
const size_t *qcirfmt_gate_starts(const qcirfmt *q);
const int *qcirfmt_gate_pool(const qcirfmt *q);

/* 0 when every gate that the output or a defined gate uses is defined and
 * no gate depends on itself, so that a walk over all gates is safe; also
 * for no formula. Otherwise 100 with a writer's message (kind
 * QCIRFMT_ERROR_STRUCTURE): the first problem of a depth-first walk from
 * the output as the writers walk, then from each gate in definition order;
 * or "E: out of memory". Takes no walk for a formula whose gates each use
 * only variables and gates defined before them. */
int qcirfmt_check(qcirfmt *q);

/* The number that id's name is, when the name is a number (digits below
 * 2^31, without leading zeros: "7", not "007"), or -1. */
long qcirfmt_number(const qcirfmt *q, int id);

/* The numbers that the names are, by id: entry id, for each id from 1 to
 * qcirfmt_max_id(q), is qcirfmt_number(q, id), and entry 0 is 0. While
 * every name is a number, this is the formula's own table of names and
 * costs nothing; otherwise it is made at the first call after the formula
 * changed. NULL for no formula, and when out of memory. */
const int *qcirfmt_numbers(const qcirfmt *q);

/* A function that takes one gate from qcirfmt_take_gates: its id, its kind
 * (QCIRFMT_AND .. QCIRFMT_EXISTS_GATE) and its count literals, as
 * qcirfmt_gate_kind and qcirfmt_gate_literals give them, valid during the
 * call only. Returning nonzero stops the hand-over. */
typedef int qcirfmt_gate_fn(void *state, int id, int kind, const int *literals, size_t count);

/* Hands the gates over to a caller that builds a circuit of its own and
 * needs the formula no more. The memory of the gates handed over is given
 * back as they go (where the system can: on Linux, for large formulas), so
 * that the caller's copy grows as the formula shrinks and the two are never
 * held whole at once.
 *
 * First checks the formula as qcirfmt_check does, and fails as it does with
 * the formula kept; so also on a NULL gate ("E: no gate function") and when
 * out of memory. Then the handle holds no formula, as after qcirfmt_new,
 * and gate(state, ...) is called once for each defined gate, in definition
 * order. Within gate, inspection answers as for no formula; the arrays that
 * qcirfmt_numbers, qcirfmt_name and qcirfmt_block_variables gave before the
 * call stay valid until it returns. Returns 0 when every gate is handed
 * over, or QCIRFMT_STOPPED with "E: gates stopped" and
 * QCIRFMT_ERROR_STOPPED when gate stopped it; either way the formula is
 * gone. For no formula, 0 without a call. */
int qcirfmt_take_gates(qcirfmt *q, qcirfmt_gate_fn *gate, void *state);

/* ------------------------------------------------------------------------
 * Building. Each call adds one statement of a file. The calls follow the
 * order of a file: the free block (at most one, first), the quantifier
 * blocks, then the output and the gates in any order. Names are as in a
 * file: letters, digits, '_', '!' and '?', not a keyword. A literal is a
 * name, optionally after '-' (negated) or '+'. A name that is not yet known
 * gets the next id, in the order a file would give it: a gate's literals
 * before the gate, a quantified gate's variables and body before the gate.
 *
 * First, arguments that no file could hold are refused, with
 * QCIRFMT_ERROR_ARGUMENT: NULLs ("no name", "no literal", "no names",
 * "no literals", "no variables"), a name that is none ("not a name 'TEXT'",
 * where bytes outside printable ASCII show as \n, \t, \r, \\ or \xHH), a
 * kind or quantifier out of range, a count that xor (2) or ite (3) does not
 * take, and a call out of a file's order ("free block after another
 * block", "block after the output or a gate", "output already set"). Then
 * the reader's own checks run, in the reader's order: a call fails with the
 * status, kind and message (without "NAME:LINE:COLUMN: ") of reading the
 * same statement after the ones built before.
 *
 * A failed call changes nothing, but for running out of memory: then it
 * returns 100, "E: out of memory" and QCIRFMT_ERROR_MEMORY, and drops the
 * formula, so that q holds none, as a new handle.
 *
 * Each call has a twin taking names as numbers, as generators name things:
 * the name n (1 to INT_MAX) is the name whose text is n in decimal, and
 * the literal -n is its negation. They check, fail and build as the call
 * with those texts would, with one more refusal: a name below 1, or a
 * literal 0 or INT_MIN ("not a name number N"). Both kinds of call mix
 * freely; a number costs no text and no hashing. */

/* A prefix block of count new variables. */
int qcirfmt_add_block(qcirfmt *q, int quantifier, const char *const *names, size_t count);
/* The output literal, once. */
int qcirfmt_set_output(qcirfmt *q, const char *literal);
/* A gate of kind QCIRFMT_AND or QCIRFMT_OR (any count), QCIRFMT_XOR (2) or
 * QCIRFMT_ITE (3) over the literals. */
int qcirfmt_add_gate(qcirfmt *q, const char *name, int kind, const char *const *literals, size_t count);
/* A quantified gate (quantifier QCIRFMT_FORALL or QCIRFMT_EXISTS) binding
 * count new variables in the literal body. */
int qcirfmt_add_quantified_gate(qcirfmt *q, const char *name, int quantifier, const char *const *variables,
                                size_t count, const char *body);

/* The same by numbers (see above). */
int qcirfmt_add_block_numbers(qcirfmt *q, int quantifier, const int *names, size_t count);
int qcirfmt_set_output_number(qcirfmt *q, int literal);
int qcirfmt_add_gate_numbers(qcirfmt *q, int name, int kind, const int *literals, size_t count);
int qcirfmt_add_quantified_gate_numbers(qcirfmt *q, int name, int quantifier, const int *variables,
                                        size_t count, int body);

#ifdef __cplusplus
}
#endif

#endif
