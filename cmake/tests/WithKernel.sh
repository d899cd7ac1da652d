#!/bin/sh
# Runs a command with OpenBLAS's kernels for another processor, where this
# one can run them: WithKernel.sh <OPENBLAS_CORETYPE> <cpu flag> <command ...>.
# Exit 77 (a skipped test) when /proc/cpuinfo lacks the flag.
kernel=$1
flag=$2
shift 2
grep -qw "$flag" /proc/cpuinfo 2>/dev/null || { echo "this processor cannot run the $kernel kernels (no $flag)"; exit 77; }
OPENBLAS_CORETYPE=$kernel exec "$@"
