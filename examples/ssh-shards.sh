#!/usr/bin/env bash
# Converts a folder tree of QCIR-G14 files on the machines of a GNU parallel
# login file, one share of the inputs (qcirfmt-folder --shard K/N) per job
# slot, for machines that see the folders under the same paths:
#
#   ssh-shards.sh SSHLOGINFILE [qcirfmt-folder options] INPUT_FOLDER OUTPUT_FOLDER
#
# Each line of SSHLOGINFILE is a login as parallel's --sshloginfile takes it,
# with the machine's number of slots in front ("4/node1" runs four shares on
# node1 at once; a line without a number counts as one slot); N is the sum
# of the slots, and every share runs with -j 1. The shares run in the
# current folder's path on every machine, so relative folders name the same
# files there. qcirfmt-folder is taken from QCIRFMT_FOLDER if set, else
# from PATH, on each machine.
#
# A share whose login fails, or that a signal ends, runs again on another
# machine, until it has been tried on every login of the file (parallel's
# --retries, set to the number of logins, and at least 3). A share that ran
# to its end is not run again for its own failed inputs: those are named on
# standard error as qcirfmt-folder names them. Exit status: 0 when every
# input converted, 1 when one failed or a share ran nowhere, 2 for a wrong
# command line.
set -euo pipefail

if [ $# -lt 3 ] || [ ! -r "$1" ]; then
  echo "usage: ssh-shards.sh SSHLOGINFILE [qcirfmt-folder options] INPUT_FOLDER OUTPUT_FOLDER" >&2
  exit 2
fi
logins=$1
shift
shards=$(awk '/^[ \t]*(#|$)/ { next } { n += $1 ~ /^[0-9]+\// ? $1 + 0 : 1 } END { print n + 0 }' "$logins")
tries=$(awk '/^[ \t]*(#|$)/ { next } { n++ } END { print n < 3 ? 3 : n }' "$logins")
if [ "$shards" -eq 0 ]; then
  echo "ssh-shards.sh: $logins names no login" >&2
  exit 2
fi

# quote WORD...: the words for a shell, each in single quotes, since
# parallel hands its command to the far side's shell as one line.
quote() {
  local word q="'"
  for word in "$@"; do
    printf "'%s' " "${word//$q/$q\\$q$q}"
  done
}

# On the far side: qcirfmt-folder's own verdict on its share (1: an input
# failed; 2: a wrong command line) is said on standard output and the job
# succeeds, so that parallel does not run the share again; any other status
# (ssh's 255 for a refused login, a signal's) is the job's, and retried.
mark=qcirfmt-folder-share-ended-with-status
far='"$@"; s=$?; case $s in 0) ;; 1 | 2) echo "'$mark' $s" ;; *) exit $s ;; esac'
command="sh -c $(quote "$far") sh $(quote "${QCIRFMT_FOLDER:-qcirfmt-folder}") --shard {}/$shards -j 1 $(quote "$@")"

status=0
said=$(seq "$shards" | parallel --sshloginfile "$logins" --retries "$tries" --workdir "$PWD" "$command") ||
  status=1
# What the far side printed besides the marks (a login shell's notes) goes on.
[ -z "$said" ] || grep -v "^$mark " <<< "$said" || true
case $said in
  *"$mark 2"*) exit 2 ;;
  *"$mark 1"*) exit 1 ;;
esac
exit "$status"
