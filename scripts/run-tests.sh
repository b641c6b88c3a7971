#!/usr/bin/env bash
# Runs every test: the native suite in release and under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded parts under ThreadSanitizer, the
# reproducibility of the release files and the Debian package installed on
# this machine, a bounded fuzzing run, and the Windows modules under Wine
# (32-bit and 64-bit) inside a virtual X display. The native suite runs the
# VapourSynth plugin in the vendored VapourSynth, and the native and Windows
# suites the AviSynth+ plugin in the vendored AviSynth+, both built first.
# The engine's equivalence tests, the fuzzer and the modules' frame
# tests run once on every instruction set the processor has (PELK_SIMD).
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-machine.sh || exit 1
# A full run's build trees and Wine prefix take about 5 GB; with less room a
# compiler fails halfway with "No space left on device", so say so first.
free_kb=$(df -Pk . | awk 'NR == 2 { print $4 }')
if [ "${free_kb:-0}" -lt $((6 * 1024 * 1024)) ]; then
  echo "run-tests: only $((free_kb / 1024)) MB free here; a full run needs about 6 GB"
fi
# Before the native tree is configured, which looks for it; kept between runs.
bash scripts/build-vapoursynth.sh || exit 1
bash scripts/build-avisynth.sh || exit 1
bash scripts/build-all.sh || exit 1

export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}"
jobs=$(nproc)
passed=0
failed=0
skipped=0

# Tests a correct run may skip: a path forced through PELK_SIMD that this
# processor lacks (the engine then runs the best one it has). Any other skip
# means tests that did not run, and fails the run.
simd_skips='^$'
for path in sse2 avx2; do
  grep -qw "$path" /proc/cpuinfo || simd_skips="$simd_skips|^$path/SimdPath\\."
done

# Runs one CTest tree and adds its counts to the totals. `expected_skips`
# (a regular expression, set for the call) names the tests that tree may
# skip besides those of simd_skips.
run_ctest() {
  local tree=$1
  shift
  local log="build/$tree-ctest.log"
  # PELK_CTEST_REGEX, when set, runs only the tests whose names match it.
  "$@" ctest --test-dir "build/$tree" --output-on-failure --parallel "$jobs" \
    ${PELK_CTEST_REGEX:+-R "$PELK_CTEST_REGEX"} 2>&1 | tee "$log"
  local summary
  summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$summary" ]; then
    echo "$tree: ctest gave no summary"
    failed=$((failed + 1))
    return
  fi
  local total bad
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  bad=$(sed -E 's/.* ([0-9]+) tests failed.*/\1/' <<<"$summary")
  # CTest counts a skipped test as passed; it lists them among the tests
  # that did not run, as "NUMBER - NAME (Skipped)".
  local names unexpected count
  names=$(sed -nE 's/^[[:space:]]*[0-9]+ - (.*) \((Skipped)\)$/\1/p' "$log")
  count=$(grep -c . <<<"$names")
  unexpected=$(grep -vE "$simd_skips${expected_skips:+|$expected_skips}" <<<"$names")
  if [ -n "$unexpected" ]; then
    echo "$tree: tests skipped that a full run must run:"
    sed 's/^/  /' <<<"$unexpected"
    failed=$((failed + $(grep -c . <<<"$unexpected")))
  fi
  skipped=$((skipped + count))
  passed=$((passed + total - bad - count))
  failed=$((failed + bad))
  echo "$tree: $((total - bad - count)) passed, $bad failed, $count skipped"
}

run_ctest native

# Runs one check script and counts it as one test.
run_check() {
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "$name: failed"
    failed=$((failed + 1))
  fi
}

# The release files: the same bytes from two more builds in two other
# folders, and the Debian package installed, used and purged again.
version=$(sed -nE 's/^project\(Pelk VERSION ([0-9.]+) .*/\1/p' CMakeLists.txt)
run_check reproducible bash scripts/check-reproducible.sh
run_check package bash scripts/check-package.sh "dist/pelk_${version}_$(dpkg --print-architecture).deb"

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELK_SANITIZE=ON \
  -DPELK_WRITE_DIST=OFF -DPELK_BENCH=OFF >/dev/null &&
  cmake --build build/sanitize --parallel "$jobs" || exit 1
# An address space limit breaks the sanitizers, so the tests of threads
# refused for lack of it are skipped there.
ASAN_OPTIONS=detect_leaks=1 expected_skips='^PelkThreads\.(FewerThreadsThanAskedFor|PelkThreadsSetsTheDefault)' \
  run_ctest sanitize env

# ThreadSanitizer on the code that runs on several threads: the worker pools
# and the frei0r plugin, loaded by dlopen and linked in.
tsan_flags=-fsanitize=thread
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELK_WRITE_DIST=OFF \
  -DPELK_BENCH=OFF -DCMAKE_C_FLAGS="$tsan_flags" -DCMAKE_CXX_FLAGS="$tsan_flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$tsan_flags" -DCMAKE_MODULE_LINKER_FLAGS="$tsan_flags" >/dev/null &&
  cmake --build build/tsan --parallel "$jobs" \
    --target worker_pool_tests frei0r_plugin_tests frei0r_tables_tests || exit 1
PELK_CTEST_REGEX='^(WorkerPool|SharedPool|Frei0rPlugin|PluginTables)' \
  run_ctest tsan env TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELK_FUZZ=ON -DPELK_WRITE_DIST=OFF -DPELK_BENCH=OFF >/dev/null &&
  cmake --build build/fuzz --parallel "$jobs" || exit 1
# Every fuzzer once per instruction set (PELK_SIMD; a path the processor
# lacks falls back to the best one it has).
for fuzzer in build/fuzz/tests/fuzz/*_fuzzer; do
  [ -x "$fuzzer" ] || continue
  for path in portable sse2 avx2; do
    name="$(basename "$fuzzer") on $path"
    log="build/$(basename "$fuzzer")-$path.log"
    # libFuzzer adds to the corpus it is given, so it works on a copy of the seeds.
    corpus="build/fuzz/corpus/$(basename "$fuzzer")-$path"
    rm -rf "$corpus" && mkdir -p "$corpus"
    seeds="tests/fuzz/corpus/$(basename "$fuzzer")"
    [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
    if PELK_SIMD=$path "$fuzzer" -runs=30000 -seed=1 "$corpus" >"$log" 2>&1; then
      echo "$name: 30000 runs, no fault"
      passed=$((passed + 1))
    else
      tail -n 40 "$log"
      failed=$((failed + 1))
    fi
  done
done

# One WOW64 prefix, made by the 64-bit loader, runs the 32-bit and the
# 64-bit tests. A prefix without syswow64 (made by the 32-bit loader) cannot
# run 64-bit programs, so it is made again.
wine64_loader=$(command -v wine64 || echo /usr/lib/wine/wine64)
if [ ! -f "$WINEPREFIX/system.reg" ] || [ ! -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then
  rm -rf "$WINEPREFIX"
  mkdir -p "$(dirname "$WINEPREFIX")"
  # No Mono or Gecko installers: the tests need neither.
  WINEDLLOVERRIDES="mscoree,mshtml=" timeout 600 "$wine64_loader" wineboot -i ||
    echo "wineboot failed; the Windows tests will show why"
fi
wineserver -w

run_ctest win32 xvfb-run -a
run_ctest win64 xvfb-run -a

echo
echo "All suites: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
