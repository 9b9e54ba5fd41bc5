#!/usr/bin/env bash
# Plants one-line faults, one at a time, and reports which ones the tests let
# through. Not part of the test command: run it by hand before calling a
# change to the player's rules done.
#
#   bash scripts/plant-faults.sh [options] [LIST]
#
# LIST (default scripts/plants.list) holds one plant a line:
#
#   path/in/repo | sed expression | gtest filter (optional)
#
# Fields are separated by " | " (space, bar, space); a sed expression that
# needs that sequence writes the bar as \x7c. Blank lines and lines starting
# with # are skipped. A line "filter: PATTERN" sets the gtest filter of the
# plants after it that name none ("filter:" alone goes back to every test). Each plant must change the file (a sed expression that
# matches nothing is reported as not applied and counts as a failure of the
# list, not of the tests). Without a filter the whole zq_tests binary runs.
#
# The plants are applied to a clone of HEAD in a temporary folder (uncommitted
# changes are not included), built there with one build directory for all
# plants so that each rebuild is incremental, and the clone's file is restored
# after each plant. The tree the script is run from is never written to.
#
# Options:
#   --work DIR     keep the clone and its build in DIR and reuse them on the
#                  next run (moved to the current HEAD); default: a temporary
#                  folder removed at the end
#   --match TEXT   only the plants whose line contains TEXT
#   --timeout S    seconds allowed for one test run (default 600); a run that
#                  takes longer counts as caught (the fault hangs the tests)
#   -j N           build jobs (default 2)
#
# Exit status: 0 when every plant was caught, 1 when some survived or could
# not be applied or built, 2 when the set-up failed.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
LIST="$ROOT/scripts/plants.list"
WORK=""
MATCH=""
TEST_TIMEOUT=600
JOBS=2

while [ $# -gt 0 ]; do
    case "$1" in
        --work) WORK="$2"; shift 2 ;;
        --match) MATCH="$2"; shift 2 ;;
        --timeout) TEST_TIMEOUT="$2"; shift 2 ;;
        -j) JOBS="$2"; shift 2 ;;
        -h|--help) sed -n '2,/^set -uo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        -*) echo "unknown option: $1" >&2; exit 2 ;;
        *) LIST="$1"; shift ;;
    esac
done

[ -f "$LIST" ] || { echo "no plant list: $LIST" >&2; exit 2; }
LIST="$(cd "$(dirname "$LIST")" && pwd)/$(basename "$LIST")"

HEAD_SHA="$(git -C "$ROOT" rev-parse HEAD)" || exit 2
if [ -n "$(git -C "$ROOT" status --porcelain --untracked-files=no)" ]; then
    echo "note: uncommitted changes are not planted into; the clone is of HEAD ${HEAD_SHA:0:10}"
fi

KEEP=1
if [ -z "$WORK" ]; then
    WORK="$(mktemp -d "${TMPDIR:-/tmp}/zq-plants.XXXXXX")"
    KEEP=0
fi
mkdir -p "$WORK"
WORK="$(cd "$WORK" && pwd)"
SRC="$WORK/src"
BUILD="$WORK/build"
LOGS="$WORK/logs"
cleanup() { [ "$KEEP" = 1 ] || rm -rf "$WORK"; }
trap cleanup EXIT
trap 'exit 130' INT TERM

# The clone: new, or an earlier one moved to this HEAD (its build stays valid
# for the files that did not change).
if [ -d "$SRC/.git" ]; then
    git -C "$SRC" fetch --quiet "$ROOT" "$HEAD_SHA" || exit 2
    git -C "$SRC" checkout --quiet --force --detach "$HEAD_SHA" || exit 2
else
    git clone --quiet --no-checkout "$ROOT" "$SRC" || exit 2
    git -C "$SRC" checkout --quiet --detach "$HEAD_SHA" || exit 2
fi
git -C "$SRC" reset --quiet --hard "$HEAD_SHA"
rm -rf "$LOGS"
mkdir -p "$LOGS"

# The tests read the real modules beside the project; the clone is elsewhere.
CORPUS="$ROOT/../shared/corpus"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

build() {
    nice -n 10 cmake --build "$BUILD" -j"$JOBS" --target zq_tests >"$1" 2>&1
}

# Runs zq_tests with an optional filter; prints the names of the failed tests
# into $2. Status: 0 all passed, 1 some failed, 124 timed out.
run_tests() {
    local filter="$1" failed="$2" log="$3"
    local args=(--gtest_brief=1)
    [ -n "$filter" ] && args+=("--gtest_filter=$filter")
    (cd "$BUILD" && timeout "$TEST_TIMEOUT" ./zq_tests "${args[@]}") >"$log" 2>&1
    local rc=$?
    grep -E '^\[  FAILED  \] [A-Za-z0-9_/.]+' "$log" | sed -E 's/^\[  FAILED  \] ([^ ,]+).*/\1/' | sort -u >"$failed"
    if [ "$rc" = 124 ]; then return 124; fi
    if [ "$rc" != 0 ]; then
        # A crash fails the run without a FAILED line.
        [ -s "$failed" ] || echo "(the test run ended with status $rc)" >"$failed"
        return 1
    fi
    return 0
}

echo "== configure and build the unfaulted clone (${HEAD_SHA:0:10}) in $WORK"
if [ ! -f "$BUILD/build.ninja" ]; then
    cmake -S "$SRC" -B "$BUILD" -G Ninja -DZQ_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DZQ_CORPUS_DIR=$CORPUS" \
        >"$LOGS/configure.log" 2>&1 || { echo "configure failed: $LOGS/configure.log"; KEEP=1; exit 2; }
