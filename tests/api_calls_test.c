/* The promises of qcirfmt.h about the calls themselves, as a C99 client
 * meets them: what a function of the caller's may call on its own handle
 * and the refusal of the rest (a busy handle), NULL arguments, empty array
 * results, building that fails exactly as reading the same text fails, the
 * clauses handed out and stopped, and handles that leave no mapping behind.
 *
 *   api_calls_test [CASE]
 *
 * runs the named case, or all of them. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "api_support.h"
#include "qcirfmt.h"

#define COUNT(array) (sizeof(array) / sizeof((array)[0]))

/* Ids follow the order of first appearance: x is 1, y is 2 and g is 3. The busy-handle checks rely
   on these numbers and on g being the only gate, so a change here changes what they must expect. */
static const char formula[] = "#QCIR-G14\nexists(x, y)\noutput(g)\ng = and(x, -y)\n";
/* The writer opens a list with a blank and puts commas between later entries, and a positive
   literal has a blank in place of its sign. So x as the gate's first input gets two blanks, while
   -y follows its comma directly. */
static const char formula_qcir[] = "#QCIR-G14\nexists( x,y)\noutput( g)\ng = and(  x,-y)\n";

/* The handle holding the formula, read from memory. */
static qcirfmt *handle_with_formula(void) {
  qcirfmt *q = qcirfmt_new();
  CHECK(q != NULL);
  CHECK_INT(qcirfmt_read_memory(q, "in", formula, strlen(formula)), 0);
  return q;
}

/* ------------------------------------------------------------------------
 * A busy handle */

/* The calls that a function of the caller's may not make on its handle. */
static int read_memory_call(qcirfmt *q) { return qcirfmt_read_memory(q, "in", formula, strlen(formula)); }
static int read_path_call(qcirfmt *q) { return qcirfmt_read_path(q, "in.qcir"); }
static int read_function_call(qcirfmt *q) { return read_fed(q, "in", formula, strlen(formula), 7); }
static int add_block_call(qcirfmt *q) {
  /* The name does not occur in the formula, so a refusal cannot come from a redefinition. */
  static const char *const names[] = {"fresh"};
  return qcirfmt_add_block(q, QCIRFMT_EXISTS, names, 1);
}
static int set_output_call(qcirfmt *q) { return qcirfmt_set_output(q, "x"); }
static int add_gate_call(qcirfmt *q) {
  static const char *const literals[] = {"x", "fresh"};
  return qcirfmt_add_gate(q, "h", QCIRFMT_OR, literals, 2);
}
static int add_quantified_gate_call(qcirfmt *q) {
  static const char *const variables[] = {"fresh"};
  return qcirfmt_add_quantified_gate(q, "h", QCIRFMT_FORALL, variables, 1, "g");
}
static int write_stream_call(qcirfmt *q) {
  /* A real stream is passed, so that the call cannot be turned down for a NULL one. The status is
     kept in a variable because the stream must be closed before returning. */
  FILE *out = tmpfile();
  int status;
  CHECK(out != NULL);
  status = qcirfmt_write_qcir(q, out);
  fclose(out);
  return status;
}
static int write_function_call(qcirfmt *q) {
  buffer b = {0};
  const int status = qcirfmt_write_qdimacs_function(q, buffer_write, &b, 0);
  buffer_free(&b);
  return status;
}
/* Returning 0 lets the clauses go on; a nonzero value would end the call with QCIRFMT_STOPPED, as
   the clauses case shows. */
static int no_clause(void *state, const int *literals, size_t count) {
  (void)state;
  (void)literals;
  (void)count;
  return 0;
}
static int clauses_call(qcirfmt *q) { return qcirfmt_clauses(q, 0, no_clause, NULL); }
static int no_gate(void *state, int id, int kind, const int *literals, size_t count) {
  (void)state;
  (void)id;
  (void)kind;
  (void)literals;
  (void)count;
  return 0;
}
/* Made on an idle handle, this call succeeds and leaves the handle without a formula, so nothing
   that needs the formula can follow it. */
static int take_call(qcirfmt *q) { return qcirfmt_take_gates(q, no_gate, NULL); }

/* The wrappers above give calls with different parameters one signature, so that busy_handle can
   make each of them from five kinds of callback. Covering a further call takes a wrapper and a
   row; the loop takes its length from the table. */
static const struct {
  int (*call)(qcirfmt *q);
  const char *name;
} refused_calls[] = {
    {read_memory_call, "qcirfmt_read_memory"},
    {read_path_call, "qcirfmt_read_path"},
    {read_function_call, "qcirfmt_read_function"},
    {add_block_call, "qcirfmt_add_block"},
    {set_output_call, "qcirfmt_set_output"},
    {add_gate_call, "qcirfmt_add_gate"},
    {add_quantified_gate_call, "qcirfmt_add_quantified_gate"},
    {write_stream_call, "qcirfmt_write_qcir"},
    {write_function_call, "qcirfmt_write_qdimacs_function"},
    {clauses_call, "qcirfmt_clauses"},
    {take_call, "qcirfmt_take_gates"},
};

/* What a function of the caller's saw of its handle, on its first call. */
typedef struct {
  qcirfmt *q;
  int (*call)(qcirfmt *q); /* the call it makes on q */
  /* Counts all entries into the callback, though only the first one fills in the fields below. */
  int calls;
  int status, kind;
  char message[64];
  int max_id;        /* the allowed calls: inspection, with names and ids */
  int has_name;      /* qcirfmt_name(q, 1) gave "x" */
  int id_of_g;
  int order_status;
  size_t order_count;
  int check_status;
  /* A pointer into the handle, not a copy. check_inside looks through it after the running call
     has returned, which works for the writing calls because they leave the formula in place;
     during a read or a take it must be NULL. */
  const int *gate_ids;
  buffer out;        /* a write function's text */
  size_t clauses;    /* a clause function's clauses */
  feed input;        /* a read function's bytes */
} inside;

static void look_inside(inside *in) {
  const int *ids;
  const char *name;
  /* Later callbacks leave at once, so the recorded values all describe the same moment: the first
     time the running call hands control to the caller. */
  if (in->calls++ > 0) return;
  in->status = in->call(in->q);
  /* Kind and message are recorded right after the refused call, before the inspection calls below,
     which have outcomes of their own. */
  in->kind = qcirfmt_error_kind(in->q);
  /* The text is copied because the running call sets the handle's message anew before anyone
     compares it. At most 63 bytes are written, and the memset in inside_for has left the last one
     zero, so the copy stays terminated. */
  strncpy(in->message, qcirfmt_error(in->q), sizeof in->message - 1);
  in->max_id = qcirfmt_max_id(in->q);
  name = qcirfmt_name(in->q, 1);
  in->has_name = name != NULL && strcmp(name, "x") == 0;
  in->id_of_g = qcirfmt_id(in->q, "g");
  in->order_status = qcirfmt_order(in->q, &ids, &in->order_count);
  in->check_status = qcirfmt_check(in->q);
  in->gate_ids = qcirfmt_gate_ids(in->q);
  qcirfmt_set_progress(in->q, NULL, NULL); /* from the next read on */
}

static int write_inside(void *state, const void *data, size_t size) {
  inside *in = state;
  look_inside(in);
  /* The output is kept so that busy_handle can compare it with formula_qcir: a refused call in the
     middle of a write must not disturb the text being written. */
  buffer_append(&in->out, data, size);
  return 0;
}

static int clause_inside(void *state, const int *literals, size_t count) {
  inside *in = state;
  (void)literals;
  (void)count;
  look_inside(in);
  ++in->clauses;
  return 0;
}

static int gate_inside(void *state, int id, int kind, const int *literals, size_t count) {
  inside *in = state;
  (void)id;
  (void)kind;
  (void)literals;
  (void)count;
  look_inside(in);
  /* This shares its counter with clause_inside. The formula has one gate, so a complete take
     leaves it at 1. */
  ++in->clauses;
  return 0;
}

static int progress_inside(void *state, uint64_t bytes, uint64_t total) {
  (void)bytes;
  (void)total;
  look_inside(state);
  return 0;
}

static long read_inside(void *state, void *into, size_t size) {
  inside *in = state;
  /* Looking comes before feeding, so the first look happens before a single byte of the formula
     has been delivered. */
  look_inside(in);
  return feed_read(&in->input, into, size);
}

/* The refused call, and what the function saw: the formula before the
 * running call, none during a read or a take of the gates. */
static void check_inside(const inside *in, int reading) {
  /* With reading 0, the handle must show the formula as it stands: 3 as the largest id and as the
     id of g, and an order holding that one gate. With reading 1 the same questions must get the
     answers of a handle without a formula. */
  CHECK(in->calls >= 1);
  CHECK_INT(in->status, 100);
  CHECK_INT(in->kind, QCIRFMT_ERROR_BUSY);
  CHECK_TEXT(in->message, "E: handle busy");
  CHECK_INT(in->max_id, reading ? 0 : 3);
  CHECK_INT(in->has_name, !reading);
  CHECK_INT(in->id_of_g, reading ? 0 : 3);
  /* Without a formula the two calls part ways: asking for the order fails with 100 and a count of
     0, while qcirfmt_check, tested below, still returns 0, as it does for a new handle in
     empty_results. */
  CHECK_INT(in->order_status, reading ? 100 : 0);
  CHECK_INT(in->order_count, reading ? 0 : 1);
  CHECK_INT(in->check_status, 0);
  CHECK(reading ? in->gate_ids == NULL : in->gate_ids != NULL && in->gate_ids[0] == 3);
}

