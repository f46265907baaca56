#!/usr/bin/env bash
# One task of a Slurm job array that converts a folder tree of QCIR-G14
# files with qcirfmt, one file per task, for clusters where Slurm hands out
# the machines. The outputs are named and placed as qcirfmt-folder places
# them, and the same rules hold: an output is written under a hidden
# temporary name beside it and renamed when its conversion succeeded, an
# existing file is never replaced ("exists, not replaced"), the output gets
# the mode of a shell redirection under the submitter's umask, and a task
# that Slurm ends (scancel, time limit) leaves no temporary file.
#
# Make the list of inputs, one per line, then submit one task per line:
#
#   find INPUT_FOLDER -name '.*' -prune -o -type f \( -name '*.qcir' -o -name '*.qcir.gz' \) -print |
#     LC_ALL=C sort > inputs.txt
#   sbatch --array=1-$(wc -l < inputs.txt) slurm-array.sh [-c [-n]] inputs.txt INPUT_FOLDER OUTPUT_FOLDER
#
# Task N converts line N of the list (names with a newline cannot be listed).
# Every line of the list must name a file below INPUT_FOLDER as find wrote
# it. qcirfmt is taken from QCIRFMT if set, else from PATH, on the machine
# that runs the task; the folders must be shared by every machine. A failure
# is named on the task's standard error, and the task's status is then that
# of qcirfmt, or 1; sacct lists the tasks that failed.
#
#SBATCH --job-name=qcirfmt
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --output=qcirfmt-%A_%a.out
set -euo pipefail

usage() {
  echo "usage: slurm-array.sh [-c [-n]] LIST INPUT_FOLDER OUTPUT_FOLDER, as task SLURM_ARRAY_TASK_ID of a job array" >&2
  exit 2
}

flags=()
ext=qcir
while getopts ':cn' option; do
  case $option in
    c | n) flags+=("-$option") ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -eq 3 ] || usage
[[ ${SLURM_ARRAY_TASK_ID:-} =~ ^[0-9]+$ ]] || usage
list=$1
input_folder=${2%/}
output_folder=${3%/}
negated=0
for f in "${flags[@]}"; do
  [ "$f" = -c ] && ext=qdimacs
  [ "$f" = -n ] && negated=1
done
[ "$ext" = qcir ] || [ "$negated" -eq 0 ] || ext=neg.qdimacs
qcirfmt=${QCIRFMT:-qcirfmt}

input=$(sed -n "${SLURM_ARRAY_TASK_ID}p" -- "$list")
if [ -z "$input" ]; then
  echo "slurm-array.sh: $list has no line $SLURM_ARRAY_TASK_ID" >&2
  exit 1
fi
case $input in
  "$input_folder"/*) ;;
  *) echo "slurm-array.sh: $input is not below $input_folder" >&2
     exit 1 ;;
esac
relative=${input#"$input_folder"/}
name=${relative%.gz}
target=$output_folder/${name%.qcir}.$ext

if [ -e "$target" ]; then
  echo "$input: $target exists, not replaced" >&2
  exit 1
fi
mkdir -p -- "${target%/*}"
# Slurm ends a task with SIGTERM; the temporary file goes with it. The traps
# come first, so that no signal falls between making the file and them.
tmp=""
trap '[ -z "$tmp" ] || rm -f -- "$tmp"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
tmp=$(mktemp "${target%/*}/.${target##*/}.XXXXXX")

status=0
"$qcirfmt" "${flags[@]}" -- "$input" > "$tmp" || status=$?
if [ "$status" -ne 0 ]; then
  echo "$input: qcirfmt ended with status $status" >&2
  exit "$status"
fi
chmod "$(printf '%04o' $((0666 & ~8#$(umask))))" -- "$tmp"
# A hard link fails rather than replace a file made since the check above.
if ! ln -- "$tmp" "$target" 2> /dev/null; then
  echo "$input: $target exists, not replaced" >&2
  exit 1
fi