fi
build "$LOGS/baseline-build.log" || { echo "the unfaulted clone does not build: $LOGS/baseline-build.log"; KEEP=1; exit 2; }

# Read the list: file | expression | filter.
FILES=() EXPRS=() FILTERS=() LINES=()
lineno=0
default_filter=""
while IFS= read -r line || [ -n "$line" ]; do
    lineno=$((lineno + 1))
    [[ "$line" =~ ^[[:space:]]*(#|$) ]] && continue
    if [[ "$line" == filter:* ]]; then
        default_filter="$(echo "${line#filter:}" | xargs)"
        continue
    fi
    [ -n "$MATCH" ] && [[ "$line" != *"$MATCH"* ]] && continue
    rest="$line"
    file="${rest%% | *}"
    rest="${rest#* | }"
    if [ "$file" = "$line" ]; then echo "$LIST:$lineno: no ' | ' separator" >&2; exit 2; fi
    if [[ "$rest" == *" | "* ]]; then
        expr="${rest%% | *}"
        filter="${rest#* | }"
    else
        expr="$rest"
        filter="$default_filter"
    fi
    FILES+=("$(echo "$file" | xargs)")
    EXPRS+=("$expr")
    FILTERS+=("$(echo "$filter" | xargs)")
    LINES+=("$lineno")
done <"$LIST"

TOTAL=${#FILES[@]}
[ "$TOTAL" -gt 0 ] || { echo "no plants selected"; exit 2; }

# The filters the list uses must pass on the unfaulted clone, or a "caught"
# would mean nothing.
echo "== check the unfaulted clone passes the tests the plants use"
declare -A BASELINE_DONE=()
for filter in "${FILTERS[@]}"; do
    key="${filter:-*}"
    [ -n "${BASELINE_DONE[$key]:-}" ] && continue
    BASELINE_DONE[$key]=1
    if ! run_tests "$filter" "$LOGS/baseline-failed.txt" "$LOGS/baseline-tests.log"; then
        echo "the unfaulted clone fails tests for filter '$key':"
        sed 's/^/    /' "$LOGS/baseline-failed.txt"
        KEEP=1
        exit 2
    fi
done

CAUGHT=0
SURVIVED=()
BROKEN=()
i=0
for idx in "${!FILES[@]}"; do
    i=$((i + 1))
    file="${FILES[$idx]}" expr="${EXPRS[$idx]}" filter="${FILTERS[$idx]}" where="line ${LINES[$idx]}"
    label="$file: $expr"
    tag="$(printf 'plant%03d' "${LINES[$idx]}")"
    if [ ! -f "$SRC/$file" ]; then
        echo "[$i/$TOTAL] NOT APPLIED ($where: no such file) $label"
        BROKEN+=("$where: $label (no such file)")
        continue
    fi
    sed -i -e "$expr" "$SRC/$file" 2>"$LOGS/$tag-sed.log"
    changed="$(git -C "$SRC" diff --numstat -- "$file" | awk '{print $2}')"
    if [ -z "$changed" ] || [ "$changed" = 0 ]; then
        echo "[$i/$TOTAL] NOT APPLIED ($where: the expression changes nothing) $label"
        BROKEN+=("$where: $label (changes nothing)")
        git -C "$SRC" checkout --quiet -- "$file"
        continue
    fi
    git -C "$SRC" diff -- "$file" >"$LOGS/$tag.diff"
    if ! build "$LOGS/$tag-build.log"; then
        echo "[$i/$TOTAL] DOES NOT BUILD ($where) $label"
        BROKEN+=("$where: $label (does not build: $LOGS/$tag-build.log)")
        git -C "$SRC" checkout --quiet -- "$file"
        continue
    fi
    run_tests "$filter" "$LOGS/$tag-failed.txt" "$LOGS/$tag-tests.log"
    rc=$?
    note=""
    [ "$changed" != 1 ] && note=" ($changed lines changed)"
    if [ "$rc" = 0 ]; then
        echo "[$i/$TOTAL] SURVIVED ($where)$note $label"
        SURVIVED+=("$where: $label")
    elif [ "$rc" = 124 ]; then
        echo "[$i/$TOTAL] caught (timed out)$note $label"
        CAUGHT=$((CAUGHT + 1))
    else
        first="$(head -3 "$LOGS/$tag-failed.txt" | paste -sd ' ' -)"
        count="$(wc -l <"$LOGS/$tag-failed.txt")"
        echo "[$i/$TOTAL] caught by $count: $first$note $label"
        CAUGHT=$((CAUGHT + 1))
    fi
    git -C "$SRC" checkout --quiet -- "$file"
done

echo
echo "== $CAUGHT of $TOTAL plants caught"
if [ ${#SURVIVED[@]} -gt 0 ]; then
    echo "survived:"
    printf '    %s\n' "${SURVIVED[@]}"
fi
if [ ${#BROKEN[@]} -gt 0 ]; then
    echo "not applied or not built (fix the list):"
    printf '    %s\n' "${BROKEN[@]}"
fi
[ "$KEEP" = 1 ] && echo "clone, build and logs kept in $WORK"
[ ${#SURVIVED[@]} -eq 0 ] && [ ${#BROKEN[@]} -eq 0 ]