static inside inside_for(qcirfmt *q, int (*call)(qcirfmt *q)) {
  inside in;
  /* Zeroing gives an empty output buffer, counters at 0 and a terminated message. The struct can
     be returned by value, since its pointers refer to the handle and to the static formula and not
     to the struct itself. */
  memset(&in, 0, sizeof in);
  in.q = q;
  in.call = call;
  in.input.data = formula;
  in.input.size = strlen(formula);
  in.input.chunk = 5;
  return in;
}

/* The running call succeeded as it would have alone, and q says so. */
static void check_outer(qcirfmt *q, int status, const buffer *before) {
  /* The caller's buffer was made from a handle that saw no nested call, so equal contents show
     that the refused call changed nothing. Only the buffer made here is freed; the other is used
     again for the next callback. */
  buffer after = everything(q);
  CHECK_INT(status, 0);
  CHECK_TEXT(qcirfmt_error(q), "");
  CHECK_INT(qcirfmt_error_kind(q), QCIRFMT_ERROR_NONE);
  CHECK_BUFFER(after, *before);
  buffer_free(&after);
}

static int busy_handle(void) {
  qcirfmt *alone = handle_with_formula();
  buffer expected = everything(alone);
  size_t c;
  int status;
  work_in_temp_dir();
  /* read_path_call opens this file by its relative name. With the file in place, the call can be
     refused only for the busy handle and not for a missing file. */
  write_text("in.qcir", formula);
  for (c = 0; c < COUNT(refused_calls); ++c) {
    /* Each row gets a new handle, because the last step below runs the call for real and may
       change or empty the formula. */
    qcirfmt *q = handle_with_formula();
    inside in = inside_for(q, refused_calls[c].call);

    context("%s from a write function", refused_calls[c].name);
    status = qcirfmt_write_qcir_function(q, write_inside, &in);
    check_inside(&in, 0);
    CHECK_TEXT(in.out.data, formula_qcir);
    check_outer(q, status, &expected);
    /* The text has to be freed before the next step assigns a new struct to in, which would lose
       the pointer to it. */
    buffer_free(&in.out);

    context("%s from a clause function", refused_calls[c].name);
    in = inside_for(q, refused_calls[c].call);
    status = qcirfmt_clauses(q, 0, clause_inside, &in);
    check_inside(&in, 0);
    /* With x, y and g as 1, 2 and 3, the and gate gives -3 1, then -3 -2, then 3 -1 2, and the
       output adds the unit clause 3: four calls. */
    CHECK_INT(in.clauses, 4);
    check_outer(q, status, &expected);

    context("%s from a progress function", refused_calls[c].name);
    in = inside_for(q, refused_calls[c].call);
    /* look_inside takes the progress function off the handle again during this read. The reads
       further down therefore do not call it with a state that has been set up for another callback
       by then. */
    qcirfmt_set_progress(q, progress_inside, &in);
    status = read_memory_call(q);
    check_inside(&in, 1);
    check_outer(q, status, &expected);

    context("%s from a read function", refused_calls[c].name);
    in = inside_for(q, refused_calls[c].call);
    status = qcirfmt_read_function(q, "in", read_inside, &in);
    check_inside(&in, 1);
    check_outer(q, status, &expected);

    context("%s from a gate function", refused_calls[c].name);
    in = inside_for(q, refused_calls[c].call);
    CHECK_INT(qcirfmt_take_gates(q, gate_inside, &in), 0);
    /* The take counts as reading: by the time the first gate is handed over, the handle already
       answers as one without a formula. */
    check_inside(&in, 1);
    CHECK_INT(in.clauses, 1);
    CHECK_INT(qcirfmt_max_id(q), 0);
    /* The take has emptied the handle, so the formula is read once more to give the final call
       something to work on. */
    CHECK_INT(read_memory_call(q), 0);

    /* Not busy any more. */
    context("%s after the calls", refused_calls[c].name);
    /* The call may fail here for a reason of its own, so status 100 is accepted as long as its
       kind is not the busy one. What must not happen is that a finished callback leaves the handle
       marked as busy. */
    CHECK(refused_calls[c].call(q) != 100 || qcirfmt_error_kind(q) != QCIRFMT_ERROR_BUSY);
    qcirfmt_delete(q);
  }
  context("%s", "");
  buffer_free(&expected);
  qcirfmt_delete(alone);
  return 0;
}

/* ------------------------------------------------------------------------
 * NULL arguments */

static long read_nothing(void *state, void *into, size_t size) {
  (void)state;
  (void)into;
  (void)size;
  return 0;
}
/* x is already a variable of the formula, yet with_null must give "no name" for a block or a
   quantified gate and not a redefinition of x. So the whole array has to be searched for NULL
   before its first name is acted on. */
static const char *const x_only[] = {"x"}, *const with_null[] = {"x", NULL};
/* Valid places for the half of qcirfmt_order's results that is not under test, so that only the
   other pointer is NULL. */
static const int *ids_out;
static size_t count_out;

static int null_path(qcirfmt *q) { return qcirfmt_read_path(q, NULL); }
static int null_memory_name(qcirfmt *q) { return qcirfmt_read_memory(q, NULL, formula, strlen(formula)); }
/* The size must not be 0: NULL with a size of 0 is an empty input, which fails as a syntax error
   and not as a wrong argument. */
static int null_data(qcirfmt *q) { return qcirfmt_read_memory(q, "in", NULL, 5); }
static int null_function_name(qcirfmt *q) { return qcirfmt_read_function(q, NULL, read_nothing, NULL); }
static int null_read_function(qcirfmt *q) { return qcirfmt_read_function(q, "in", NULL, NULL); }
static int null_stream(qcirfmt *q) { return qcirfmt_write_qcir(q, NULL); }
static int null_qdimacs_stream(qcirfmt *q) { return qcirfmt_write_qdimacs(q, NULL, 1); }
static int null_write_function(qcirfmt *q) { return qcirfmt_write_qcir_function(q, NULL, NULL); }
static int null_qdimacs_function(qcirfmt *q) { return qcirfmt_write_qdimacs_function(q, NULL, NULL, 0); }
static int null_clause_function(qcirfmt *q) { return qcirfmt_clauses(q, 0, NULL, NULL); }
static int null_gate_function(qcirfmt *q) { return qcirfmt_take_gates(q, NULL, NULL); }
static int null_ids(qcirfmt *q) { return qcirfmt_order(q, NULL, &count_out); }
static int null_count(qcirfmt *q) { return qcirfmt_order(q, &ids_out, NULL); }
static int null_block_names(qcirfmt *q) { return qcirfmt_add_block(q, QCIRFMT_EXISTS, NULL, 1); }
static int null_block_name(qcirfmt *q) { return qcirfmt_add_block(q, QCIRFMT_EXISTS, with_null, 2); }
static int null_output(qcirfmt *q) { return qcirfmt_set_output(q, NULL); }
static int null_gate_name(qcirfmt *q) { return qcirfmt_add_gate(q, NULL, QCIRFMT_AND, x_only, 1); }
static int null_gate_literals(qcirfmt *q) { return qcirfmt_add_gate(q, "h", QCIRFMT_AND, NULL, 2); }
static int null_gate_literal(qcirfmt *q) { return qcirfmt_add_gate(q, "h", QCIRFMT_OR, with_null, 2); }
static int null_quantified_name(qcirfmt *q) {
  /* The count of 0 makes the variable list empty. With x in it, the existing variable x would be a
     second mistake beside the missing name. */
  return qcirfmt_add_quantified_gate(q, NULL, QCIRFMT_EXISTS, x_only, 0, "g");
}
static int null_variables(qcirfmt *q) { return qcirfmt_add_quantified_gate(q, "h", QCIRFMT_EXISTS, NULL, 1, "g"); }
static int null_variable(qcirfmt *q) {
  return qcirfmt_add_quantified_gate(q, "h", QCIRFMT_EXISTS, with_null, 2, "g");
}
/* NULL variables with a count of 0 are allowed, so the missing body is the only mistake left for
   the message to name. */
static int null_body(qcirfmt *q) { return qcirfmt_add_quantified_gate(q, "h", QCIRFMT_EXISTS, NULL, 0, NULL); }

