# The set-up the engine's benchmarks share: checking for the peers' tools, building the
# binaries, one temporary folder removed at the end together with every process started in
# the background, and starting a server or relay that prints the address it listens on.
# Sourced by the scripts beside it once their options are read ($root, $build, $do_build and
# $keep set).

note() { printf '%s\n' "$*" >&2; }

# need HINT TOOL...: fails with HINT (how to install them) when a tool is missing.
need() {
    local hint=$1 tool
    shift
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "missing $tool ($hint)" >&2; exit 1; }
    done
}

# build_targets TARGET...: builds them without the window (unless --no-build) and sets the
# paths of the binaries the benchmarks use.
build_targets() {
    if [ "$do_build" = 1 ]; then
        cmake -S "$root" -B "$build" -DVANTOREL_BUILD_GUI=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
        cmake --build "$build" -j"$(nproc)" --target "$@" >/dev/null
    fi
    updater="$build/tools/update/vantorel-update"
    kitforge="$build/tools/kitforge/kitforge"
    datagen="$build/bench/engine/engine_bench_data"
    relay="$build/bench/engine/engine_relay"
    apply="$build/bench/engine/engine_patch_apply"
}

# make_work NAME: $work, a new temporary folder; at exit the background processes in
# bench_pids are stopped and the folder goes (or is kept and named with --keep).
bench_pids=()
make_work() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/$1-bench.XXXXXX")
    trap bench_cleanup EXIT
    trap 'exit 130' INT TERM
}
bench_cleanup() {
    local pid
    for pid in "${bench_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${bench_pids[@]}"; do
        # One that missed the signal (sent while it was still starting) gets a second one.
        for _ in $(seq 1 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if [ "$keep" = 1 ]; then echo "kept $work"; else rm -rf "$work"; fi
}

# start_and_wait LOG CMD...: starts CMD in the background and sets $url (ending in "/") from
# its line "listening on URL".
start_and_wait() {
    local log=$1 pid
    shift
    "$@" >"$log" 2>&1 &
    pid=$!
    bench_pids+=("$pid")
    url=""
    for _ in $(seq 1 100); do
        url=$(sed -n 's/^listening on \(http[^ ]*\).*/\1/p' "$log" | head -n 1)
        [ -n "$url" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$url" ] || { cat "$log" >&2; echo "$1 did not start" >&2; exit 1; }
    case "$url" in */) ;; *) url="$url/" ;; esac
}

# stop_last: stops the process started last.
stop_last() {
    kill "${bench_pids[-1]}" 2>/dev/null || true
    wait "${bench_pids[-1]}" 2>/dev/null || true
    unset 'bench_pids[-1]'
}
