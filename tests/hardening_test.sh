#!/usr/bin/env bash
# Checks that ELF files built with Debian's hardening flags show them, as
# hardening-check (devscripts) would, through readelf alone:
#
#   hardening_test.sh FILE...
#
# Each FILE must be position-independent (a PIE program or a shared
# library), have a read-only relocation segment (RELRO) and immediate
# binding (BIND_NOW), and call the stack protector's __stack_chk_fail.
# FORTIFY_SOURCE shows only where the compiler knows the size of a call's
# destination but not that the call stays within it, and replaces the call by
# a checked one (__memcpy_chk...); the checked calls found are printed, not
# required.
set -euo pipefail

source "$(dirname "$0")/checks.sh"
require_tools readelf

for file in "$@"; do
  name=$(basename "$file")
  header=$(readelf -hW "$file")
  segments=$(readelf -lW "$file")
  dynamic=$(readelf -dW "$file")
  symbols=$(readelf --dyn-syms -W "$file" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }')
  check "$name is position-independent" grep -q 'Type: *DYN' <<< "$header"
  check "$name has RELRO" grep -q 'GNU_RELRO' <<< "$segments"
  check "$name has BIND_NOW" grep -Eq '\(BIND_NOW\)|\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<< "$dynamic"
  check "$name has the stack protector" grep -qx '__stack_chk_fail' <<< "$symbols"
  checked=$(grep -E '^__.*_chk$' <<< "$symbols" | grep -vx __stack_chk_fail | tr '\n' ' ' || true)
  echo "$name: checked calls of FORTIFY_SOURCE: ${checked:-none}"
done

[ "$failures" -eq 0 ]