static const struct {
  int (*call)(qcirfmt *q);
  const char *what;
  /* The messages of the reading, writing and order calls begin with "E: "; those of the building
     calls do not. */
  const char *message;
  int reads; /* a read: the formula is gone after it */
} null_calls[] = {
    {null_path, "qcirfmt_read_path, path", "E: no path", 1},
    {null_memory_name, "qcirfmt_read_memory, name", "E: no name", 1},
    {null_data, "qcirfmt_read_memory, data with a size", "E: no data", 1},
    {null_function_name, "qcirfmt_read_function, name", "E: no name", 1},
    {null_read_function, "qcirfmt_read_function, read", "E: no read function", 1},
    {null_stream, "qcirfmt_write_qcir, out", "E: no stream", 0},
    {null_qdimacs_stream, "qcirfmt_write_qdimacs, out", "E: no stream", 0},
    {null_write_function, "qcirfmt_write_qcir_function, write", "E: no write function", 0},
    {null_qdimacs_function, "qcirfmt_write_qdimacs_function, write", "E: no write function", 0},
    {null_clause_function, "qcirfmt_clauses, clause", "E: no clause function", 0},
    {null_gate_function, "qcirfmt_take_gates, gate", "E: no gate function", 0},
    {null_ids, "qcirfmt_order, ids", "E: no ids", 0},
    {null_count, "qcirfmt_order, count", "E: no count", 0},
    {null_block_names, "qcirfmt_add_block, names with a count", "no names", 0},
    {null_block_name, "qcirfmt_add_block, a name", "no name", 0},
    {null_output, "qcirfmt_set_output, literal", "no literal", 0},
    {null_gate_name, "qcirfmt_add_gate, name", "no name", 0},
    {null_gate_literals, "qcirfmt_add_gate, literals with a count", "no literals", 0},
    {null_gate_literal, "qcirfmt_add_gate, a literal", "no literal", 0},
    {null_quantified_name, "qcirfmt_add_quantified_gate, name", "no name", 0},
    {null_variables, "qcirfmt_add_quantified_gate, variables with a count", "no variables", 0},
    {null_variable, "qcirfmt_add_quantified_gate, a variable", "no name", 0},
    {null_body, "qcirfmt_add_quantified_gate, body", "no literal", 0},
};

/* Every call that returns a status, on no handle. */
static int null_handle_calls(void) {
  static const char *const names[] = {"x"};
  /* Each comparison adds 1 when the call returns 100, and the caller expects the sum to be 13. A
     call added here needs that number raised too. */
  int refused = 0;
  buffer b = {0};
  refused += qcirfmt_read_path(NULL, "in.qcir") == 100;
  refused += qcirfmt_read_memory(NULL, "in", formula, strlen(formula)) == 100;
  refused += qcirfmt_read_function(NULL, "in", read_nothing, NULL) == 100;
  refused += qcirfmt_write_qcir(NULL, stdout) == 100;
  refused += qcirfmt_write_qdimacs(NULL, stdout, 0) == 100;
  refused += qcirfmt_write_qcir_function(NULL, buffer_write, &b) == 100;
  refused += qcirfmt_write_qdimacs_function(NULL, buffer_write, &b, 0) == 100;
  refused += qcirfmt_clauses(NULL, 0, no_clause, NULL) == 100;
  refused += qcirfmt_take_gates(NULL, no_gate, NULL) == 100;
  refused += qcirfmt_add_block(NULL, QCIRFMT_EXISTS, names, 1) == 100;
  refused += qcirfmt_set_output(NULL, "x") == 100;
  refused += qcirfmt_add_gate(NULL, "g", QCIRFMT_AND, names, 1) == 100;
  refused += qcirfmt_add_quantified_gate(NULL, "g", QCIRFMT_EXISTS, names, 1, "x") == 100;
  /* The two function writers were given this buffer; its size of 0 shows that neither wrote before
     noticing the missing handle. */
  CHECK_INT(b.size, 0);
  return refused;
}

static int null_arguments(void) {
  qcirfmt *fresh = qcirfmt_new();
  /* What a handle without a formula looks like, for comparison with handles that should have lost
     theirs. */
  buffer none = everything(fresh);
  size_t i;
  work_in_temp_dir();
  write_text("in.qcir", formula);

  for (i = 0; i < COUNT(null_calls); ++i) {
    qcirfmt *q = handle_with_formula();
    buffer before = everything(q), after;
    context("%s", null_calls[i].what);
    CHECK_INT(null_calls[i].call(q), 100);
    CHECK_TEXT(qcirfmt_error(q), null_calls[i].message);
    CHECK_INT(qcirfmt_error_kind(q), QCIRFMT_ERROR_ARGUMENT);
    CHECK_INT(qcirfmt_error_errno(q), 0);
    after = everything(q);
    /* A read drops the old formula even when its arguments are refused, so the handle must then
       match a new one. A refused write, take, order or building call must leave the formula
       exactly as it was. */
    CHECK_BUFFER(after, null_calls[i].reads ? none : before);
    buffer_free(&before);
    buffer_free(&after);
    qcirfmt_delete(q);
  }

  /* A NULL array with a count of 0 is an empty one. */
  context("empty arrays as NULL");
  {
    qcirfmt *q = qcirfmt_new(), *read = qcirfmt_new();
    /* The text states the same four things, in the same order, as the building calls below, so
       both handles must end up with the same ids and contents. */
    static const char text[] = "#QCIR-G14\nexists()\noutput(g)\ng = and()\nh = forall(; g)\n";
    buffer built, from_text;
    CHECK_INT(qcirfmt_add_block(q, QCIRFMT_EXISTS, NULL, 0), 0);
    CHECK_INT(qcirfmt_set_output(q, "g"), 0);
    CHECK_INT(qcirfmt_add_gate(q, "g", QCIRFMT_AND, NULL, 0), 0);
    CHECK_INT(qcirfmt_add_quantified_gate(q, "h", QCIRFMT_FORALL, NULL, 0, "g"), 0);
    CHECK_INT(qcirfmt_read_memory(read, "in", text, strlen(text)), 0);
    built = everything(q);
    from_text = everything(read);
    CHECK_BUFFER(built, from_text);
    /* Both contents were captured above, because these reads fail and take the formulas with them.
       NULL with size 0 must behave like the empty string, down to the message. */
    CHECK_INT(qcirfmt_read_memory(q, "empty", NULL, 0), qcirfmt_read_memory(read, "empty", "", 0));
    CHECK_TEXT(qcirfmt_error(q), qcirfmt_error(read));
    CHECK_INT(qcirfmt_error_kind(q), QCIRFMT_ERROR_SYNTAX);
    buffer_free(&built);
    buffer_free(&from_text);
    qcirfmt_delete(q);
    qcirfmt_delete(read);
  }

  /* No handle: nowhere to keep a message. */
  context("no handle");
  CHECK_INT(null_handle_calls(), 13);
  CHECK_TEXT(qcirfmt_error(NULL), "E: no handle");
  CHECK_INT(qcirfmt_error_kind(NULL), QCIRFMT_ERROR_ARGUMENT);
  CHECK_INT(qcirfmt_error_errno(NULL), 0);
  {
    const int *ids = ids_out;
    /* Starting from 5 makes the zero checked below a sign that the call wrote the count, even
       though it had no handle to work on. */
    size_t count = 5;
    CHECK_INT(qcirfmt_order(NULL, &ids, &count), 100);
    CHECK(ids == NULL && count == 0);
  }
  /* Inspection answers as for a handle without formula. */
  CHECK_INT(qcirfmt_max_id(NULL), 0);
  CHECK_INT(qcirfmt_output(NULL), 0);
  CHECK_INT(qcirfmt_variables(NULL), 0);
  CHECK_INT(qcirfmt_gates(NULL), 0);
  CHECK_INT(qcirfmt_blocks(NULL), 0);
  /* The calls that answer -1 in this list do so because 0 is a real answer for them: it is the
     kind of a forall block, the kind of an and gate, and the number of a name written 0. */
  CHECK_INT(qcirfmt_block_quantifier(NULL, 0), -1);
  CHECK_INT(qcirfmt_block_size(NULL, 0), 0);
  CHECK(qcirfmt_block_variables(NULL, 0) == NULL);
  CHECK_INT(qcirfmt_is_variable(NULL, 1), 0);
  CHECK_INT(qcirfmt_gate_kind(NULL, 1), -1);
  CHECK_INT(qcirfmt_gate_size(NULL, 1), 0);
  CHECK(qcirfmt_gate_literals(NULL, 1) == NULL);
  CHECK(qcirfmt_name(NULL, 1) == NULL);
  CHECK_INT(qcirfmt_id(NULL, "x"), 0);
  CHECK(qcirfmt_gate_ids(NULL) == NULL && qcirfmt_gate_kinds(NULL) == NULL);
  CHECK(qcirfmt_gate_starts(NULL) == NULL && qcirfmt_gate_pool(NULL) == NULL);
  CHECK_INT(qcirfmt_number(NULL, 1), -1);
  CHECK(qcirfmt_numbers(NULL) == NULL);
  CHECK_INT(qcirfmt_check(NULL), 100);
  qcirfmt_set_progress(NULL, NULL, NULL);
  qcirfmt_delete(NULL);
  context("%s", "");
  buffer_free(&none);
  qcirfmt_delete(fresh);
  return 0;
}

/* ------------------------------------------------------------------------
 * Empty array results */

