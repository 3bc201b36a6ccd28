#!/usr/bin/env bash
# Builds a benchmark's driver against the project's own libraries, shared by bench/tree,
# bench/search and bench/download. Sourced, not run.
# build_bench_driver NAME ROOT BUILD SOURCE OUTPUT: configures BUILD when it has no build
# files yet, builds ketril_bridge there (and the layers below it), then compiles SOURCE
# with those libraries into OUTPUT. NAME is the benchmark, for the error message.

build_bench_driver() {
    local name=$1 root=$2 build=$3 source=$4 output=$5 log
    if [[ ! -f $build/build.ninja && ! -f $build/Makefile ]]; then
        cmake -S "$root" -B "$build" -G Ninja >/dev/null
    fi
    if ! log=$(cmake --build "$build" --target ketril_bridge -j2 2>&1); then
        echo "$log" | tail -30 >&2
        echo "bench/$name: building ketril_bridge failed" >&2
        return 1
    fi
    g++ -std=c++23 -O2 -I"$root" "$source" \
        "$build/libketril_bridge.a" "$build/libketril_core.a" "$build/libketril_platform.a" "$build/libketril_base.a" \
        -lcurl -larchive -lzip -lre2 -lz -lcrypto -lpthread -o "$output"
}
