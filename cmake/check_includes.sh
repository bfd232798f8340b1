#!/usr/bin/env bash
# The include check run by ctest: fails when a source file includes a
# project header across a forbidden line. docs/architecture.md draws the
# layers these rules keep.
#
#   cmake/check_includes.sh SOURCE_DIR
#
# A rule reads: FOLDER SCOPE ALLOWED...: a file under FOLDER that includes a
# header under SCOPE (a project folder such as `host`, or a library's
# header or folder such as `sqlite3.h` or `boost/asio`) must find it in its
# own folder or under one of the ALLOWED folders (or be an ALLOWED header).
# Includes outside every SCOPE (the standard library, and folders no rule
# speaks of) are not checked. For each scope, a file answers to the rule of
# the deepest folder that has one for that scope. Quoted and angled
# includes are both read.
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
# the declaration of the message file). The module sees nothing of host/.
rules+=("host module module/host")
rules+=("tools module module/host module/layouts module/messages")
rules+=("module host")

# The host's folders and the host folders each may include (see
# docs/architecture.md for the picture and the reasons).
host_layers=(
  "records"
  "catalogue"
  "core      records catalogue"
  "editor    core"
  "accounts  core records"
  "charset"
  "fronts    charset"
  "net       fronts"
  "install   core records catalogue"
  "ssh       fronts install"
  "web       fronts charset"
  "control   core records accounts"
  "server    core records catalogue editor accounts fronts net ssh web install control"
)
for entry in "${host_layers[@]}"; do
  read -ra words <<<"$entry"
  seen=()
  for folder in "${words[@]:1}"; do seen+=("host/$folder"); done
  rules+=("host/${words[0]} host ${seen[*]}")
done
# The sysop's tool works on installations below the server.
rules+=("tools host host/core host/records host/catalogue host/accounts host/install host/control host/charset")

# Outside libraries behind one folder each: the SQLite C API in
# host/records; no Asio in the core or below it.
rules+=("host sqlite3.h" "tools sqlite3.h" "host/records sqlite3.h sqlite3.h")
for folder in core records catalogue editor install control; do
  rules+=("host/$folder boost/asio")
done
# libssh behind the SSH front and the installation's keys.
rules+=("host libssh" "tools libssh" "host/ssh libssh libssh" "host/install libssh libssh")

# The benchmarks: each program's folder sees the shared support; the SSH
# burst drives the load generator's engine (bench/load); the support sees
# no program. Of the project they measure, they may include any part.
rules+=("bench bench bench/support")
rules+=("bench/support bench")
rules+=("bench/ssh bench bench/support bench/load")
rules+=("host bench" "module bench" "tools bench")

# Whether `path` is `prefix` itself or lies under it.
under() { [[ $1 == "$2" || $1 == "$2"/* ]]; }

# The rule of the deepest ruled folder holding `file` whose scope holds
# `included`; empty when none does.
rule_for() {
  local file=$1 included=$2 best="" best_length=0 rule folder scope
  for rule in "${rules[@]}"; do
    read -r folder scope _ <<<"$rule"
    if [[ $file == "$folder"/* ]] && under "$included" "$scope" &&
      ((${#folder} > best_length)); then
      best=$rule
      best_length=${#folder}
    fi
  done
  printf '%s' "$best"
}

failures=0
while IFS= read -r file; do
  while IFS= read -r included; do
    rule=$(rule_for "$file" "$included")
    [[ -n $rule ]] || continue
    read -ra words <<<"$rule"
    folder=${words[0]}
    allowed=("${words[@]:2}")
    [[ $included == "$folder"/* ]] && continue
    ok=0
    for permitted in "${allowed[@]}"; do
      under "$included" "$permitted" && ok=1
    done
    if [[ $ok == 0 ]]; then
      echo "$file: includes $included, which $folder/ may not see"
      failures=$((failures + 1))
    fi
  done < <(sed -n 's/^#include [<"]\([^>"]*\)[>"].*/\1/p' "$file")
done < <(find module host tools bench -name '*.h' -o -name '*.cc' | sort)

if ((failures > 0)); then
  echo "$failures include(s) cross a layer line"
  exit 1
fi
echo "every include keeps to its layer"
