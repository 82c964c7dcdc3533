#!/usr/bin/env bash
# A build without a web file it embeds must stop with a message that says what
# to do, at configure time and in the generator.
#   missing_asset.sh CMAKE SOURCE_DIR ASSET_GEN
set -euo pipefail
cmake=$1 source=$2 asset_gen=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A copy of the source tree made of links, without node_modules (no "npm ci"),
# then also without one page of dist/.
mkdir "$work/src"
for entry in "$source"/* ; do
  case $(basename "$entry") in build*|node_modules) ;; *) ln -s "$entry" "$work/src/" ;; esac
done
configure() {
  rm -rf "$work/build"
  if "$cmake" -S "$work/src" -B "$work/build" -G Ninja >"$work/log" 2>&1; then
    fail "configure succeeded without $1"
  fi
  # CMake wraps its messages: read them as one line.
  local said
  said=$(tr -s '\n ' '  ' <"$work/log")
  [[ $said == *"Embedded asset "*"$1 is missing: run \"npm ci\""* ]] || fail "no message naming $1: $said"
}
configure peerjs.min.js
mkdir -p "$work/src/node_modules/peerjs/dist"
ln -s "$source/node_modules/peerjs/dist/peerjs.min.js" "$work/src/node_modules/peerjs/dist/"
rm "$work/src/dist"
mkdir "$work/src/dist"
for file in "$source"/dist/*; do [ "$(basename "$file")" = host.html ] || ln -s "$file" "$work/src/dist/"; done
configure host.html

# A file that goes missing after configuring stops the generator too.
if "$asset_gen" "$work/out.cpp" example.org "/host.html=$work/none.html" 2>"$work/log"; then
  fail "the generator accepted a missing file"
fi
grep -q "none.html is missing" "$work/log" || fail "generator message: $(cat "$work/log")"
[ ! -e "$work/out.cpp" ] || fail "the generator wrote a source"
echo "missing assets stop the build"
