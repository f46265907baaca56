/* What the C tests of the library share: byte buffers, files in a fresh
 * working directory, the program run as a child process, the checks that
 * count failures, and the table of named cases with its main(). */
#ifndef API_SUPPORT_H
#define API_SUPPORT_H

#include <stddef.h>

#include "qcirfmt.h"

/* ------------------------------------------------------------------------
 * Bytes */

typedef struct {
  char *data; /* NUL-terminated for convenience; may hold NUL bytes */
  size_t size;
  size_t capacity;
} buffer;

void buffer_append(buffer *b, const void *data, size_t size);
void buffer_append_text(buffer *b, const char *text);
/* Appends the formatted text. */
void buffer_printf(buffer *b, const char *format, ...);
void buffer_free(buffer *b);
/* A qcirfmt_write_fn that appends to the buffer at state. */
int buffer_write(void *state, const void *data, size_t size);

/* ------------------------------------------------------------------------
 * Files. Every test runs in a fresh directory of its own under TMPDIR (or
 * /tmp), which work_in_temp_dir() makes and enters; relative names then
 * read alike for the library and for the program. */

void work_in_temp_dir(void);
void write_file(const char *path, const void *data, size_t size);
void write_text(const char *path, const char *text);
/* The file packed by gzip. */
void write_gzip(const char *path, const void *data, size_t size);
buffer read_file(const char *path);
/* The bytes a FILE opened by tmpfile() holds; closes it. */
buffer read_back(FILE *file);

/* A formula of the given number of gates over eight variables, made from
 * the seed alone: each gate uses the one before it and earlier gates or
 * variables, so the output, the last gate, depends on all of them. */
void generate_formula(buffer *b, unsigned long seed, long gates);

/* ------------------------------------------------------------------------
 * The program (QCIRFMT_PATH) run as a child */

typedef struct {
  buffer out;
  buffer err;
  int status; /* exit status, or 128 + signal */
} result;

/* Runs the program with the arguments (NULL-terminated), standard input
 * from stdin_path (NULL: /dev/null) and standard output into stdout_path
 * (NULL: collected in out). */
result run_program_with(const char *const *args, const char *stdin_path, const char *stdout_path);
#define run_program(...) run_program_with((const char *const[]){__VA_ARGS__, NULL}, NULL, NULL)
/* The program under a limit on its address space (RLIMIT_AS), in bytes. */
result run_program_limited(const char *const *args, long long address_space_limit);

/* What the library gives for the formula in q, through the calls that the
 * program's mode makes ("qcir", "cnf" or "neg"): status 0 and no message
 * unless q holds no formula, or the status and message of the write. */
result library_write(qcirfmt *q, const char *mode);
/* read_status and the handle's message after a read, then what the write
 * of mode gives when the read succeeded, as one result to compare with the
 * program's: the message with its newline, as the program writes it. */
result library_result(qcirfmt *q, int read_status, const char *mode);
void result_free(result *r);

/* The program's option for a mode: "" (qcir), "-c" (cnf) or "-cn" (neg). */
const char *mode_option(const char *mode);

/* ------------------------------------------------------------------------
 * Formulas compared whole */

/* The program's three modes, as library_write() takes them. */
extern const char *const modes[3];

/* A read function (qcirfmt_read_fn) over bytes in memory, giving at most
 * chunk bytes a call, then the end, or a failure with fail_at_end. */
typedef struct {
  const char *data;
  size_t size;
  size_t at;
  size_t chunk;
  int fail_at_end;
} feed;
long feed_read(void *state, void *into, size_t size);
/* qcirfmt_read_function() over the bytes, chunk bytes a call. */
int read_fed(qcirfmt *q, const char *name, const char *data, size_t size, size_t chunk);

/* Everything the inspection calls tell about the formula in q, by id. */
buffer dump_by_id(qcirfmt *q);
/* That, and the formula as the three writers write it, with the statuses
 * and messages. */
buffer everything(qcirfmt *q);
/* The status and message of a read just made, then everything(). */
buffer read_and_describe(qcirfmt *q, int status);
/* Checks the counts by kind and where each variable is bound against what
 * the blocks and the gates' literals tell. */
void check_bindings(qcirfmt *q);

/* ------------------------------------------------------------------------
 * Checks: a failed check prints where and what, with the context, and the
 * case fails at its end. */

extern int failures;
/* What the checks that follow are about ("" for nothing). */
void context(const char *format, ...);
void check(int ok, const char *file, int line, const char *what);
void check_int(long long a, long long b, const char *file, int line, const char *what);
void check_bytes(const char *a, size_t a_size, const char *b, size_t b_size, const char *file, int line,
                 const char *what);
#define CHECK(cond) check((cond) != 0, __FILE__, __LINE__, #cond)
#define CHECK_INT(a, b) check_int((long long)(a), (long long)(b), __FILE__, __LINE__, #a " == " #b)
#define CHECK_TEXT(a, b) check_text_at((a), (b), __FILE__, __LINE__, #a " == " #b)
#define CHECK_BUFFER(a, b) check_bytes((a).data, (a).size, (b).data, (b).size, __FILE__, __LINE__, #a " == " #b)
#define CHECK_RESULT(a, b) check_result((a), (b), __FILE__, __LINE__)
void check_text_at(const char *a, const char *b, const char *file, int line, const char *what);
/* Same status, standard output and standard error. */
void check_result(const result *a, const result *b, const char *file, int line);

/* ------------------------------------------------------------------------
 * Cases: each returns 0, or SKIPPED with a reason printed. main() runs the
 * case named by its argument, or every case without one. */

#define SKIPPED 77

typedef struct {
  const char *name;
  int (*run)(void);
} test_case;

int run_cases(const test_case *cases, size_t count, int argc, char **argv);

/* Whether a sanitizer instruments this build: an address-space limit then
 * says nothing, since the sanitizers reserve terabytes at start-up. */
int sanitized(void);

#endif
