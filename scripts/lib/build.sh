#!/usr/bin/env bash
# build.sh release|test|bench: configures (once) and builds one of the project's builds.
#   release  build/release  optimised, no tests; what ./scripts/run starts
#   test     build/test     AddressSanitizer + UndefinedBehaviorSanitizer, warnings are errors
#   bench    build/bench    optimised, for the benchmarks
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
profile=${1:?usage: build.sh release|test|bench}
case "$profile" in
  release) flags=(-DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF) ;;
  test) flags=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" -DQUORVEL_SANITIZE=ON -DQUORVEL_WERROR=ON) ;;
  bench) flags=(-DCMAKE_BUILD_TYPE=Release -DQUORVEL_TESTS=OFF) ;;
  *) echo "build.sh: unknown build $profile" >&2; exit 2 ;;
esac
# Checkouts at other paths (a CI clone) share ccache's entries.
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=true
dir=$root/build/$profile
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja "${flags[@]}" >/dev/null
fi
cmake --build "$dir" -j "$(nproc)"
