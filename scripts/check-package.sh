#!/usr/bin/env bash
# Checks a built Debian package the way a person installing it would meet it: lintian
# reports no errors, every file sits where the desktop looks for it, and the program
# unpacked from it answers --version and has its sounds and font beside it.
# usage: scripts/check-package.sh build/package/quivvel_VERSION_ARCH.deb
set -euo pipefail
deb=${1:?usage: $0 PACKAGE.deb}
version=$(sed -n 's/^project(Quivvel VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../CMakeLists.txt")
failed=0
fail() { echo "check-package: $*" >&2; failed=1; }

# Errors fail the check; warnings and notes are shown for people to read.
lintian_out=$(lintian --fail-on error --display-info "$deb" 2>&1) || fail "lintian reports errors"
[ -z "$lintian_out" ] || echo "$lintian_out"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
expected=(
  ./usr/bin/quivvel
  ./usr/share/quivvel/sounds/mixkit-critical-alarm-1004.wav
  ./usr/share/quivvel/sounds/mixkit-digital-clock-digital-alarm-buzzer-992.wav
  ./usr/share/quivvel/sounds/mixkit-sound-alert-in-hall-1006.wav
  ./usr/share/applications/app.quivvel.guard.desktop
  ./usr/share/metainfo/app.quivvel.guard.metainfo.xml
  ./etc/xdg/autostart/app.quivvel.guard.desktop
  ./usr/share/doc/quivvel/copyright
  ./usr/share/doc/quivvel/changelog.Debian.gz
  ./usr/share/man/man1/quivvel.1.gz
)
for size in 16 22 24 32 48 64 128 256 512; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/app.quivvel.guard.png")
done
for file in "${expected[@]}"; do
  grep -qxF "$file" <<<"$contents" || fail "missing from the package: $file"
done

# The desktop and autostart entries and the metainfo as installed.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/app.quivvel.guard.desktop" \
  "$root/etc/xdg/autostart/app.quivvel.guard.desktop" || fail "desktop entries do not validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/app.quivvel.guard.metainfo.xml" >/dev/null ||
  fail "metainfo does not validate"
for size in 16 48 512; do
  got=$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/${size}x${size}/apps/app.quivvel.guard.png")
  [ "$got" = "${size}x${size}" ] || fail "the ${size} px icon is $got"
done

# The program from the package, run from where it was unpacked.
answer=$("$root/usr/bin/quivvel" --version) || fail "--version failed"
[ "$answer" = "Quivvel $version" ] || fail "--version said '$answer'"
# Its sounds are looked for in ../share/quivvel/sounds beside its bin folder.
for wav in "$root"/usr/share/quivvel/sounds/*.wav; do
  [ "$(file -b --mime-type "$wav")" = "audio/x-wav" ] || fail "not a sound: $wav"
done
# The panel's font comes from the package's dependency.
deps=$(dpkg-deb -f "$deb" Depends)
grep -q 'fonts-inter' <<<"$deps" || fail "the panel's font is not a dependency: $deps"
fc-match -f '%{family}\n' Inter | grep -q '^Inter' || fail "the Inter font is not installed"
for dep in systemd xdg-utils gstreamer1.0-plugins-base gstreamer1.0-plugins-good sound-theme-freedesktop libqt6widgets6; do
  grep -q "$dep" <<<"$deps" || fail "missing dependency: $dep"
done

[ "$failed" -eq 0 ] && echo "check-package: $deb is fine"
exit "$failed"
