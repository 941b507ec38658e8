#!/usr/bin/env bash
# Builds the Debian package with `make package`, installs the build into a scratch root and checks
# what a desktop system gets: files, desktop entries, metainfo, man pages, binaries, the .deb itself,
# which lintian checks too.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build}
APP_ID=io.github.velkcontrol.VelkControl

make package BUILD="$BUILD"

iFailures=0
Fail() {
    echo "FAIL: $*" >&2
    iFailures=$((iFailures + 1))
}
Pass() {
    echo "ok: $*"
}

strVersion=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
[ -n "$strVersion" ] || { echo "FAIL: no project version in $BUILD/CMakeCache.txt" >&2; exit 1; }

dirRoot=$(mktemp -d)
trap 'rm -rf "$dirRoot"' EXIT
DESTDIR="$dirRoot" cmake --install "$BUILD" --prefix /usr >/dev/null

aExpected=(
    usr/bin/velkcontrol
    usr/bin/velkcontrol-sim
    usr/share/applications/$APP_ID.desktop
    usr/share/applications/${APP_ID}Sim.desktop
    usr/share/doc/velkcontrol/changelog.gz
    usr/share/doc/velkcontrol/copyright
    usr/share/icons/hicolor/scalable/apps/$APP_ID.svg
    usr/share/lintian/overrides/velkcontrol
    usr/share/metainfo/$APP_ID.metainfo.xml
    usr/share/man/man1/velkcontrol.1.gz
    usr/share/man/man1/velkcontrol-sim.1.gz
)

# Names each expected file that $2 (a sorted list) lacks and each file in it that is not expected.
CompareFiles() {
    local strWhere=$1 strFound=$2 strPath bSame=1
    while IFS= read -r strPath; do
        [ -n "$strPath" ] || continue
        Fail "$strWhere lacks $strPath"
        bSame=0
    done < <(comm -23 <(printf '%s\n' "${aExpected[@]}" | sort) <(echo "$strFound"))
    while IFS= read -r strPath; do
        [ -n "$strPath" ] || continue
        Fail "$strWhere has $strPath, which is not expected"
        bSame=0
    done < <(comm -13 <(printf '%s\n' "${aExpected[@]}" | sort) <(echo "$strFound"))
    [ "$bSame" -eq 0 ] || Pass "$strWhere holds exactly the expected files"
}

# -- The installed tree ----------------------------------------------------------------------
CompareFiles "the installed tree" "$(cd "$dirRoot" && find . -type f -o -type l | sed 's|^\./||' | sort)"

for strBinary in velkcontrol velkcontrol-sim; do
    strPath="$dirRoot/usr/bin/$strBinary"
    [ -x "$strPath" ] || { Fail "$strBinary is not executable"; continue; }
    # grep reads its whole input in these pipes: an early exit would fail the producer under pipefail.
    if readelf -d "$strPath" | grep -E '\((RPATH|RUNPATH)\)' >/dev/null; then
        Fail "$strBinary carries an RPATH or RUNPATH"
    else
        Pass "$strBinary has no RPATH"
    fi
    if readelf -d "$strPath" | grep -i 'NEEDED' | grep -i gpib >/dev/null; then
        Fail "$strBinary links a GPIB library; it must open it at run time"
    else
        Pass "$strBinary does not link a GPIB library"
    fi
    # lintian has no tag for a missing stack protector.
    if nm -D "$strPath" | grep ' U __stack_chk_fail' >/dev/null; then
        Pass "$strBinary is built with the stack protector"
    else
        Fail "$strBinary is built without the stack protector"
    fi
    # Both must come up without hardware: velkcontrol reports the missing board in its window.
    iStatus=0
    QT_QPA_PLATFORM=offscreen timeout 3 "$strPath" >/dev/null 2>&1 || iStatus=$?
    if [ "$iStatus" -eq 124 ]; then
        Pass "$strBinary starts and keeps running"
    else
        Fail "$strBinary ended with status $iStatus within 3 s"
    fi
done

for strDesktop in "$APP_ID" "${APP_ID}Sim"; do
    strPath="$dirRoot/usr/share/applications/$strDesktop.desktop"
    [ -f "$strPath" ] || continue
    if desktop-file-validate "$strPath"; then
        Pass "$strDesktop.desktop validates"
    else
        Fail "$strDesktop.desktop does not validate"
    fi
    strExec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$strPath")
    [ -x "$dirRoot/usr/bin/$strExec" ] || Fail "$strDesktop.desktop runs '$strExec', which is not installed"
    strIcon=$(sed -n 's/^Icon=//p' "$strPath")
    [ -f "$dirRoot/usr/share/icons/hicolor/scalable/apps/$strIcon.svg" ] \
        || Fail "$strDesktop.desktop names icon '$strIcon', which is not installed"
    grep -Eq '^Categories=(.*;)?Science;' "$strPath" || Fail "$strDesktop.desktop lacks the Science category"
    grep -Eq '^Categories=(.*;)?Engineering;' "$strPath" || Fail "$strDesktop.desktop lacks the Engineering category"
