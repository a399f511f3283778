#!/usr/bin/env bash
# Checks every #include "..." of the tree against the table "Allowed dependencies" in docs/architecture.md:
# a file may include files of its own folder and of the folders its row names, nothing else. The table itself
# must name existing folders, hold every source file and have no cycle (layers only point down).
#   scripts/check-includes.sh            check; prints each offending include and fails
#   scripts/check-includes.sh --graph    print the folder dependencies the tree has today (to update the table)
# In check mode it then runs scripts/check-os-names.sh: no Linux path, tool or system header outside platform/.
# An include resolves as the compiler finds it: next to the including file, then from the repository root,
# then by the one file of the tree whose path ends with it (include folders given to CMake). A generated
# header belongs to the folder its path starts with.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
doc=$root/docs/architecture.md
mode=check
[[ ${1:-} == --graph ]] && mode=graph

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -co --exclude-standard >"$tmp/files"
else
  find . -path ./.git -prune -o -path './build*' -prune -o -type f -print | sed 's|^\./||' >"$tmp/files"
fi
grep -E '\.(h|hpp|c|cc|cpp)$' "$tmp/files" | while IFS= read -r f; do [[ -f $f ]] && printf '%s\0' "$f"; done |
  xargs -0 -r grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' |
  sed -E 's|^([^:]+):([0-9]+):[^"]*"([^"]+)".*|\1\t\2\t\3|' >"$tmp/includes" || true


status=0
awk -F'\t' -v mode="$mode" -v root="$root" '
  function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
  # a/b/../c -> a/c, ./a -> a
  function norm(p,    n, parts, out, k, i) {
    n = split(p, parts, "/"); k = 0
    for (i = 1; i <= n; i++) {
      if (parts[i] == "" || parts[i] == ".") continue
      if (parts[i] == "..") { if (k > 0) k--; else return ""; continue }
      out[++k] = parts[i]
    }
    p = ""
    for (i = 1; i <= k; i++) p = p (i > 1 ? "/" : "") out[i]
    return p
  }
  function dirname(p) { return (p ~ /\//) ? substr(p, 1, match(p, /\/[^\/]*$/) - 1) : "" }
  function folder_of(p,    best, f) {
    best = ""
    for (f in rows)
      if (index(p, f "/") == 1 && length(f) > length(best)) best = f
    return best
  }
  # prints the folder of the file an include names, or "?" (unresolved), "*" (ambiguous)
  function resolve(file, inc,    c, n, hit, f) {
    c = norm(dirname(file) "/" inc); if (c in files) return folder_of(c)
    c = norm(inc); if (c in files) return folder_of(c)
    n = 0
    for (f in files)
      if (length(f) > length(inc) && substr(f, length(f) - length(inc)) == "/" inc) { n++; hit = f }
    if (n == 1) return folder_of(hit)
    if (n > 1) return "*"
    c = folder_of(norm(inc))
    return c == "" ? "?" : c
  }
  function cyclic(u,    v) {
    state[u] = 1
    for (v in rows)
      if ((u SUBSEP v) in allow) {
        if (state[v] == 1) { cycle = u " -> " v; return 1 }
        if (state[v] == 0 && cyclic(v)) return 1
      }
    state[u] = 2
    return 0
  }
  function complain(msg) { if (mode == "check") print msg; bad = 1 }
  FILENAME == ARGV[1] {                       # docs/architecture.md
    if ($0 ~ /^## /) { intable = ($0 ~ /^## Allowed dependencies/); next }
    if (!intable || $0 !~ /^\| *`/) next
    n = split($0, cell, "|")
    f = trim(cell[2]); gsub(/`/, "", f)
    rows[f] = 1; order[++nrows] = f
    m = split(cell[3], dep, ",")
    for (i = 1; i <= m; i++) {
      d = trim(dep[i]); if (d !~ /^`[^`]+`$/) continue
      gsub(/`/, "", d); allow[f, d] = 1; named[d] = 1
    }
    next
  }
  FILENAME == ARGV[2] {                        # every file of the tree
    if (FNR == 1) {                            # the table is read: check it before the tree
      if (nrows == 0) { print "check-includes: no table under \"## Allowed dependencies\" in docs/architecture.md"; bad = 1; exit }
      for (d in named) if (!(d in rows)) complain("check-includes: the table names `" d "`, which has no row of its own")
      for (i = 1; i <= nrows; i++)
        if (system("test -d \"" root "/" order[i] "\"") != 0) complain("check-includes: table row `" order[i] "` is not a folder of the tree")
      for (i = 1; i <= nrows; i++)
        if (state[order[i]] == 0 && cyclic(order[i])) { complain("check-includes: the table has a cycle through " cycle); break }
    }
    files[$0] = 1
    if ($0 ~ /\.(h|hpp|c|cc|cpp)$/ && folder_of($0) == "") complain("check-includes: " $0 " lies in no folder of the table")
    next
  }
  FILENAME == ARGV[3] {                        # file, line, include
    from = folder_of($1)
    if (from == "") next
    to = resolve($1, $3)
    if (to == "?") { complain($1 ":" $2 ": cannot find \"" $3 "\""); next }
    if (to == "*") { complain($1 ":" $2 ": \"" $3 "\" names more than one file of the tree"); next }
    if (to == from) next
    edges[from " -> " to]++
    if (!((from, to) in allow)) {
      complain($1 ":" $2 ": includes \"" $3 "\" of " to "/, which " from "/ may not include")
    }
  }
  END {
    if (mode == "graph") { for (e in edges) print e "  (" edges[e] ")" | "sort"; close("sort"); exit 0 }
    if (bad) { print "check-includes: failed (the allowed dependencies are in docs/architecture.md)"; exit 1 }
    print "check-includes: every include follows docs/architecture.md"
  }
' "$doc" "$tmp/files" "$tmp/includes" || status=$?

if [[ $mode == check ]]; then
  "$root/scripts/check-os-names.sh" || status=1
fi
exit $status
