#!/usr/bin/env bash
# The benchmark tree, shared by bench/tree and bench/search. Sourced, not run.
# build_bench_tree FOLDER [CONTENT_FILE]: 10 x 10 x 10 folders of 82 files each, a build
# folder and a .dart_tool folder of 50 files in each second-level folder, a .git folder
# of 5,000 objects and an assets folder at the top: 100,000 entries in all, 84,758 of
# them listed below the root. With CONTENT_FILE, every file gets its content (else the
# files are empty).
build_bench_tree() {
    local tree=$1 content=${2:-/dev/null}
    mkdir -p "$tree"
    (
        cd "$tree"
        for a in {0..9}; do
            for b in {0..9}; do
                for c in {0..9}; do
                    mkdir -p "lib_$a/part_$b/unit_$c"
                    (cd "lib_$a/part_$b/unit_$c" && tee file_{00..81}.dart < "$content" >/dev/null)
                done
                mkdir -p "lib_$a/part_$b/build" "lib_$a/part_$b/.dart_tool"
                (cd "lib_$a/part_$b/build" && tee out_{00..49}.o < "$content" >/dev/null)
                (cd "lib_$a/part_$b/.dart_tool" && tee cache_{00..49} < "$content" >/dev/null)
            done
        done
        mkdir -p .git/objects
        for d in {00..39}; do mkdir -p ".git/objects/$d" && (cd ".git/objects/$d" && tee obj_{000..124} < "$content" >/dev/null); done
        touch pubspec.yaml README.md
        mkdir -p assets && (cd assets && touch img_{0001..1645}.png)
    )
}
