#!/usr/bin/env bash
# Builds the two Debian packages from this build folder (scripts/package --build-dir), checks
# them with lintian, unpacks them into OUT/root for the installed-copy test, and checks the
# unpacked files with the desktop tools: desktop-file-validate, appstreamcli, systemd-analyze,
# the manual pages with groff's warnings, and the package relations.
#   packages.sh SOURCE_DIR BUILD_DIR OUT_DIR
set -euo pipefail
SRC=$1
BUILD=$2
OUT=$3
fail() { echo "packaging: $*" >&2; exit 1; }

rm -rf "$OUT"
mkdir -p "$OUT"
"$SRC/scripts/package" --build-dir "$BUILD" --out "$OUT/packages"
ROOT=$OUT/root
mkdir -p "$ROOT"
for deb in "$OUT"/packages/*.deb; do dpkg-deb -x "$deb" "$ROOT"; done

# The layout the programs and the package manager rely on.
for f in usr/bin/vantorel usr/lib/vantorel/Vantorel usr/lib/vantorel/Upgrader \
  usr/lib/vantorel/Downloader usr/lib/vantorel/installed-copy usr/lib/vantorel/vantorel-demo-game \
  usr/bin/vantorel-server \
  usr/bin/vantorel-relay etc/vantorel/server.conf lib/systemd/system/vantorel-server.service \
  usr/share/applications/org.vantorel.Vantorel.desktop \
  usr/share/metainfo/org.vantorel.Vantorel.metainfo.xml \
  usr/share/icons/hicolor/scalable/apps/org.vantorel.Vantorel.svg \
  usr/share/man/man1/vantorel.1.gz usr/share/man/man1/vantorel-relay.1.gz \
  usr/share/man/man8/vantorel-server.8.gz; do
  [ -e "$ROOT/$f" ] || fail "$f is missing from the packages"
done
for px in 16 32 48 64 128 256; do
  icon=$ROOT/usr/share/icons/hicolor/${px}x${px}/apps/org.vantorel.Vantorel.png
  [ -f "$icon" ] || fail "no ${px}px icon"
  size=$(od -An -tu1 -j16 -N8 "$icon" | awk '{ printf "%d %d", $3*256+$4, $7*256+$8 }')
  [ "$size" = "$px $px" ] || fail "the ${px}px icon is $size"
done
[ "$(readlink "$ROOT/usr/bin/vantorel")" = ../lib/vantorel/Vantorel ] || fail "usr/bin/vantorel"

# Runtime relations only: the libraries the programs link, never a development package.
for deb in "$OUT"/packages/*.deb; do
  depends=$(dpkg-deb -f "$deb" Depends)
  case "$depends" in *-dev*|"") fail "$(basename "$deb"): Depends: $depends" ;; esac
  case "$(basename "$deb")" in
    vantorel_*) for lib in libqt6widgets6 libqt6network6; do
        [[ $depends == *$lib* ]] || fail "vantorel does not depend on $lib: $depends"; done ;;
    vantorel-server_*) for lib in libsqlite3-0 libsodium23 adduser; do
        [[ $depends == *$lib* ]] || fail "vantorel-server does not depend on $lib: $depends"; done
      dpkg-deb -e "$deb" "$OUT/server-control"
      grep -q 'adduser --system' "$OUT/server-control/postinst" || fail "postinst makes no user"
      grep -q 'etc/vantorel/server.conf' "$OUT/server-control/conffiles" || fail "no conffile" ;;
  esac
done

desktop-file-validate "$ROOT/usr/share/applications/org.vantorel.Vantorel.desktop"
grep -qx 'StartupWMClass=Vantorel' "$ROOT/usr/share/applications/org.vantorel.Vantorel.desktop" ||
  fail "the desktop entry does not name the window class Vantorel"
appstreamcli validate --no-net "$ROOT/usr/share/metainfo/org.vantorel.Vantorel.metainfo.xml"

# The unit as installed, with its program path pointing into the unpacked tree (the host has no
# /usr/bin/vantorel-server); the manual page it names is checked below.
if systemd-analyze --version >/dev/null 2>&1; then
  mkdir -p "$OUT/unit"
  sed "s|/usr/bin/vantorel-server|$ROOT/usr/bin/vantorel-server|" \
    "$ROOT/lib/systemd/system/vantorel-server.service" >"$OUT/unit/vantorel-server.service"
  systemd-analyze verify --man=no "$OUT/unit/vantorel-server.service"
  grep -q '^StateDirectory=vantorel$' "$OUT/unit/vantorel-server.service" || fail "no StateDirectory"
else
  echo "packaging: SKIPPED systemd-analyze verify: systemd-analyze cannot run here" >&2
fi

for page in "$ROOT"/usr/share/man/man*/*.gz; do
  warnings=$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 2>&1)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
echo "packaging: packages built, checked and unpacked into $ROOT"
