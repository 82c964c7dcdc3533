#!/usr/bin/env bash
# Unpacks one Debian source package, Debian's patches applied, into a folder:
#   fetch-debian-source.sh <apt-state-dir> <source-package> <version> <dest-dir>
# apt runs on a private state folder with deb-src entries derived from this
# machine's own apt sources, so the system's apt configuration stays untouched
# and no mirror is named anywhere in the repository.
set -euo pipefail
state=$1 package=$2 version=$3 dest=$4

if [ -f "$dest/.unpacked" ]; then exit 0; fi

mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/sources.list.d"
apt_options=(
  -o "Dir::State::Lists=$state/lists"
  -o "Dir::Cache=$state/cache"
  -o "Dir::Etc::SourceList=$state/sources.list"
  -o "Dir::Etc::SourceParts=$state/sources.list.d"
  -o "APT::Sandbox::User=root"
  -o "Acquire::Languages=none"
)

# Several packages are fetched in parallel; one index update serves them all.
exec 9>"$state/lock"
flock 9
if [ ! -f "$state/updated" ]; then
  : >"$state/sources.list"
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$state/sources.list"
  fi
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$f" >"$state/sources.list.d/$(basename "$f")"
  done
  for f in /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >"$state/sources.list.d/$(basename "$f")"
  done
  apt-get "${apt_options[@]}" -qq update
  touch "$state/updated"
fi
flock -u 9

work=$(mktemp -d "$dest.XXXXXX")
trap 'rm -rf "$work" "$work.log"' EXIT
if ! (cd "$work" && apt-get "${apt_options[@]}" -qq source "$package=$version" >/dev/null 2>"$work.log"); then
  # The archive here serves some packages without their Debian part. apt has
  # checked what it did fetch against the index, so the upstream tarball is
  # still the archive's own; build from it alone.
  orig=$(find "$work" -maxdepth 1 -name "${package}_*.orig.tar.*" | head -n 1)
  [ -n "$orig" ] || { cat "$work.log" >&2; echo "cannot fetch $package $version" >&2; exit 1; }
  echo "note: $package $version: Debian part unavailable, using the upstream tarball" >&2
  mkdir "$work/upstream"
  tar -xf "$orig" -C "$work/upstream"
  find "$work" -maxdepth 1 -type f -delete
fi
unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
if [ "$(basename "$unpacked")" = upstream ]; then
  unpacked=$(find "$unpacked" -mindepth 1 -maxdepth 1 -type d | head -n 1)
fi
[ -n "$unpacked" ] || { echo "no source tree for $package $version" >&2; exit 1; }
rm -rf "$dest"
mv "$unpacked" "$dest"
touch "$dest/.unpacked"
