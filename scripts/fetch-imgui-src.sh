#!/usr/bin/env bash
# Fetches Debian's Dear ImGui source package (same version as the installed libimgui-dev) into
# BUILD_DIR/third_party/imgui for the Windows build. Uses apt's own client with a private sources
# file, lists and cache, so the machine's apt configuration and state stay untouched.
set -euo pipefail

if (($# != 1)); then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi

build=$(realpath -m "$1")
dest=$build/third_party/imgui
work=$build/third_party/imgui-apt

if [[ -f $dest/imgui.cpp && -f $dest/backends/imgui_impl_win32.cpp ]]; then
  exit 0
fi

# The source version has no binNMU suffix (+b1), the binary version may.
version=$(dpkg-query -W -f='${source:Version}' libimgui-dev 2>/dev/null || true)
if [[ -z $version ]]; then
  echo "fetch-imgui-src: libimgui-dev is not installed (run scripts/install-deps.sh)" >&2
  exit 1
fi

machine_sources=/etc/apt/sources.list.d/debian.sources
# URIs of the stanza that serves the plain "bookworm" suite.
uris=$(awk '
  BEGIN { RS = ""; FS = "\n" }
  {
    u = ""; s = 0
    for (i = 1; i <= NF; i++) {
      if ($i ~ /^URIs:/) u = $i
      if ($i ~ /^Suites:/ && $i ~ /[ \t]bookworm([ \t]|$)/) s = 1
    }
    if (s && u != "") { print u; exit }
  }' "$machine_sources")
if [[ -z $uris ]]; then
  echo "fetch-imgui-src: no bookworm URIs in $machine_sources" >&2
  exit 1
fi

rm -rf "$work"
mkdir -p "$work/parts" "$work/lists/partial" "$work/cache/archives/partial" "$work/download"
cat >"$work/parts/imgui-src.sources" <<SRC
Types: deb-src
$uris
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC

apt_opts=(
  -o Dir::Etc::SourceList=/dev/null
  -o "Dir::Etc::SourceParts=$work/parts"
  -o "Dir::State::Lists=$work/lists"
  -o "Dir::Cache=$work/cache"
)

# apt drops to _apt for downloads: let it write there.
if [[ $(id -u) == 0 ]] && id _apt >/dev/null 2>&1; then
  chown -R _apt "$work/lists" "$work/cache" "$work/download"
fi

echo "fetch-imgui-src: imgui $version"
apt-get -qq "${apt_opts[@]}" update
(cd "$work/download" && apt-get -qq "${apt_opts[@]}" source --download-only "imgui=$version")

shopt -s nullglob
tarballs=("$work"/download/imgui_*.orig.tar.xz)
if ((${#tarballs[@]} != 1)); then
  echo "fetch-imgui-src: expected one imgui_*.orig.tar.xz in $work/download" >&2
  exit 1
fi

# Unpack beside the target and move it in whole, so an interrupted run leaves no half tree.
rm -rf "$dest.tmp" "$dest"
mkdir -p "$dest.tmp"
tar -xJf "${tarballs[0]}" -C "$dest.tmp" --strip-components=1
for f in imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp \
  backends/imgui_impl_win32.cpp backends/imgui_impl_opengl3.cpp; do
  if [[ ! -f $dest.tmp/$f ]]; then
    echo "fetch-imgui-src: $f missing from ${tarballs[0]}" >&2
    exit 1
  fi
done
mv "$dest.tmp" "$dest"
rm -rf "$work"
