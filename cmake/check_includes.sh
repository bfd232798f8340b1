#!/usr/bin/env bash
# The include check run by ctest: fails when a source file includes a
# project header across a forbidden line. docs/architecture.md draws the
# layers these rules keep.
#
#   cmake/check_includes.sh SOURCE_DIR
#
# A rule reads: FOLDER SCOPE ALLOWED...: a file under FOLDER that includes a
# header under SCOPE must find it in its own folder or under one of the
# ALLOWED folders. Includes outside SCOPE (system and library headers, and
# project folders the rule does not speak of) are not checked. A file
# answers to the rule of the deepest folder that has one.
set -euo pipefail
root=${1:?usage: check_includes.sh SOURCE_DIR}
cd "$root"

rules=()

# The module, lowest layer first: each folder may include the folders below
# it, never one above or beside it. Folders joined by '+' share a layer and
# do not include each other.
module_layers=(host layouts+messages frame store prompts reading writing
               admin dialogue entry)
below=()
for layer in "${module_layers[@]}"; do
  IFS=+ read -ra folders <<<"$layer"
  for folder in "${folders[@]}"; do
    rules+=("module/$folder module ${below[*]}")
  done
  for folder in "${folders[@]}"; do below+=("module/$folder"); done
done

# Outside the module: the host sees only the module's interface; the
# sysop's tool the interface and the module's leaf (the stored layouts and
# the declaration of the message file).
rules+=("host module module/host")
rules+=("tools module module/host module/layouts module/messages")

# The rule of the deepest ruled folder holding `file`.
rule_for() {
  local file=$1 best="" best_length=0 rule folder
  for rule in "${rules[@]}"; do
    folder=${rule%% *}
    if [[ $file == "$folder"/* && ${#folder} -gt $best_length ]]; then
      best=$rule
      best_length=${#folder}
    fi
  done
  printf '%s' "$best"
}

failures=0
while IFS= read -r file; do
  rule=$(rule_for "$file")
  [[ -n $rule ]] || continue
  read -ra words <<<"$rule"
  folder=${words[0]}
  scope=${words[1]}
  allowed=("${words[@]:2}")
  while IFS= read -r included; do
    [[ $included == "$scope"/* ]] || continue
    [[ $included == "$folder"/* ]] && continue
    ok=0
    for permitted in "${allowed[@]}"; do
      [[ $included == "$permitted"/* ]] && ok=1
    done
    if [[ $ok == 0 ]]; then
      echo "$file: includes $included, which $folder/ may not see"
      failures=$((failures + 1))
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find module host tools -name '*.h' -o -name '*.cc' | sort)

if ((failures > 0)); then
  echo "$failures include(s) cross a layer line"
  exit 1
fi
echo "every include keeps to its layer"
