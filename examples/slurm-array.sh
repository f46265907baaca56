#!/usr/bin/env bash
# One task of a Slurm job array that converts a folder tree of QCIR-G14
# files with qcirfmt-folder, for clusters where Slurm hands out the
# machines. Task K of an array of N converts the K-th of N shares of the
# inputs (qcirfmt-folder --shard K/N), so the tasks share the tree without
# talking to each other and together convert every input once:
#
#   sbatch --array=1-100 slurm-array.sh [qcirfmt-folder options] INPUT_FOLDER OUTPUT_FOLDER
#
# The array is numbered from 1; 100 tasks take 10^4 files in shares of
# about 100, far below Slurm's limit on an array's size. Each task uses
# the processors Slurm gave it (sbatch --cpus-per-task, 1 by default) and
# writes one log, qcirfmt-JOB_TASK.out, with the failures of its share named
# as qcirfmt-folder names them; its status is qcirfmt-folder's, so sacct
# lists the tasks that had a failure. To run some tasks again (after a time
# limit, say), give the array's size in QCIRFMT_SHARDS:
#
#   sbatch --array=7,42 --export=ALL,QCIRFMT_SHARDS=100 slurm-array.sh ...
#
# qcirfmt-folder is taken from QCIRFMT_FOLDER if set, else from PATH, on the
# machine that runs the task; the folders must be shared by every machine.
#
#SBATCH --job-name=qcirfmt
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --output=qcirfmt-%A_%a.out
set -euo pipefail

if [ -z "${SLURM_ARRAY_TASK_ID:-}" ] || [ -z "${QCIRFMT_SHARDS:-${SLURM_ARRAY_TASK_COUNT:-}}" ]; then
  echo "usage: sbatch --array=1-N slurm-array.sh [qcirfmt-folder options] INPUT_FOLDER OUTPUT_FOLDER" >&2
  exit 2
fi
# exec, so that Slurm's SIGTERM (scancel, the time limit) reaches
# qcirfmt-folder itself, which removes its temporary files.
exec "${QCIRFMT_FOLDER:-qcirfmt-folder}" --shard "$SLURM_ARRAY_TASK_ID/${QCIRFMT_SHARDS:-$SLURM_ARRAY_TASK_COUNT}" \
  -j "${SLURM_CPUS_PER_TASK:-1}" "$@"
