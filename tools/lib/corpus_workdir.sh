# Shared start of the corpus scripts (tools/make_*_corpus.sh), sourced after
# `set -euo pipefail` with `here` set to the tools folder.
#
# corpus_workdir [OUTPUT_DIR]: sets `out` to OUTPUT_DIR (default tests/data/corpus), created
# and made absolute; makes a throw-away folder `work`, removed when the script exits, and
# enters it. SOURCE_DATE_EPOCH is fixed so the tools that honour it write the same times on
# every run.
corpus_workdir() {
  out=${1:-$here/../tests/data/corpus}
  mkdir -p "$out"
  out=$(cd "$out" && pwd)
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cd "$work"
  export SOURCE_DATE_EPOCH=1700000000
}
