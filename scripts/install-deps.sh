#!/usr/bin/env bash
# Installs every Debian package Quivvel needs to build, run and test.
# Idempotent: skips apt entirely when everything is already present.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config git clang-format
  # the shell scripts' check (format-check)
  shellcheck
  # the thread-safety analysis build (clang preset)
  clang
  # libFuzzer's runtime for the fuzz preset
  libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # core libraries
  libcurl4-openssl-dev libcpp-httplib-dev nlohmann-json3-dev libssl-dev libspng-dev libexpat1-dev
  # front end
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # the panel's font: Inter, a look-alike of the system font its fixed layout was drawn for
  fonts-inter
  # secret store
  libsecret-1-dev libsecret-tools gnome-keyring dbus dbus-x11
  # the tests' stand-in browser follows the sign-in redirect with curl; the run script
  # checks for a running local backend with it
  curl
  # sound
  libgstreamer1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-tools
  sound-theme-freedesktop sox pulseaudio pulseaudio-utils
  # keep-awake, lock state (GDBus; a fake logind for tests)
  systemd libglib2.0-dev dbus-daemon python3-dbusmock
  # headless desktop for the front end and screenshots
  xvfb xauth trayer xdotool imagemagick x11-utils
  # local backend; openssl makes the certificate of the tests' push service
  nodejs openssl
  # the companion page's real-browser test
  chromium
  # the battery benchmark's --profile
  linux-perf
  # the Debian package and its checks
  dpkg-dev file lintian desktop-file-utils appstream
)

# npm installs the local backend's packages from its lockfile. NodeSource's nodejs
# carries its own npm; with Debian's nodejs it is the package npm.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
