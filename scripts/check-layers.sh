#!/usr/bin/env bash
# Fails, naming file and line, when a source under src/ or tests/ includes a header from
# a folder its own folder may not use: the folders and what each uses are listed once,
# in src/layers.txt. Includes from outside those folders (system, support/, generated)
# are not checked.
# usage: scripts/check-layers.sh
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A uses
while IFS= read -r line; do
  line=${line%%#*}
  [[ $line == *:* ]] || continue
  uses[${line%%:*}]=${line#*:}
done <src/layers.txt

# The folders a folder reaches, itself included, through what it uses.
declare -A reach
reachable() {
  local folder=$1 pending=("$1") seen=" " next dep
  while ((${#pending[@]})); do
    next=${pending[0]}
    pending=("${pending[@]:1}")
    [[ $seen == *" $next "* ]] && continue
    seen+="$next "
    for dep in ${uses[$next]}; do pending+=("$dep"); done
  done
  reach[$folder]=$seen
}
for folder in "${!uses[@]}"; do reachable "$folder"; done

# The listed folder a path lies in (the longest that matches), or nothing.
folder_of() {
  local path=$1 best="" folder
  for folder in "${!uses[@]}"; do
    if [[ $path == "$folder"/* && ${#folder} -gt ${#best} ]]; then best=$folder; fi
  done
  printf '%s' "$best"
}

status=0
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  lineno=${rest%%:*}
  included=${rest#*\"}
  included=${included%\"}
  own=$(folder_of "${file#*/}")
  target=$(folder_of "$included")
  [[ -n $own && -n $target ]] || continue
  if [[ ${reach[$own]} != *" $target "* ]]; then
    echo "$file:$lineno: $own may not include $included ($target is not below it)" >&2
    status=1
  fi
done < <(grep -rHnoE '^#include "[^"]+"' src tests --include='*.cpp' --include='*.h' --include='*.in')
exit $status