static int empty_results(void) {
  /* The empty gate is the only one: the pool of literals is empty too. */
  static const char text[] = "#QCIR-G14\nexists(x)\nexists()\noutput(x)\ng = and()\n";
  qcirfmt *q = qcirfmt_new(), *empty = qcirfmt_new(), *fresh = qcirfmt_new();
  const int *ids = NULL;
  /* A value the call cannot give for this text, so that the 0 found below must have been written
     by it. */
  size_t count = 7;
  CHECK_INT(qcirfmt_read_memory(q, "in", text, strlen(text)), 0);
  CHECK_INT(qcirfmt_block_size(q, 1), 0);
  CHECK(qcirfmt_block_variables(q, 1) != NULL);
  CHECK_INT(qcirfmt_gate_size(q, 2), 0);
  CHECK(qcirfmt_gate_literals(q, 2) != NULL);
  /* The output is the variable x, so no gate is reachable from it. The order is empty although g
     exists, and it must come back as a pointer that is not NULL. */
  CHECK_INT(qcirfmt_order(q, &ids, &count), 0);
  CHECK(ids != NULL);
  CHECK_INT(count, 0);
  /* The bulk views of that one gate, and of a formula without gates. */
  CHECK(qcirfmt_gate_pool(q) != NULL);
  /* The starts have one entry more than there are gates: gate i owns the pool entries from
     starts[i] up to, but not including, starts[i + 1]. For the lone empty gate, entry 1 is
     therefore 0. */
  CHECK_INT(qcirfmt_gate_starts(q)[1], 0);
  CHECK_INT(qcirfmt_gate_kinds(q)[0], QCIRFMT_AND);
  CHECK_INT(qcirfmt_gate_ids(q)[0], 2);
  /* Adding one empty block is enough to make a formula. From here on the views of this handle are
     empty arrays, where those of the untouched handle are NULL. */
  CHECK_INT(qcirfmt_add_block(empty, QCIRFMT_EXISTS, NULL, 0), 0);
  CHECK(qcirfmt_gate_ids(empty) != NULL && qcirfmt_gate_kinds(empty) != NULL && qcirfmt_gate_pool(empty) != NULL);
  CHECK(qcirfmt_gate_starts(empty) != NULL && qcirfmt_gate_starts(empty)[0] == 0);
  CHECK_INT(qcirfmt_check(empty), 0);
  /* NULL still means out of range, or no formula. */
  CHECK(qcirfmt_gate_ids(fresh) == NULL && qcirfmt_gate_kinds(fresh) == NULL);
  CHECK(qcirfmt_gate_starts(fresh) == NULL && qcirfmt_gate_pool(fresh) == NULL);
  CHECK_INT(qcirfmt_check(fresh), 0);
  /* The blocks are 0 and 1, so 2 is out of range. In the two checks after it, id 1 is the variable
     x and not a gate, and id 3 lies beyond the largest id, 2. */
  CHECK(qcirfmt_block_variables(q, 2) == NULL);
  CHECK(qcirfmt_gate_literals(q, 1) == NULL);
  CHECK(qcirfmt_gate_literals(q, 3) == NULL);
  qcirfmt_delete(q);
  qcirfmt_delete(empty);
  qcirfmt_delete(fresh);
  return 0;
}

/* ------------------------------------------------------------------------
 * Building fails as reading the same text fails */

enum { BLOCK, OUTPUT, GATE, QUANTIFIED_GATE };

/* One statement of a file, and the building call that adds it. */
typedef struct {
  int what;
  int kind; /* the quantifier or the gate kind */
  const char *name;
  const char *items[4]; /* a block's names, a gate's literals, a quantified gate's variables */
  size_t count;
  const char *literal; /* the output, or a quantified gate's body */
} statement;

/* Both word lists are indexed by the library's kind constants, so their order has to match those
   constants. */
static const char *const quantifier_words[] = {"forall", "exists", "free"};
/* The quantifier words follow the four plain gate kinds, so a quantified gate uses entry 4 + kind:
   forall is kind 0 and gives entry 4, exists is kind 1 and gives entry 5. */
static const char *const gate_words[] = {"and", "or", "xor", "ite", "forall", "exists"};

static void put_statement(buffer *text, const statement *s) {
  size_t i;
  if (s->what == OUTPUT) {
    buffer_printf(text, "output(%s)\n", s->literal);
    return;
  }
  if (s->what == BLOCK)
    buffer_printf(text, "%s(", quantifier_words[s->kind]);
  else
    buffer_printf(text, "%s = %s(", s->name, gate_words[s->what == GATE ? s->kind : 4 + s->kind]);
  for (i = 0; i < s->count; ++i) buffer_printf(text, "%s%s", i > 0 ? ", " : "", s->items[i]);
  /* The semicolon is written even without variables, which gives the form forall(; g). */
  if (s->what == QUANTIFIED_GATE) buffer_printf(text, "; %s", s->literal);
  buffer_append_text(text, ")\n");
}

/* The number of a name or literal written as one ("7", "-2", "+1"), or 0. */
static int number_of(const char *text) {
  const char *digits = text + (*text == '-' || *text == '+');
  int value = 0;
  /* The first digit must be 1 to 9, so "0" and "007" count as names and are built by the calls
     that take text. That leaves 0 free to mean that the text is no number. */
  if (*digits < '1' || *digits > '9') return 0;
  for (; *digits != '\0'; ++digits) {
    if (*digits < '0' || *digits > '9') return 0;
    /* The value must fit an int. The largest number in the pools just does: the last step for
       2147483647 is 10 * 214748364 + 7. For "-2" the loop gives 2 and the sign is put back on
       return. */
    value = 10 * value + (*digits - '0');
  }
  return *text == '-' ? -value : value;
}

/* Whether every name and literal of the statement is a number. */
static int all_numbers(const statement *s) {
  size_t i;
  /* Blocks and outputs have no name, and blocks and plain gates have no separate literal, so NULL
     is passed over. A block without names passes as well and can be built by the number call with
     a count of 0. */
  if (s->name != NULL && number_of(s->name) == 0) return 0;
  if (s->literal != NULL && number_of(s->literal) == 0) return 0;
  for (i = 0; i < s->count; ++i)
    if (number_of(s->items[i]) == 0) return 0;
  return 1;
}

/* The statement built by the calls that take numbers. */
static int add_statement_numbers(qcirfmt *q, const statement *s) {
  int items[4];
  size_t i;
  for (i = 0; i < s->count; ++i) items[i] = number_of(s->items[i]);
  switch (s->what) {
    case BLOCK: return qcirfmt_add_block_numbers(q, s->kind, items, s->count);
    case OUTPUT: return qcirfmt_set_output_number(q, number_of(s->literal));
    case GATE: return qcirfmt_add_gate_numbers(q, number_of(s->name), s->kind, items, s->count);
    default:
      return qcirfmt_add_quantified_gate_numbers(q, number_of(s->name), s->kind, items, s->count,
                                                 number_of(s->literal));
  }
}

static unsigned random_below(unsigned n);

/* The statement built by names, or, where its names are all numbers, as
 * often by numbers. */
static int add_statement(qcirfmt *q, const statement *s) {
  /* A random number is drawn only when the statement consists of numbers, since the first test
     shields the second. Within one formula the two ways of building therefore mix, and a name
     given as text must meet the same name given as a number. */
  if (all_numbers(s) && random_below(2) == 0) return add_statement_numbers(q, s);
  switch (s->what) {
    case BLOCK: return qcirfmt_add_block(q, s->kind, s->items, s->count);
    case OUTPUT: return qcirfmt_set_output(q, s->literal);
    case GATE: return qcirfmt_add_gate(q, s->name, s->kind, s->items, s->count);
    default: return qcirfmt_add_quantified_gate(q, s->name, s->kind, s->items, s->count, s->literal);
  }
}

/* ------------------------------------------------------------------------
 * qcirfmt_check against the writers */

/* The text with its output line made output(name). */
static buffer with_output(const char *text, const char *name, size_t length) {
  buffer b = {0};
  const char *line = text, *end;
  for (; *line != '\0'; line = end) {
    end = strchr(line, '\n');
    /* The newline belongs to the line, so untouched lines are copied as they are. A last line
       without a newline ends at the terminating zero, where the loop stops. */
    end = end != NULL ? end + 1 : line + strlen(line);
    if (strncmp(line, "output(", 7) == 0)
      buffer_printf(&b, "output(%.*s)\n", (int)length, name);
    else
      buffer_append(&b, line, (size_t)(end - line));
  }
  return b;
}

/* What qcirfmt_check should give for the text of a file, from the writers
 * alone: the first failure of qcirfmt_order with the file's output, then
 * with each gate the file defines, in order, as the output. */