done

strSvg="$dirRoot/usr/share/icons/hicolor/scalable/apps/$APP_ID.svg"
if [ -f "$strSvg" ] && [ "$(file -b --mime-type "$strSvg")" = image/svg+xml ]; then
    Pass "icon is an SVG image"
else
    Fail "icon is missing or not an SVG image"
fi

strMetainfo="$dirRoot/usr/share/metainfo/$APP_ID.metainfo.xml"
if [ -f "$strMetainfo" ]; then
    if appstreamcli validate --no-net "$strMetainfo"; then
        Pass "metainfo validates"
    else
        Fail "metainfo does not validate"
    fi
    for strLaunchable in $(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$strMetainfo"); do
        [ -f "$dirRoot/usr/share/applications/$strLaunchable" ] \
            || Fail "metainfo launches $strLaunchable, which is not installed"
    done
    strRelease=$(grep -m 1 -o '<release version="[^"]*"' "$strMetainfo" | cut -d'"' -f2)
    if [ "$strRelease" = "$strVersion" ]; then
        Pass "metainfo's newest release is $strVersion"
    else
        Fail "metainfo's newest release is '$strRelease', the project is $strVersion: add a <release>"
    fi
fi

strChangelog="$dirRoot/usr/share/doc/velkcontrol/changelog.gz"
if [ -f "$strChangelog" ]; then
    strEntry=$(zcat "$strChangelog" | dpkg-parsechangelog -l - -S Version) || strEntry=""
    if [ "$strEntry" = "$strVersion" ]; then
        Pass "changelog's newest entry is $strVersion"
    else
        Fail "changelog's newest entry is '$strEntry', the project is $strVersion: add an entry"
    fi
fi

for strPage in velkcontrol velkcontrol-sim; do
    strPath="$dirRoot/usr/share/man/man1/$strPage.1.gz"
    [ -f "$strPath" ] || continue
    strWarnings=$({ zcat "$strPath" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z; } 2>&1) \
        || strWarnings="groff failed. $strWarnings"
    if [ -n "$strWarnings" ]; then
        Fail "man page $strPage(1) renders with warnings:"
        echo "$strWarnings" >&2
    elif ! LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$strPath" 2>/dev/null | grep "$strPage" >/dev/null; then
        Fail "man -l does not render $strPage(1)"
    else
        Pass "man page $strPage(1) renders"
    fi
done

# -- The package -----------------------------------------------------------------------------
aDebs=("$BUILD"/velkcontrol_"$strVersion"_*.deb)
if [ ! -f "${aDebs[0]}" ]; then
    Fail "no package $BUILD/velkcontrol_${strVersion}_*.deb"
else
    strDeb=${aDebs[0]}
    dpkg-deb -I "$strDeb" >/dev/null || Fail "dpkg-deb -I cannot read $strDeb"
    [ "$(dpkg-deb -f "$strDeb" Package)" = velkcontrol ] || Fail "package name is not velkcontrol"
    [ "$(dpkg-deb -f "$strDeb" Version)" = "$strVersion" ] || Fail "package version is not $strVersion"
    [ "$(dpkg-deb -f "$strDeb" Section)" = science ] || Fail "package section is not science"
    [ -n "$(dpkg-deb -f "$strDeb" Maintainer)" ] || Fail "package has no maintainer"
    strDepends=$(dpkg-deb -f "$strDeb" Depends)
    if [ -z "$strDepends" ]; then
        Fail "package has no Depends"
    elif grep -qi gpib <<<"$strDepends"; then
        Fail "package depends on a GPIB library: $strDepends"
    elif ! grep -q libqt6widgets6 <<<"$strDepends"; then
        Fail "package Depends lacks the Qt Widgets library: $strDepends"
    else
        Pass "package Depends: $strDepends"
    fi
    # Errors and warnings fail, and so do the hardening tags that lintian ranks below them and an
    # override left without its tag.
    iLintian=0
    strLintian=$(lintian --display-info --fail-on error,warning "$strDeb" 2>&1) || iLintian=$?
    strUnwanted=$(grep -E '^.: velkcontrol: (hardening-|unused-override)' <<<"$strLintian" || true)
    if [ "$iLintian" -ne 0 ] || [ -n "$strUnwanted" ]; then
        Fail "lintian (status $iLintian):"
        echo "$strLintian" >&2
    else
        Pass "lintian reports no error, warning, hardening or unused override"
    fi
    CompareFiles "the package" "$(dpkg-deb -c "$strDeb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort)"
fi

if [ "$iFailures" -ne 0 ]; then
    echo "$iFailures packaging check(s) failed" >&2
    exit 1
fi
echo "All packaging checks passed: ${strDeb:-}"
