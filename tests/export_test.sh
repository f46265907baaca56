#!/usr/bin/env bash
# Checks what the shared library exports against what the header declares:
#
#   export_test.sh LIBRARY HEADER SYMBOLS
#
# The dynamic symbols that LIBRARY defines (nm -D --defined-only) must be
# exactly the functions that HEADER declares: each a function (T), none
# missing, nothing else (no data, no C++ symbol, no helper). SYMBOLS, the
# Debian symbols file of libqcirfmt1, must list the same functions, so that
# a function added to the header without its line there fails here.
set -euo pipefail
library=$1
header=$2
symbols=$3

source "$(dirname "$0")/checks.sh"
require_tools nm perl

# The functions of the header: each declaration (the text between two of
# ';', '{' and '}', comments and preprocessor lines removed) that is no
# typedef and names qcirfmt_... before a '('.
declared=$(perl -0777 -ne '
  s{/\*.*?\*/}{}gs;
  s{^\s*#.*$}{}mg;
  for my $declaration (split /[;{}]/) {
    next if $declaration =~ /^\s*typedef\b/;
    print "$1\n" if $declaration =~ /\b(qcirfmt_\w+)\s*\(/;
  }' "$header" | LC_ALL=C sort)
exported=$(nm -D --defined-only "$library" | awk '{ print $NF }' | LC_ALL=C sort)
functions=$(nm -D --defined-only "$library" | awk '$(NF - 1) == "T" { print $NF }' | LC_ALL=C sort)
listed=$(sed -n 's/^ \([^@ ]*\)@Base .*/\1/p' "$symbols" | LC_ALL=C sort)

check "the header declares the core calls (the parse found them)" \
  grep -qx qcirfmt_write_qdimacs <<< "$declared"
echo "$(wc -l <<< "$declared") functions declared, $(wc -l <<< "$exported") symbols exported"
check "every exported symbol is a function" test "$exported" = "$functions"
check "the library exports exactly the functions of the header" \
  diff <(echo "$declared") <(echo "$exported")
check "the symbols file lists exactly the functions of the header" \
  diff <(echo "$declared") <(echo "$listed")
check "the symbols file is for libqcirfmt.so.1 in libqcirfmt1" \
  grep -q '^libqcirfmt\.so\.1 libqcirfmt1 ' "$symbols"

[ "$failures" -eq 0 ]