static int writers_check(const char *text, buffer *message) {
  qcirfmt *q = qcirfmt_new();
  const char *line = text, *equals;
  const int *ids;
  size_t count;
  /* This first order covers the file's own output. It must come before the gates, because a fault
     reachable from the output is reported ahead of one in a gate that merely stands earlier in the
     file. */
  int status = qcirfmt_read_memory(q, "in", text, strlen(text));
  CHECK_INT(status, 0);
  if (status == 0) status = qcirfmt_order(q, &ids, &count);
  for (; status == 0 && line != NULL; line = strchr(line, '\n'), line = line != NULL ? line + 1 : NULL) {
    buffer other;
    /* strstr may find its match on a later line, which the newline search detects. On the line
       output(g) followed by g = and(x), the match lies past the first newline, so the output line
       is skipped and g is taken in the next round. */
    if ((equals = strstr(line, " = ")) == NULL || memchr(line, '\n', (size_t)(equals - line)) != NULL) continue;
    other = with_output(text, line, (size_t)(equals - line));
    /* The name is not a string of its own but the first bytes of the gate's line, hence the
       length. Reading the changed text replaces the formula in q, so the message left at the end
       belongs to the first failure, or is empty if there was none. */
    CHECK_INT(qcirfmt_read_memory(q, "in", other.data, other.size), 0);
    status = qcirfmt_order(q, &ids, &count);
    buffer_free(&other);
  }
  buffer_append_text(message, qcirfmt_error(q));
  /* Adds the terminating zero, so that an empty message is a string too. The text has to be copied
     before the handle that owns it is deleted. */
  buffer_append(message, "", 1);
  qcirfmt_delete(q);
  return status;
}

/* qcirfmt_check on the text, read and built, against the writers; its
 * message is the writers' for the first problem. */
static void check_as_writers(qcirfmt *q, const char *text) {
  buffer expected = {0};
  const int status = writers_check(text, &expected);
  /* The status is compared first, then the message and kind that this check has left on the
     handle. The expected text comes from a separate handle inside writers_check, so q keeps its
     formula. */
  CHECK_INT(qcirfmt_check(q), status);
  CHECK_TEXT(qcirfmt_error(q), expected.data);
  CHECK_INT(qcirfmt_error_kind(q), status == 0 ? QCIRFMT_ERROR_NONE : QCIRFMT_ERROR_STRUCTURE);
  buffer_free(&expected);
}

static int check_cases(void) {
  static const struct {
    const char *gates;
    const char *message;
  } cases[] = {
      {"output(g)\ng = and(x, h)\n", "gate undefined: h"},
      {"output(g)\ng = and(x, h)\nh = or(-g)\n", "gate in a cycle: g"},
      {"output(g)\nh = and(x, g)\ng = or(-h)\n", "gate in a cycle: g"},
      {"output(g)\n", "gate undefined: g"},
      {"output(g)\ng = and(x)\nk = or(m)\n", "gate undefined: m"},
      {"output(g)\ng = and(x)\na = and(b)\nb = or(a)\n", "gate in a cycle: a"},
      {"output(g)\ng = and(x)\nk = and(k)\n", "gate in a cycle: k"},
      {"output(g)\nk = and(m)\ng = and(h)\n", "gate undefined: h"},
      {"output(g)\ng = and(x)\nk1 = and(m1)\nk2 = and(m2)\n", "gate undefined: m1"},
      {"output(g)\ng = or(x)\nh = forall(z; k)\n", "gate undefined: k"},
      {"output(g)\ng = and(h)\nh = and(x)\n", ""},
      {"output(g)\ng = exists(y; h)\nh = and(y, x)\n", ""},
      {"output(-x)\n", ""},
      {"output(g)\ng = and()\nh = and(g, -g)\n", ""},
      {"output(3)\n3 = and(x, 2)\n", "gate undefined: 2"},
  };
  size_t i;
  /* For h = and(x, g) and g = or(-h) with output g, the walk goes from g to h and back to g, so
     the cycle is named after g although h is defined first. For k = and(m) before g = and(h) with
     output g, h is reported and not m, since the output is followed first. */
  for (i = 0; i < COUNT(cases); ++i) {
    qcirfmt *q = qcirfmt_new();
    buffer text = {0};
    /* All cases share the header and the variable x; any other name is a gate, or is bound by a
       quantified gate. */
    buffer_printf(&text, "#QCIR-G14\nexists(x)\n%s", cases[i].gates);
    context("qcirfmt_check on\n%s", text.data);
    CHECK_INT(qcirfmt_read_memory(q, "in", text.data, text.size), 0);
    check_as_writers(q, text.data);
    CHECK_TEXT(qcirfmt_error(q), cases[i].message);
    buffer_free(&text);
    qcirfmt_delete(q);
  }
  context("%s", "");
  {
    /* Built without an output: the gates alone. */
    static const char *const x[] = {"x"}, *const xh[] = {"x", "h"};
    qcirfmt *q = qcirfmt_new();
    CHECK_INT(qcirfmt_add_block(q, QCIRFMT_EXISTS, x, 1), 0);
    /* h is used before it exists, which building allows: the missing gate shows only in the check,
       and defining h afterwards mends it. */
    CHECK_INT(qcirfmt_add_gate(q, "g", QCIRFMT_AND, xh, 2), 0);
    CHECK_INT(qcirfmt_check(q), 100);
    CHECK_TEXT(qcirfmt_error(q), "gate undefined: h");
    CHECK_INT(qcirfmt_add_gate(q, "h", QCIRFMT_OR, x, 1), 0);
    CHECK_INT(qcirfmt_check(q), 0);
    /* The gates are sound by now, so this failure can come only from the output. It shows that the
       check includes an output set after the gates. */
    CHECK_INT(qcirfmt_set_output(q, "k"), 0);
    CHECK_INT(qcirfmt_check(q), 100);
    CHECK_TEXT(qcirfmt_error(q), "gate undefined: k");
    qcirfmt_delete(q);
  }
  return 0;
}

/* qcirfmt_number on the names that are numbers and on those that look it. */
static int numbers(void) {
  static const char text[] =
      "#QCIR-G14\nexists(7, 007, 0, 00, 2147483647, 2147483648, x1, 999999999)\noutput(12)\n12 = and(7, 13)\n"
      "13 = or(-999999999, 00)\n";
  /* One entry per id, in order of first appearance. A name counts as a number only in its plain
     decimal form and within an int: 007 and 00 give -1 for their leading zeros, 2147483648 for
     being one too large, and x1 for its letter. 0 is a number. */
  static const long expected[] = {7, -1, 0, -1, 2147483647, -1, -1, 999999999, 12, 13};
  qcirfmt *q = qcirfmt_new();
  size_t i;
  CHECK_INT(qcirfmt_read_memory(q, "in", text, strlen(text)), 0);
  CHECK_INT(qcirfmt_max_id(q), (int)COUNT(expected));
  for (i = 0; i < COUNT(expected); ++i) CHECK_INT(qcirfmt_number(q, (int)i + 1), expected[i]);
  CHECK_INT(qcirfmt_number(q, 0), -1);
  CHECK_INT(qcirfmt_number(q, -1), -1);
  CHECK_INT(qcirfmt_number(q, (int)COUNT(expected) + 1), -1);
  /* Ids of gates in the file's own numbers, as a solver maps them back. */
  CHECK_INT(qcirfmt_number(q, qcirfmt_gate_ids(q)[1]), 13);
  CHECK(qcirfmt_numbers(q) != NULL);
  /* The array is indexed by id, and as ids start at 1, entry 0 belongs to no name and holds 0. */
  CHECK_INT(qcirfmt_numbers(q)[0], 0);
  for (i = 0; i < COUNT(expected); ++i) CHECK_INT(qcirfmt_numbers(q)[i + 1], expected[i]);
  qcirfmt_delete(q);
  return 0;
}

/* qcirfmt_numbers while every name is a number, and after a building call
 * adds one that is not; none without a formula. */
static int numbers_array(void) {
  static const char text[] = "#QCIR-G14\nexists(1, 2)\noutput(5)\n5 = and(1, -2, 9)\n9 = or(2)\n";
  static const char *const one[] = {"1"};
  /* Entry 0 belongs to no id. The gate w becomes id 5 and has no number, hence -1; the gate 70
     becomes id 6. */
  static const int numbered[] = {0, 1, 2, 5, 9}, widened[] = {0, 1, 2, 5, 9, -1, 70};
  qcirfmt *q = qcirfmt_new();
  const int *numbers;
  size_t i;
  CHECK(qcirfmt_numbers(q) == NULL);
  CHECK_INT(qcirfmt_read_memory(q, "in", text, strlen(text)), 0);
  numbers = qcirfmt_numbers(q);
  CHECK(numbers != NULL);
  for (i = 0; i < COUNT(numbered); ++i) CHECK_INT(numbers[i], numbered[i]);
  CHECK_INT(qcirfmt_add_gate(q, "w", QCIRFMT_AND, one, 1), 0);
  /* numbered + 1 points at the value 1, so the new gate's one literal is the variable named 1. */
  CHECK_INT(qcirfmt_add_gate_numbers(q, 70, QCIRFMT_OR, numbered + 1, 1), 0);
  CHECK_INT(qcirfmt_max_id(q), (int)COUNT(widened) - 1);
  /* The array is fetched again after the building calls, as it now has to cover two more ids than
     the one got before. */
  numbers = qcirfmt_numbers(q);
  CHECK(numbers != NULL);
  for (i = 0; i < COUNT(widened); ++i) CHECK_INT(numbers[i], widened[i]);
  qcirfmt_delete(q);
  return 0;
}

