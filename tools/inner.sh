#!/usr/bin/env bash
# Runs inside the sysroot (or natively): the build, test, demo, bench and python commands.
set -euo pipefail

REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"
PY="${QM_PYTHON:-python3.14}"
JOBS="${QM_JOBS:-$(nproc)}"

build_dir() {
    if [ -n "${QM_BUILD_DIR:-}" ]; then
        case "$QM_BUILD_DIR" in /*) echo "$QM_BUILD_DIR" ;; *) echo "$REPO/$QM_BUILD_DIR" ;; esac
    elif [ "${QM_SANITIZE:-0}" = 1 ]; then echo "$REPO/build-asan"
    else echo "$REPO/build"; fi
}

do_build() {
    local dir; dir=$(build_dir)
    local san=OFF; [ "${QM_SANITIZE:-0}" = 1 ] && san=ON
    # Warnings are errors in CI (CI=true) or when asked for (QM_WERROR=1).
    local werror=OFF
    case "${CI:-}:${QM_WERROR:-0}" in true:*|1:*|*:1) werror=ON ;; esac
    # Release with debug info: -O2 -g -DNDEBUG (CMakeLists.txt).
    local settings=(CMAKE_BUILD_TYPE:STRING=RelWithDebInfo QM_SANITIZE:BOOL=$san QM_WERROR:BOOL=$werror)
    local configured=1 s
    [ -f "$dir/build.ninja" ] || configured=0
    for s in "${settings[@]}"; do grep -qx "$s" "$dir/CMakeCache.txt" 2>/dev/null || configured=0; done
    if [ $configured = 0 ]; then
        echo "dev: configuring $dir" >&2
        cmake -S "$REPO" -B "$dir" -G Ninja "${settings[@]/#/-D}" \
            -DPython_EXECUTABLE="$(command -v "$PY")" >/dev/null
    fi
    cmake --build "$dir" -j "$JOBS" "$@"
}

# A build with its progress on stderr, so that the command's own output stays clean; silent when
# nothing is out of date. demo and python build the extension module alone (--target _qm).
build_quietly() {
    do_build "$@" | { grep --line-buffered -v '^ninja: no work to do\.$' >&2 || true; }
}

# The directory that holds the built extension module.
module_dir() { echo "$(build_dir)/python"; }

run_python() {
    local env=(PYTHONPATH="$(module_dir)${PYTHONPATH:+:$PYTHONPATH}")
    if [ "${QM_SANITIZE:-0}" = 1 ]; then
        env+=(LD_PRELOAD="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)"
              ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}")
    fi
    env "${env[@]}" "$PY" "$@"
}

native_tests() {
    ctest --test-dir "$(build_dir)" --output-on-failure -j "$JOBS"
}

python_tests() {
    local rc=0
    run_python -m pytest -q -p no:cacheprovider "$REPO/tests/python" "$@" || rc=$?
    # pytest's exit code 5 means no test was collected.
    [ $rc = 5 ] && rc=0
    return $rc
}

# The distribution as a user gets it (CI only): the wheel that pip builds offline, with the build
# backend of the system's packages, installed into a fresh venv outside the source tree, imported
# from there, and running the README's first example. The wheel's build tree is kept beside the
# others, so that a second run rebuilds only what changed.
wheel_check() {
    local tmp; tmp=$(mktemp -d "${TMPDIR:-/tmp}/qm-wheel.XXXXXX")
    local werror=OFF
    case "${CI:-}:${QM_WERROR:-0}" in true:*|1:*|*:1) werror=ON ;; esac
    local rc=0
    (
        set -e
        "$PY" -m venv --system-site-packages "$tmp/venv"
        local py="$tmp/venv/bin/python"
        echo "dev: building the wheel (pip wheel --no-build-isolation)"
        CMAKE_BUILD_PARALLEL_LEVEL="$JOBS" "$py" -m pip wheel --quiet --no-build-isolation \
            --no-index --no-deps --wheel-dir "$tmp/dist" \
            --config-settings=build-dir="$(build_dir)-wheel" \
            --config-settings=cmake.define.QM_WERROR="$werror" "$REPO"
        "$py" -m pip install --quiet --no-index "$tmp/dist"/*.whl
        cd "$tmp"
        "$py" -c 'import sys, _qm; assert _qm.__file__.startswith(sys.prefix), _qm.__file__'
        "$py" "$REPO/tools/readme_examples.py" "$REPO/README.md" --first
        echo "dev: $(basename "$tmp"/dist/*.whl) installs and runs the README's first example"
    ) || rc=$?
    rm -rf "$tmp"
    return $rc
}

cmd="$1"; shift
case "$cmd" in
    build) do_build "$@" ;;
    test)
        if [ "${QM_SANITIZE:-0}" != 1 ] && [ "${QM_SKIP_SANITIZE:-0}" != 1 ]; then
            echo "== native tests under AddressSanitizer and UndefinedBehaviorSanitizer"
            QM_SANITIZE=1 QM_BUILD_DIR= do_build --target native_tests
            QM_SANITIZE=1 QM_BUILD_DIR= native_tests
        fi
        echo "== build"
        do_build
        echo "== native tests"
        native_tests
        echo "== Python tests"
        python_tests "$@"
        if [ "${CI:-}" = true ]; then
            echo "== wheel in a fresh venv"
            wheel_check
        fi
        ;;
    demo) build_quietly --target _qm && run_python "$REPO/examples/demo.py" "$@" ;;
    bench)
        build_quietly
        for b in "$(build_dir)"/bench/bench_*; do [ -x "$b" ] && { echo "== $(basename "$b")"; "$b"; }; done
        for b in "$REPO"/bench/*.py; do [ -f "$b" ] && { echo "== $(basename "$b")"; run_python "$b" "$@"; }; done
        ;;
    python) build_quietly --target _qm && run_python "$@" ;;
    *) echo "inner: unknown command $cmd" >&2; exit 2 ;;
esac
