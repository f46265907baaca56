#!/usr/bin/env bash
# The ssh recipe, examples/ssh-shards.sh, against the programs it runs:
#
#   shard_ssh_test.sh QCIRFMT QCIRFMT_FOLDER SSH_SCRIPT
#
# Starts an sshd of its own on the loopback address, with a host key and a
# user key made for the run, and gives the script a login file with the
# good login (through an ssh that prints a note of its own), one with a key
# that sshd does not take, one on a port where nothing listens, and one
# through an ssh that refuses the shares' own logins but not others, as a
# machine that fails after the start would. Every input must still convert
# once, into what QCIRFMT prints, the failures must be named once, and
# sshd's log must show the logins. Exits with 77, which CTest reports as
# skipped, without parallel, ssh or sshd, or where sshd cannot start.
set -euo pipefail
source "$(dirname "$0")/checks.sh"
source "$(dirname "$0")/loopback_sshd.sh"
qcirfmt=$(realpath "$1")
folder=$(realpath "$2")
script=$(realpath "$3")
require_tools parallel ssh ssh-keygen

work=$(mktemp -d)
sshd_pid=""
cleanup() {
  [ -z "$sshd_pid" ] || kill "$sshd_pid" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/ssh"

# ---------------------------------------------------------------------------
# An sshd on 127.0.0.1 that takes only the user key made here.

start_loopback_sshd
ssh-keygen -q -t ed25519 -N '' -C qcirfmt-test-stranger -f "$work/ssh/stranger_key"

options="-o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes -o LogLevel=ERROR"
user=$(id -un)
if ! ssh $options -i "$work/ssh/user_key" -p "$port" "$user@127.0.0.1" true; then
  echo "FAILED: the login through the sshd started here"
  cat "$work/ssh/log"
  exit 1
fi

# An ssh that refuses the logins that run a share, and counts them, while
# parallel's other logins (its checks of the machine) go through. parallel
# may send the command as it is or in hexadecimal ("--shard" is
# 2d2d7368617264).
cat > "$work/flaky-ssh" << EOF
#!/bin/sh
case "\$*" in *--shard* | *2d2d7368617264*) echo refused >> "$work/flaky-refusals"; exit 255 ;; esac
exec ssh "\$@"
EOF
chmod +x "$work/flaky-ssh"
# An ssh to a machine whose login prints a note of its own on standard
# error every time, as a profile or a tool missing there may.
cat > "$work/noisy-ssh" << EOF
#!/bin/sh
echo "lscpu: failed to determine number of CPUs: /sys/devices/system/cpu/possible: No such file or directory" >&2
exec ssh "\$@"
EOF
chmod +x "$work/noisy-ssh"
: > "$work/flaky-refusals"
unused_port=$((port == 65535 ? port - 1 : port + 1))
{
  echo "2/$work/noisy-ssh $options -i $work/ssh/user_key -p $port $user@127.0.0.1"
  echo "1/ssh $options -i $work/ssh/stranger_key -p $port $user@127.0.0.1"
  echo "1/ssh $options -i $work/ssh/user_key -p $unused_port $user@127.0.0.1"
  echo "2/$work/flaky-ssh $options -i $work/ssh/user_key -p $port $user@127.0.0.1"
} > "$work/logins"

# ---------------------------------------------------------------------------
# Conversions of one tree in six shares, one per slot of the login file.

in=$work/in
mkdir -p "$in/sub" "$work/good/sub"
printf '#QCIR-G14\nexists(x, y)\noutput(g)\ng = and(x, -y)\n' > "$in/and.qcir"
printf '#QCIR-G14\nforall(x)\nexists(y)\noutput(g)\ng = xor(x, y)\n' | gzip > "$in/sub/xor.qcir.gz"
printf '#QCIR-G14\r\nexists(x)\r\noutput(x)\r\n' > "$in/crlf.qcir"
printf '#QCIR-G14\nexists(x)\noutput(g)\ng = and(x, y)\n' > "$in/undef.qcir"
for n in 1 2 3 4 5 6; do
  printf '#QCIR-G14\nexists(x%d, y)\noutput(g)\ng = or(x%d, -y)\n' "$n" "$n" > "$in/sub/or$n.qcir"
done
cp "$in/and.qcir" "$work/good/"
cp "$in/sub/or1.qcir" "$work/good/sub/"
good=(and sub/xor sub/or1 sub/or2 sub/or3 sub/or4 sub/or5 sub/or6)
# The reference for each output: qcirfmt on the input unpacked, and without
# carriage returns, which -r removes (the file has them with -r only).

# flags | input | output | status | the lines that name an input, sorted
cases=(
  "-c|in|out-c|1|in/crlf.qcir: Unrecognized token ^M
in/undef.qcir: gate undefined: y"
  "-r -c -n|in|out-r|1|in/crlf.qcir: removed the carriage return at the end of 3 lines
in/undef.qcir: gate undefined: y"
  "|good|out-good|0|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r -d '' flags from into want_status want_err <<< "$c" || true
  want_err=${want_err%$'\n'}
  logins_before=$(grep -c 'Accepted publickey' "$work/ssh/log" || true)
  status=0
  # shellcheck disable=SC2086 # the flags are separate words
  (cd "$work" && QCIRFMT_FOLDER=$folder bash "$script" "$work/logins" $flags "$from" "$into") \
    > "$work/out" 2> "$work/err" || status=$?
  logins=$(($(grep -c 'Accepted publickey' "$work/ssh/log" || true) - logins_before))
  what="${flags:-QCIR-G14} on $from"
  check "$what: status $want_status" test "$status" -eq "$want_status"
  # A login shell on the far side may print lines of its own (a profile's
  # notes, say): the run's lines are those that name an input.
  grep "^$from/" "$work/err" | LC_ALL=C sort > "$work/ours" || true
  check "$what: the failures named once each" test "$(cat "$work/ours")" = "$want_err"
  check "$what: the shares logged in through ssh, one login each at least" test "$logins" -ge 6
  ending=qcir
  case $flags in
    *-n) ending=neg.qdimacs ;;
    *-c) ending=qdimacs ;;
  esac
  qflags=${flags#-r }
  repaired=()
  [[ $flags != *-r* ]] || repaired=(crlf)
  converted=()
  for f in "${good[@]}" "${repaired[@]}"; do
    [ ! -e "$work/$from/$f".qcir ] && [ ! -e "$work/$from/$f".qcir.gz ] || converted+=("$f.$ending")
  done
  check "$what: every good input converted, nothing else written" \
    test "$(cd "$work/$into" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)" \
    = "$(printf '%s\n' "${converted[@]}" | LC_ALL=C sort)"
  for f in "${converted[@]}"; do
    # shellcheck disable=SC2086
    check "$what: $f as qcirfmt $qflags writes it" \
      cmp -s "$work/$into/$f" <(gzip -dcf "$work/$from/${f%."$ending"}".qcir* | tr -d '\r' | "$qcirfmt" $qflags)
  done
  if [ "$(cat "$work/ours")" != "$want_err" ]; then
    sed 's/^/  | /' "$work/err"
  fi
done
check "the shares given to the machine that failed after the start ran elsewhere" test -s "$work/flaky-refusals"
check "the key that sshd does not take was tried and refused" \
  grep -q 'Connection closed by authenticating user' "$work/ssh/log"

[ "$failures" -eq 0 ]