/* ------------------------------------------------------------------------
 * Taking the gates */

/* A gate as qcirfmt_take_gates hands it, kept in arrays like a solver's. */
typedef struct {
  /* gates and literals are also the next free positions in the arrays below, so take_gate appends
     without searching. */
  size_t gates, literals, stop_after; /* stop_after 0: never */
  int *ids, *kinds;
  size_t *starts;
  int *pool;
  const int *numbers; /* got before the take: read within it */
  long number_sum;
} taken;

static int take_gate(void *state, int id, int kind, const int *literals, size_t count) {
  taken *t = state;
  size_t k;
  t->ids[t->gates] = id;
  t->kinds[t->gates] = kind;
  /* Each gate writes its start here and its end further down, and the next gate's start repeats
     that end. A first gate of two literals leaves starts[0] = 0 and starts[1] = 2. */
  t->starts[t->gates] = t->literals;
  for (k = 0; k < count; ++k) {
    t->pool[t->literals++] = literals[k];
    /* The numbers array is indexed by id, so a literal loses its sign first. The sum is there to
       prove that an array got before the take still reads correctly while the gates are being
       handed over. */
    if (t->numbers != NULL) t->number_sum += t->numbers[literals[k] < 0 ? -literals[k] : literals[k]];
  }
  t->starts[++t->gates] = t->literals;
  /* The gate is stored before the stop is decided, so stopping after 1 still leaves one complete
     gate in the arrays. */
  return t->stop_after != 0 && t->gates == t->stop_after;
}

/* Room for the gates of q, and the numbers array got before the take. */
static taken taken_for(qcirfmt *q) {
  taken t;
  /* The last entry of the starts is the total number of literals. This needs a handle that holds a
     formula, so the room must be made before the take empties it. */
  const size_t gates = qcirfmt_gates(q), literals = qcirfmt_gate_starts(q)[gates];
  memset(&t, 0, sizeof t);
  /* The extra element is needed in starts for the end of the last gate. In the other arrays it
     keeps the size above 0, since malloc(0) may return NULL and would fail the check below. */
  t.ids = malloc((gates + 1) * sizeof *t.ids);
  t.kinds = malloc((gates + 1) * sizeof *t.kinds);
  t.starts = malloc((gates + 1) * sizeof *t.starts);
  t.pool = malloc((literals + 1) * sizeof *t.pool);
  CHECK(t.ids != NULL && t.kinds != NULL && t.starts != NULL && t.pool != NULL);
  t.numbers = qcirfmt_numbers(q);
  return t;
}

static void taken_free(taken *t) {
  free(t->ids);
  free(t->kinds);
  free(t->starts);
  free(t->pool);
}

/* What the take handed over is what the bulk views showed before it, up to
 * the gate where it stopped. Compares against a copy of q made before. */
static void check_taken(const taken *t, qcirfmt *before) {
  const int *ids = qcirfmt_gate_ids(before), *pool = qcirfmt_gate_pool(before);
  const unsigned char *kinds = qcirfmt_gate_kinds(before);
  const size_t *starts = qcirfmt_gate_starts(before);
  const int *numbers = qcirfmt_numbers(before);
  size_t k;
  long sum = 0;
  CHECK_INT(t->gates, t->stop_after != 0 ? t->stop_after : qcirfmt_gates(before));
  for (k = 0; k < t->gates; ++k) {
    CHECK_INT(t->ids[k], ids[k]);
    CHECK_INT(t->kinds[k], kinds[k]);
    /* Lengths are compared and not offsets. As the literals are also compared by position below,
       equal lengths put each gate's literals in the right place. */
    CHECK_INT(t->starts[k + 1] - t->starts[k], starts[k + 1] - starts[k]);
  }
  for (k = 0; k < t->literals; ++k) {
    CHECK_INT(t->pool[k], pool[k]);
    sum += numbers[pool[k] < 0 ? -pool[k] : pool[k]];
  }
  CHECK_INT(t->number_sum, sum);
}

static int count_gate(void *state, int id, int kind, const int *literals, size_t count) {
  (void)id;
  (void)kind;
  (void)literals;
  (void)count;
  /* The comma expression counts the call and then returns 0, so the take would go on. */
  return ++*(int *)state, 0;
}

/* A formula that fails the check keeps everything; one that passes is
 * handed over whole, or up to a stop, and is gone either way. */
static int take_gates(void) {
  /* The first text lacks the gate h and the second has a cycle, so both must be refused. The third
     has a quantified gate and an empty one, and the fourth names everything by numbers; both must
     be handed over. */
  static const char *const texts[] = {
      "#QCIR-G14\nexists(x)\noutput(g)\ng = and(x, h)\n",
      "#QCIR-G14\nexists(x)\noutput(g)\nh = and(x, g)\ng = or(-h)\n",
      "#QCIR-G14\nforall(x)\nexists(y)\noutput(g)\ng = and(h, -x)\nh = exists(z; k)\nk = or(z, y, e)\ne = and()\n",
      "#QCIR-G14\nexists(7, 8)\noutput(-3)\n3 = ite(7, -8, 4)\n4 = xor(8, 7)\n",
  };
  qcirfmt *fresh = qcirfmt_new();
  buffer none = everything(fresh);
  size_t i, stop;
  int calls = 0;
  /* A handle without a formula has nothing to take, which is a success. The counter is compared
     with 0 at the end to show that the function was not called. */
  CHECK_INT(qcirfmt_take_gates(fresh, count_gate, &calls), 0);
  for (i = 0; i < COUNT(texts); ++i)
    for (stop = 0; stop <= 1; ++stop) {
      /* Two handles read the same text, because a successful take empties q and the comparison
         still needs the original. */
      qcirfmt *q = qcirfmt_new(), *before = qcirfmt_new();
      int checked, status;
      buffer kept, after;
      taken t;
      context("qcirfmt_take_gates, stopping after %zu, on\n%s", stop, texts[i]);
      CHECK_INT(qcirfmt_read_memory(q, "in", texts[i], strlen(texts[i])), 0);
      CHECK_INT(qcirfmt_read_memory(before, "in", texts[i], strlen(texts[i])), 0);
      kept = everything(q);
      checked = qcirfmt_check(before);
      t = taken_for(q);
      t.stop_after = stop;
      status = qcirfmt_take_gates(q, take_gate, &t);
      if (checked != 0) {
        CHECK_INT(status, checked);
        CHECK_TEXT(qcirfmt_error(q), qcirfmt_error(before));
        /* No gate may have been handed over: the whole formula is checked first, so a caller is
           not left with the beginning of a faulty one. */
        CHECK_INT(t.gates, 0);
        after = everything(q);
        CHECK_BUFFER(after, kept);
      } else {
        CHECK_INT(status, stop ? QCIRFMT_STOPPED : 0);
        CHECK_TEXT(qcirfmt_error(q), stop ? "E: gates stopped" : "");
        CHECK_INT(qcirfmt_error_kind(q), stop ? QCIRFMT_ERROR_STOPPED : QCIRFMT_ERROR_NONE);
        check_taken(&t, before);
        after = everything(q);
        /* This holds for a stopped take too. After one gate out of several the rest is dropped and
           not kept for another call. */
        CHECK_BUFFER(after, none);
        CHECK(qcirfmt_numbers(q) == NULL);
        /* Nothing left to take, and the handle reads again. */
        CHECK_INT(qcirfmt_take_gates(q, take_gate, &t), 0);
        CHECK_INT(qcirfmt_read_memory(q, "in", texts[i], strlen(texts[i])), 0);
      }
      taken_free(&t);
      buffer_free(&kept);
      buffer_free(&after);
      qcirfmt_delete(q);
      qcirfmt_delete(before);
    }
  context("%s", "");
  CHECK_INT(calls, 0);
  buffer_free(&none);
  qcirfmt_delete(fresh);
  return 0;
}

/* A formula large enough that the take gives memory back as it goes, its
 * gates defined in an order unlike their ids and using gates defined later:
 * each gate handed over must still be whole. Gate n uses two smaller
 * numbers (gates, or the variables below 64), so there is no cycle. */
