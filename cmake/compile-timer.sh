#!/usr/bin/env bash
# Compiler launcher of `./run build-time`: runs one compile and appends
# "<cpu seconds> <output file>" to $HYBRID_COMPILE_TIMES, so the slowest
# translation units can be listed after a cold build.
out=unknown
prev=
for a in "$@"; do
  [ "$prev" = "-o" ] && out=$a
  prev=$a
done
exec /usr/bin/time -a -o "${HYBRID_COMPILE_TIMES:?}" -f "%U %S $out" "$@"
