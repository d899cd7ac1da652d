#!/bin/sh
# Runs a command with OpenBLAS's kernels for another processor, where this
# one can run them: WithKernel.sh <OPENBLAS_CORETYPE> <cpu flags> <command ...>,
# the flags those kernels use, separated by commas (each its own: a processor
# may have one without another).  Exit 77 (a skipped test) when /proc/cpuinfo
# lacks one of them.
kernel=$1
flags=$2
shift 2
for flag in $(echo "$flags" | tr ',' ' '); do
  grep -qw "$flag" /proc/cpuinfo 2>/dev/null || { echo "this processor cannot run the $kernel kernels (no $flag)"; exit 77; }
done
OPENBLAS_CORETYPE=$kernel exec "$@"