static int take_large(void) {
  enum { variables = 64, gates = 300000 };
  qcirfmt *q = qcirfmt_new(), *before = qcirfmt_new();
  int *order = malloc(gates * sizeof *order), names[variables];
  unsigned long seed = 12345;
  size_t i;
  taken t;
  CHECK(order != NULL);
  for (i = 0; i < variables; ++i) names[i] = (int)i + 1;
  for (i = 0; i < gates; ++i) order[i] = variables + 1 + (int)i;
  /* Shuffles from the back: entry i changes places with one of the entries 0 to i. The array stays
     a permutation of 65 to 300064, so each gate number is defined exactly once. */
  for (i = gates - 1; i > 0; --i) {
    size_t j;
    int swap;
    seed = seed * 6364136223846793005UL + 1442695040888963407UL;
    /* The generator works modulo a power of two, where the low bits repeat after short periods.
       The index is therefore taken from the high bits. */
    j = (size_t)(seed >> 33) % (i + 1);
    swap = order[i], order[i] = order[j], order[j] = swap;
  }
  for (i = 0; i < 2; ++i) {
    qcirfmt *h = i == 0 ? q : before;
    size_t k;
    /* The seed starts afresh for each handle, so both get the same gates and one can serve as the
       record of the other. */
    unsigned long s = 99;
    CHECK_INT(qcirfmt_add_block_numbers(h, QCIRFMT_EXISTS, names, variables), 0);
    /* The output is the highest gate number, 300064, which is set here before any gate has been
       defined. */
    CHECK_INT(qcirfmt_set_output_number(h, variables + gates), 0);
    for (k = 0; k < gates; ++k) {
      int in[3];
      /* and and or take 1 to 3 literals, xor 2, ite 3 */
      const size_t count = k % 4 == 2 ? 2 : k % 4 == 3 ? 3 : 1 + k % 3;
      size_t n;
      for (n = 0; n < 3; ++n) {
        s = s * 6364136223846793005UL + 1442695040888963407UL;
        /* The result lies between 1 and order[k] - 1. For gate 65 that is 1 to 64, so it uses
           variables only; any other gate may also use gates with smaller numbers, whether defined
           yet or not. */
        in[n] = 1 + (int)((s >> 33) % (unsigned long)(order[k] - 1));
        if (n == 1) in[n] = -in[n];
      }
      /* k decides the kind and the number of literals: k = 5 is an or with 1 + 5 % 3 = 3 of them,
         k = 6 an xor with 2, k = 7 an ite with 3. Three literals are drawn in any case, and a
         shorter gate leaves the last ones unused. */
      CHECK_INT(qcirfmt_add_gate_numbers(h, order[k], (int)(k % 4), in, count), 0);
    }
  }
  CHECK_INT(qcirfmt_check(before), 0);
  t = taken_for(q);
  CHECK_INT(qcirfmt_take_gates(q, take_gate, &t), 0);
  check_taken(&t, before);
  CHECK_INT(qcirfmt_max_id(q), 0);
  taken_free(&t);
  free(order);
  qcirfmt_delete(q);
  qcirfmt_delete(before);
  return 0;
}

/* Builds the statements in order up to the first that fails, reads their
 * file text, and compares: the same status, kind and message (the reader's
 * without its position), or the same formula. Returns the building status. */
static int compare_with_reading(const statement *statements, size_t count, const char *expected) {
  qcirfmt *built = qcirfmt_new(), *read = qcirfmt_new();
  buffer text = {0};
  size_t i;
  int status = 0, read_status;
  const char *message;
  buffer_append_text(&text, "#QCIR-G14\n");
  for (i = 0; i < count; ++i) put_statement(&text, &statements[i]);
  /* Building stops at the first failure, while the text above holds all the statements. The two
     still compare, because the reader also stops at the first mistake it meets. */
  for (i = 0; i < count && status == 0; ++i) status = add_statement(built, &statements[i]);
  read_status = qcirfmt_read_memory(read, "in", text.data, text.size);
  message = qcirfmt_error(read);
  /* A reader's message that starts with the input's name has its position cut off up to the first
     colon and blank, which leaves the part that building reports. A message without that start is
     compared whole. */
  if (strncmp(message, "in:", 3) == 0 && strstr(message, ": ") != NULL) message = strstr(message, ": ") + 2;
  context("building against reading\n%s", text.data);
  CHECK_INT(status, read_status);
  CHECK_TEXT(qcirfmt_error(built), message);
  CHECK_INT(qcirfmt_error_kind(built), qcirfmt_error_kind(read));
  if (expected != NULL) CHECK_TEXT(qcirfmt_error(built), expected);
  check_bindings(built);
  if (status == 0 && read_status == 0) {
    buffer a = everything(built), b = everything(read);
    /* Counts the gate statements passed so far. It is the index into the gate ids, which must list
       the gates in the order in which the file defines them. */
    size_t gate = 0;
    check_bindings(read);
    CHECK_BUFFER(a, b);
    buffer_free(&a);
    buffer_free(&b);
    /* The gates in the order of their statements; the check as the writers'. */
    for (i = 0; i < count; ++i) {
      if (statements[i].what != GATE && statements[i].what != QUANTIFIED_GATE) continue;
      CHECK_TEXT(qcirfmt_name(read, qcirfmt_gate_ids(read)[gate++]), statements[i].name);
    }
    /* Every gate statement has been matched by now, so an equal count shows that the reader made
       no gates beyond them. */
    CHECK_INT(gate, qcirfmt_gates(read));
    check_as_writers(built, text.data);
    check_as_writers(read, text.data);
  }
  context("%s", "");
  buffer_free(&text);
  qcirfmt_delete(built);
  qcirfmt_delete(read);
  return status;
}

/* Mistakes whose reader's message depends on the order of its checks. */
static int building_as_reading_table(void) {
  static const statement x_var = {BLOCK, QCIRFMT_EXISTS, NULL, {"x", "y"}, 2, NULL};
  /* The output mentions g before the last statement, which matters for the messages: binding g as
     a variable is then already a redefinition. The name k is new, so binding it succeeds, and it
     is the gate's name that is refused afterwards. */
  static const statement out_g = {OUTPUT, 0, NULL, {NULL}, 0, "g"};
  static const statement g_gate = {GATE, QCIRFMT_AND, "g", {"x"}, 1, NULL};
  static const struct {
    statement last;
    int with_gate; /* g defined before */
    const char *message;
  } cases[] = {
      {{QUANTIFIED_GATE, QCIRFMT_EXISTS, "g", {"x"}, 1, "x"}, 0, "var redefinition 'x'"},
      {{QUANTIFIED_GATE, QCIRFMT_EXISTS, "g", {"x"}, 1, "x"}, 1, "var redefinition 'x'"},
      {{QUANTIFIED_GATE, QCIRFMT_EXISTS, "x", {"y"}, 1, "y"}, 0, "var redefinition 'y'"},
      {{QUANTIFIED_GATE, QCIRFMT_EXISTS, "x", {"z"}, 1, "z"}, 0, "trying to define a variable 'x'"},
      {{QUANTIFIED_GATE, QCIRFMT_FORALL, "g", {"g"}, 1, "g"}, 0, "var redefinition 'g'"},
      {{QUANTIFIED_GATE, QCIRFMT_FORALL, "g", {"g"}, 1, "g"}, 1, "var redefinition 'g'"},
      {{QUANTIFIED_GATE, QCIRFMT_FORALL, "k", {"k"}, 1, "k"}, 0, "trying to define a variable 'k'"},
      {{QUANTIFIED_GATE, QCIRFMT_FORALL, "g", {"z", "z"}, 2, "z"}, 1, "var redefinition 'z'"},
      {{QUANTIFIED_GATE, QCIRFMT_FORALL, "g", {"z"}, 1, "-z"}, 1, "gate redefinition 'g'"},
      {{GATE, QCIRFMT_OR, "x", {"y"}, 1, NULL}, 1, "trying to define a variable 'x'"},
      {{GATE, QCIRFMT_OR, "g", {"new"}, 1, NULL}, 1, "gate redefinition 'g'"},
      {{BLOCK, QCIRFMT_FORALL, NULL, {"z", "y"}, 2, NULL}, 0, "var redefinition 'y'"},
  };
  size_t i;
  int failed = 0;
  for (i = 0; i < COUNT(cases); ++i) {
    /* The longest case fills all four places: block, output, the gate g and the faulty statement. */
    statement s[4];
    size_t n = 0;
    s[n++] = x_var;
    /* A block has to come before the output, so a case that ends in a block gets no output at all.
       Its redefinition is met before the end of the text is reached. */
    if (cases[i].last.what != BLOCK) s[n++] = out_g;
    if (cases[i].with_gate) s[n++] = g_gate;
    s[n++] = cases[i].last;
    /* Each case is meant to fail, so the sum must equal the number of rows, which
       building_as_reading compares with 12. */
    failed += compare_with_reading(s, n, cases[i].message) != 0;
  }
  return failed;
}

/* The fixed start makes each run go through the same statements, so a failing round can be
   repeated. */
static unsigned long random_state = 12345;
static unsigned random_below(unsigned n) {
  random_state = random_state * 6364136223846793005ul + 1442695040888963407ul;
  /* Gives 0 to n - 1, taken from the high bits for the reason given in take_large; n must not be
     0. */
  return (unsigned)((random_state >> 33) % n);
}

static const char *const pool[] = {"x", "y", "z", "g", "h", "k", "1", "2"};
static const char *const signed_pool[] = {"x", "-y", "+z", "g", "-g", "h", "-k", "1", "+2", "-x"};
/* Rounds named by numbers alone, so that their statements can be built by
 * numbers too. */
static const char *const number_pool[] = {"1", "2", "3", "7", "12", "2147483647"};
static const char *const signed_number_pool[] = {"1", "-2", "+3", "7", "-7", "12", "-1", "2147483647"};
/* Set by building_as_reading for each round and read by the two functions below, so that names and
   literals in one formula come from matching pools. */
