%code top {
// The QCIR-G14 grammar. Every list is left-recursive, so the parse stack stays
// shallow whatever the length of the file.
}

%code requires {
#include <string>

#include "formula.hpp"
}

%code provides {
// Reads the named input ("-": standard input) into qcir_qfla.
int read_qcir(std::string name);
// "file:line:column: message" on standard error, then status 100.
[[noreturn]] void qcir_error(const char* message);
int qcir_lex();
}

%code {
#include "output.hpp"
#include "qcir_actions.hpp"
#include "qcir_lex.hpp"
}

/* Names of the parser and its globals: qcir_parse, qcir_lval, qcir_error. */
%define api.prefix {qcir_}
/* A new conflict must break the build, not change the language silently. */
%expect 0

/* One 8-byte value cell per symbol. */
%union {
  char* str;
  long num;
  int lit;
  QuantifierType quant;
  GateType gate;
}

%token T_END 0
%token <str> T_IDENT
%token T_HEADER
%token <num> T_NUMBER
%token T_EOL T_FORALL T_EXISTS T_FREE T_XOR T_AND T_OR T_ITE T_OUTPUT
%token T_LPAREN T_RPAREN T_EQUALS T_SEMICOLON T_PLUS T_MINUS T_COMMA
%token <num> T_OVERFLOW

%type <quant> quant
%type <gate> gate_def
%type <lit> var lit

%start qcir_file

%%

qcir_file:
    format_id prefix_stmts output_stmt gate_stmts
  ;

format_id:
    T_HEADER opt_count eols
  ;

opt_count:
    %empty
  | T_NUMBER
  ;

eols:
    T_EOL
  | eols T_EOL
  ;

prefix_stmts:
    free_stmt qblock_stmts
  ;

/* Each action runs as soon as its closing parenthesis is read, so a message
   it issues points just past that parenthesis. */
free_stmt:
    %empty
  | T_FREE T_LPAREN var_list T_RPAREN { add_quant(QuantifierType::FREE); } eols
  ;

qblock_stmts:
    %empty
  | qblock_stmts qblock_stmt
  ;

qblock_stmt:
    quant T_LPAREN var_list T_RPAREN { add_quant($1); } eols
  ;

output_stmt:
    T_OUTPUT T_LPAREN lit T_RPAREN { qcir_qfla.output = $3; } eols
  ;

gate_stmts:
    %empty
  | gate_stmts gate_stmt
  ;

gate_stmt:
    T_IDENT T_EQUALS gate_def { define_gate($3, $1); } eols
  ;

gate_def:
    T_AND T_LPAREN lit_list T_RPAREN { $$ = GateType::AND; }
  | T_OR T_LPAREN lit_list T_RPAREN { $$ = GateType::OR; }
  | T_XOR T_LPAREN lit T_COMMA lit T_RPAREN {
      qcir_lit_stack.push_back($3);
      qcir_lit_stack.push_back($5);
      $$ = GateType::XOR;
    }
  | T_ITE T_LPAREN lit T_COMMA lit T_COMMA lit T_RPAREN {
      qcir_lit_stack.push_back($3);
      qcir_lit_stack.push_back($5);
      qcir_lit_stack.push_back($7);
      $$ = GateType::ITE;
    }
  | quant T_LPAREN var_list T_SEMICOLON lit T_RPAREN {
      qcir_lit_stack.push_back($5);
      $$ = $1 == QuantifierType::FORALL ? GateType::FORALL : GateType::EXISTS;
    }
  ;

quant:
    T_EXISTS { $$ = QuantifierType::EXISTS; }
  | T_FORALL { $$ = QuantifierType::FORALL; }
  ;

var_list:
    %empty
  | var { qcir_var_stack.push_back($1); }
  | var_list T_COMMA var { qcir_var_stack.push_back($3); }
  ;

var:
    T_IDENT { $$ = make_varid($1); }
  ;

lit_list:
    %empty
  | lit { qcir_lit_stack.push_back($1); }
  | lit_list T_COMMA lit { qcir_lit_stack.push_back($3); }
  ;

lit:
    opt_plus T_IDENT { $$ = get_id($2, true); }
  | T_MINUS T_IDENT { $$ = get_id($2, false); }
  ;

opt_plus:
    %empty
  | T_PLUS
  ;

%%

void qcir_error(const char* message) { semantic_error(message); }

int read_qcir(std::string name) {
  qcir_line = 1;
  qcir_column = 0;
  filename = name;
  start_qcir_lex(filename);
  return qcir_parse();
}
