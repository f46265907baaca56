#!/usr/bin/env bash
# qcirfmt-folder's conversions on another machine, through GNU parallel's
# ssh logins:
#
#   folder_ssh_test.sh QCIRFMT FOLDER REPAIR
#
# Starts an sshd of its own on the loopback address, with a host key and a
# user key made for the run, and runs qcirfmt-folder with -S and with -L
# naming only that login, so that every conversion goes through ssh to this
# same machine, which shares the folders as a cluster's machines do; each
# login runs shards of the tree (--shard). The outputs must equal what
# QCIRFMT prints, the failures must be named, and sshd's log must show the
# logins. A login that is refused (a port where nothing listens) gives its
# shards to the login that works. Exits with 77, which CTest reports as
# skipped, without parallel, ssh or sshd, or where sshd cannot start.
set -euo pipefail
source "$(dirname "$0")/checks.sh"
source "$(dirname "$0")/loopback_sshd.sh"
qcirfmt=$(realpath "$1")
program=$(realpath "$2")
repair=$(realpath "$3")
require_tools parallel ssh ssh-keygen

work=$(mktemp -d)
sshd_pid=""
cleanup() {
  [ -z "$sshd_pid" ] || kill "$sshd_pid" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/bin" "$work/ssh"
ln -s "$qcirfmt" "$work/bin/qcirfmt"
cp "$program" "$work/bin/qcirfmt-folder"
cp "$repair" "$work/bin/qcirfmt-repair"
folder=$work/bin/qcirfmt-folder

# ---------------------------------------------------------------------------
# An sshd on 127.0.0.1 that takes only the key made here.

start_loopback_sshd

ssh_command="ssh -i $work/ssh/user_key -p $port -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null"
ssh_command+=" -o BatchMode=yes -o LogLevel=ERROR"
login="$ssh_command $(id -un)@127.0.0.1"
if ! $ssh_command "$(id -un)@127.0.0.1" true; then
  echo "FAILED: the login through the sshd started here"
  cat "$work/ssh/log"
  exit 1
fi
echo "1/$login" > "$work/logins"
# A port that refuses connections: one that sshd was not started on.
refused_port=$((port == 65535 ? port - 1 : port + 1))
refused_login="ssh -p $refused_port -o BatchMode=yes -o ConnectTimeout=5 $(id -un)@127.0.0.1"
printf '1/%s\n1/%s\n' "$refused_login" "$login" > "$work/some-logins"

# ---------------------------------------------------------------------------
# Conversions through the login, given by -S and by -L.

in=$work/in
mkdir -p "$in/sub"
printf '#QCIR-G14\nexists(x, y)\noutput(g)\ng = and(x, -y)\n' > "$in/and.qcir"
printf '#QCIR-G14\nforall(x)\nexists(y)\noutput(g)\ng = xor(x, y)\n' | gzip > "$in/sub/xor.qcir.gz"
printf '#QCIR-G14\r\nexists(x)\r\noutput(x)\r\n' > "$in/crlf.qcir"
printf '#QCIR-G14\nexists(x)\noutput(g)\ng = and(x, y)\n' > "$in/undef.qcir"

# option | its value | flags | output | expected standard error
cases=(
  "-S|$login|-c|out-s|in/crlf.qcir: Unrecognized token ^M
in/undef.qcir: gate undefined: y
qcirfmt-folder: 2 of 4 files failed"
  "-L|logins|-c -n|out-l|in/crlf.qcir: Unrecognized token ^M
in/undef.qcir: gate undefined: y
qcirfmt-folder: 2 of 4 files failed"
  "-L|logins|-r -c|out-r|in/crlf.qcir: removed the carriage return at the end of 3 lines
in/undef.qcir: gate undefined: y
qcirfmt-folder: 1 of 4 files failed"
  "-L|some-logins|-c|out-refused|in/crlf.qcir: Unrecognized token ^M
in/undef.qcir: gate undefined: y
qcirfmt-folder: 2 of 4 files failed"
)
for c in "${cases[@]}"; do
  IFS='|' read -r -d '' option value flags into want_err <<< "$c" || true
  want_err=${want_err%$'\n'}
  logins_before=$(grep -c 'Accepted publickey' "$work/ssh/log" || true)
  status=0
  # shellcheck disable=SC2086 # the flags are separate words
  (cd "$work" && "$folder" $flags "$option" "$value" in "$into") > "$work/out" 2> "$work/err" || status=$?
  logins=$(( $(grep -c 'Accepted publickey' "$work/ssh/log" || true) - logins_before ))
  what="$option $value $flags"
  check "$what: status 1" test "$status" -eq 1
  # A login shell on the far side may print lines of its own (a profile's
  # notes, say); the run's lines are those that name an input or the program.
  grep -E '^(in/|qcirfmt-folder:)' "$work/err" > "$work/ours" || true
  check "$what: the failures named" test "$(cat "$work/ours")" = "$want_err"
  check "$what: the shards logged in through ssh, one login at least per input" test "$logins" -ge 4
  ending=qdimacs
  [ "$flags" != "-c -n" ] || ending=neg.qdimacs
  qflags=${flags#-r }
  for f in and sub/xor; do
    # shellcheck disable=SC2086
    check "$what: $f converts as qcirfmt $qflags does" \
      cmp -s "$work/$into/$f.$ending" <(gzip -dcf "$in/$f".qcir* | "$qcirfmt" $qflags)
  done
  check "$what: no file left but the outputs" \
    test "$(find "$work/$into" -name '.*' | wc -l)" -eq 0
  if [ "$(cat "$work/ours")" != "$want_err" ]; then
    sed 's/^/  | /' "$work/err"
  fi
done

[ "$failures" -eq 0 ]
