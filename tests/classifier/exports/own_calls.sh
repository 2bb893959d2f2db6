#!/usr/bin/env bash
# libClassifier exports generic C names of its design's API (mean, variance,
# clz, isqrt, ...). A program or another library that defines a function of
# the same name must not take over the calls the library makes to its own:
# every such call is bound when the library is linked (-Bsymbolic), so the
# library has no dynamic relocation against any function it defines itself,
# while the names stay exported for callers.
#   own_calls.sh LIBCLASSIFIER
set -euo pipefail
lib=$1
fail() { echo "FAILED: $*" >&2; exit 1; }
defined=$(nm -D --defined-only "$lib" | awk '$2 == "T" { print $3 }' | sort -u)
for name in mean variance clz isqrt; do
  grep -qx "$name" <<<"$defined" || fail "$name is not exported"
done
# Relocations naming a symbol: "offset info type value name + addend".
bound=$(readelf -W --relocs "$lib" | awk 'NF >= 5 && $1 ~ /^[0-9a-f]+$/ { sub(/@.*/, "", $5); print $5 }' | sort -u)
own=$(comm -12 <(echo "$defined") <(echo "$bound"))
[ -z "$own" ] || fail "calls to the library's own functions can be taken over: $(echo $own)"
echo "libClassifier binds its $(wc -l <<<"$defined") exported functions inside itself"
