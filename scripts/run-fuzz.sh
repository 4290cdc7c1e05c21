#!/usr/bin/env bash
# Builds the icon readers' libFuzzer target (preset fuzz: clang, AddressSanitizer + UBSan) and runs it for a fixed
# time, SECONDS (default 60), from a fresh seed corpus made by the test fixtures plus whatever earlier runs found;
# then the key-file parser and the carriers (the libraries we do not own) for shares of that time.
# Any crash, sanitizer report, leak, broken promise or slow input fails the run; the input that did it is kept in
# build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
build=build/fuzz

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${JOBS:-$(nproc)}" --target iconread_fuzz iconread_fuzz_seeds key_file_fuzz \
    carriers_fuzz

rm -rf "$build/seeds"
"$build/fuzz/iconread_fuzz_seeds" "$build/seeds"
mkdir -p "$build/corpus" "$build/findings"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# New inputs go into the first folder (the working corpus); the seeds are only read: those made from the test
# fixtures, and files made by other tools kept in the repository (a Mac icon whose large picture png2icns stored
# as JPEG 2000).
"$build/fuzz/iconread_fuzz" \
    -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$build/findings/" \
    "$build/corpus" "$build/seeds" fuzz/iconread_seeds

# The key-file parser of launchers and icon themes, a quarter of the time, from the seeds kept in the repository.
mkdir -p "$build/key_file_corpus"
"$build/fuzz/key_file_fuzz" \
    -max_total_time="$(( seconds / 4 > 10 ? seconds / 4 : 10 ))" -timeout=5 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$build/findings/" \
    "$build/key_file_corpus" fuzz/key_file_seeds

# The carriers, two fifths of the time, from files made by xcursorgen, mksquashfs and wixl as the tests make them,
# and inputs kept in the repository that once found a fault (an X cursor whose image claims sides of 30000, which
# had libXcursor allocate 3.6 GB). An installer is read by libmsi in its confined child, bounded to five seconds:
# the timeout leaves it that.
rm -rf "$build/carriers_seeds"
/usr/bin/python3 fuzz/make_carrier_seeds.py "$build/carriers_seeds"
mkdir -p "$build/carriers_corpus"
"$build/fuzz/carriers_fuzz" \
    -max_total_time="$(( seconds * 2 / 5 > 10 ? seconds * 2 / 5 : 10 ))" -timeout=10 -rss_limit_mb=2048 \
    -max_len=32768 -print_final_stats=1 -artifact_prefix="$build/findings/" \
    "$build/carriers_corpus" "$build/carriers_seeds" fuzz/carriers_seeds