static int numbers_only;

static const char *any_name(void) {
  return numbers_only ? number_pool[random_below(COUNT(number_pool))] : pool[random_below(COUNT(pool))];
}
static const char *any_literal(void) {
  return numbers_only ? signed_number_pool[random_below(COUNT(signed_number_pool))]
                      : signed_pool[random_below(COUNT(signed_pool))];
}

/* Statements in the order of a file: a free block maybe, blocks, the
 * output, gates; names from a small pool, so that they meet often. */
static size_t random_statements(statement *s) {
  size_t n = 0, i, blocks = random_below(4), gates = random_below(7);
  /* Only the entries for xor and ite are used, 2 and 3 literals; and and or draw a number from 0
     to 3. */
  static const size_t arity[] = {3, 3, 2, 3};
  /* The caller's array must have 12 places. At most 11 are used: one free block, three other
     blocks, the output and six gates. */
  memset(s, 0, 12 * sizeof *s);
  /* Only the kinds are set in these two lines; the loop after them fills in the names of all the
     blocks so far. */
  if (random_below(3) == 0) s[n++].kind = QCIRFMT_FREE;
  for (i = 0; i < blocks; ++i) s[n++].kind = (int)random_below(2);
  for (i = 0; i < n; ++i) {
    size_t k;
    s[i].what = BLOCK;
    s[i].count = random_below(4);
    for (k = 0; k < s[i].count; ++k) s[i].items[k] = any_name();
  }
  s[n].what = OUTPUT;
  s[n++].literal = any_literal();
  for (i = 0; i < gates; ++i, ++n) {
    size_t k;
    s[n].name = any_name();
    if (random_below(3) == 0) {
      s[n].what = QUANTIFIED_GATE;
      s[n].kind = (int)random_below(2);
      s[n].count = random_below(3);
      for (k = 0; k < s[n].count; ++k) s[n].items[k] = any_name();
      s[n].literal = any_literal();
    } else {
      s[n].what = GATE;
      s[n].kind = (int)random_below(4);
      s[n].count = s[n].kind >= QCIRFMT_XOR ? arity[s[n].kind] : random_below(4);
      for (k = 0; k < s[n].count; ++k) s[n].items[k] = any_literal();
    }
  }
  return n;
}

static int building_as_reading(void) {
  int round, failed = 0, succeeded = 0;
  CHECK_INT(building_as_reading_table(), 12);
  for (round = 0; round < 3000; ++round) {
    statement s[12];
    size_t n;
    /* Odd rounds use number names only, which lets add_statement choose between text and numbers;
       even rounds mix letters with a few numbers. */
    numbers_only = round % 2;
    n = random_statements(s);
    if (compare_with_reading(s, n, NULL) == 0)
      ++succeeded;
    else
      ++failed;
  }
  /* Both outcomes are common: the comparison is of both. */
  CHECK(failed > 300);
  CHECK(succeeded > 300);
  return 0;
}

/* ------------------------------------------------------------------------
 * Clauses */

typedef struct {
  buffer text;
  int calls;
  int stop_at; /* the call that returns nonzero; 0: none */
} clause_log;

static int log_clause(void *state, const int *literals, size_t count) {
  clause_log *log = state;
  size_t i;
  for (i = 0; i < count; ++i) buffer_printf(&log->text, "%d ", literals[i]);
  buffer_append_text(&log->text, "0\n");
  /* The count is raised before the comparison, so it is at least 1 and a stop_at of 0 never
     matches. The clause that triggers the stop has already been logged. */
  return ++log->calls == log->stop_at;
}

/* The clause lines of a QDIMACS text: those after the prefix. */
static buffer clause_lines(const buffer *qdimacs) {
  buffer b = {0};
  const char *line = qdimacs->data;
  while (line != NULL && *line != '\0') {
    const char *end = strchr(line, '\n');
    /* Comment, problem and quantifier lines begin with one of these letters, while a clause begins
       with a digit or a minus sign. Each line has to end in a newline, as end is used without a
       test. */
    if (strchr("cpeaf", *line) == NULL) buffer_append(&b, line, (size_t)(end - line) + 1);
    line = end + 1;
  }
  return b;
}

static int clauses(void) {
  static const char text[] =
      "#QCIR-G14\nfree(f)\nexists(x, y)\nforall(u)\noutput(-top)\ntop = or(a, -o, i)\na = and(x, -y, f)\n"
      "i = ite(u, o, -a)\no = xor(y, u)\n";
  qcirfmt *q = qcirfmt_new();
  int negated;
  CHECK_INT(qcirfmt_read_memory(q, "in", text, strlen(text)), 0);
  for (negated = 0; negated < 2; ++negated) {
    clause_log log;
    /* The QDIMACS text serves as the reference, so the clauses handed out must match it in content
       and in order. The four gates give 4 clauses each and the output one more, 17 in all. */
    result written = library_write(q, negated ? "neg" : "cnf");
    buffer expected = clause_lines(&written.out);
    context(negated ? "negated" : "plain");
    memset(&log, 0, sizeof log);
    CHECK_INT(qcirfmt_clauses(q, negated, log_clause, &log), 0);
    /* Between the rounds only the last clause differs: top is id 5 and the output is -top, so it
       is -5 in the plain round and 5 in the negated one. */
    CHECK_BUFFER(log.text, expected);
    CHECK(log.calls > 5);

    /* Stopped at the third clause: no more are handed out. */
    buffer_free(&log.text);
    memset(&log, 0, sizeof log);
    log.stop_at = 3;
    CHECK_INT(qcirfmt_clauses(q, negated, log_clause, &log), QCIRFMT_STOPPED);
    CHECK_TEXT(qcirfmt_error(q), "E: clauses stopped");
    CHECK_INT(qcirfmt_error_kind(q), QCIRFMT_ERROR_STOPPED);
    CHECK_INT(log.calls, 3);
    /* The eight ids are f, x, y, u, top, a, o and i. A stopped walk over the clauses keeps them,
       unlike a stopped take of the gates. */
    CHECK_INT(qcirfmt_max_id(q), 8); /* the formula stays */
    buffer_free(&log.text);
    buffer_free(&expected);
    result_free(&written);
  }
  context("%s", "");
  qcirfmt_delete(q);
  return 0;
}

/* ------------------------------------------------------------------------
 * Mappings */

static long mappings(void) {
  FILE *maps = fopen("/proc/self/maps", "r");
  long lines = 0;
  int c;
  /* Without this file the mappings cannot be counted. A negative result is one that no count can
     give, and handle_mappings skips the test on it. */
  if (maps == NULL) return -1;
  while ((c = fgetc(maps)) != EOF) lines += c == '\n';
  fclose(maps);
  return lines;
}

/* Many handles with a name each, deleted every other one and then the
 * rest: the names cost no mapping each, and none stays behind. A first
 * round lets the allocator (a sanitizer's too) map what it keeps. */
static int handle_mappings(void) {
  enum { handles = 20000 };
  static const char *const names[] = {"x"};
  qcirfmt **q = malloc(handles * sizeof *q);
  int round;
  if (mappings() < 0) {
    printf("skipped: no /proc/self/maps here\n");
    free(q);
    return SKIPPED;
  }
  CHECK(q != NULL);
  for (round = 0; round < 2; ++round) {
    const long before = mappings();
    size_t i;
    context("round %d, %ld mappings before", round, before);
    for (i = 0; i < handles; ++i) {
      q[i] = qcirfmt_new();
      CHECK_INT(qcirfmt_add_block(q[i], QCIRFMT_EXISTS, names, 1), 0);
    }
    /* With 20000 handles alive, one mapping per handle would raise the count by thousands; the
       margin of 64 leaves room only for what the allocator adds for all of them together. */
    CHECK(mappings() < before + 64);
    /* Deleting every other handle is the hard case: memory unmapped piece by piece would leave
       holes, and each hole splits a mapping in two and so raises the count. */
    for (i = 0; i < handles; i += 2) qcirfmt_delete(q[i]);
    CHECK(mappings() < before + 64);
    for (i = 1; i < handles; i += 2) qcirfmt_delete(q[i]);
    /* Only the second round must return to its starting count, since in the first the allocator
       may map memory that it then keeps. */
    if (round > 0) CHECK(mappings() <= before);
  }
  context("%s", "");
  free(q);
  return 0;
}

/* The cases make their own handles and can run alone or in any order. The random sequence is drawn
   from by building_as_reading only, so the choice of cases does not change its rounds. */
static const test_case cases[] = {
    {"busy_handle", busy_handle},
    {"null_arguments", null_arguments},
    {"empty_results", empty_results},
    {"building_as_reading", building_as_reading},
    {"clauses", clauses},
    {"check_cases", check_cases},
    {"numbers", numbers},
    {"numbers_array", numbers_array},
    {"take_gates", take_gates},
    {"take_large", take_large},
    {"handle_mappings", handle_mappings},
};

int main(int argc, char **argv) { return run_cases(cases, COUNT(cases), argc, argv); }
