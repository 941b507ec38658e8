#!/usr/bin/env bash
# Builds the Debian packages with `make package`, installs the build into a scratch root and checks
# what a system gets: files, desktop entries, metainfo, man pages, binaries, and the two .deb files,
# velkcontrol (the panel) and velkcontrol-tango (the Tango device server), which lintian checks
# too. Then installs both with apt-get, starts the installed server and removes both again.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build}
APP_ID=io.github.velkcontrol.VelkControl
SUDO=$([ "$(id -u)" = 0 ] || echo sudo)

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
# The programs run here load the project's stand-in GPIB library, with no board, whatever the
# machine has installed.
dirStandIn=$(sed -n 's/^VELK_STANDIN_DIR:INTERNAL=//p' "$BUILD/CMakeCache.txt")
[ -f "$dirStandIn/libgpib.so.0" ] || { echo "FAIL: no stand-in GPIB library in '$dirStandIn'" >&2; exit 1; }
aStandIn=(env "LD_LIBRARY_PATH=$dirStandIn" VELK_STANDIN_SETUP=no-board)

dirRoot=$(mktemp -d)
dirWork=$(mktemp -d)
# The packages this check installed and the server it started go however the check ends.
aInstalled=()
iServerPid=0
CleanUp() {
    [ "$iServerPid" -eq 0 ] || kill -KILL "$iServerPid" 2>/dev/null || true
    if [ "${#aInstalled[@]}" -ne 0 ]; then
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y "${aInstalled[@]}" >/dev/null 2>&1 || true
    fi
    rm -rf "$dirRoot" "$dirWork"
}
trap CleanUp EXIT
DESTDIR="$dirRoot" cmake --install "$BUILD" --prefix /usr >/dev/null

aPanelFiles=(
    usr/bin/velkcontrol
    usr/bin/velkcontrol-sim
    usr/bin/velkctl
    usr/share/applications/$APP_ID.desktop
    usr/share/applications/${APP_ID}Sim.desktop
    usr/share/doc/velkcontrol/changelog.gz
    usr/share/doc/velkcontrol/copyright
    usr/share/icons/hicolor/scalable/apps/$APP_ID.svg
    usr/share/lintian/overrides/velkcontrol
    usr/share/metainfo/$APP_ID.metainfo.xml
    usr/share/man/man1/velkcontrol.1.gz
    usr/share/man/man1/velkcontrol-sim.1.gz
    usr/share/man/man1/velkctl.1.gz
)
aTangoFiles=(
    usr/bin/velkcontrol-tango
    usr/share/doc/velkcontrol-tango/changelog.gz
    usr/share/doc/velkcontrol-tango/copyright
    usr/share/lintian/overrides/velkcontrol-tango
    usr/share/man/man1/velkcontrol-tango.1.gz
    usr/share/velkcontrol-tango/sardana/VelkAxisMotorController.py
)

Sorted() {
    printf '%s\n' "$@" | sort
}

# Names each file of the sorted list $3 that the sorted list $2 lacks and each file in $2 that $3
# does not name.
CompareFiles() {
    local strWhere=$1 strFound=$2 strExpected=$3 strPath bSame=1
    while IFS= read -r strPath; do
        [ -n "$strPath" ] || continue
        Fail "$strWhere lacks $strPath"
        bSame=0
    done < <(comm -23 <(echo "$strExpected") <(echo "$strFound"))
    while IFS= read -r strPath; do
        [ -n "$strPath" ] || continue
        Fail "$strWhere has $strPath, which is not expected"
        bSame=0
    done < <(comm -13 <(echo "$strExpected") <(echo "$strFound"))
    [ "$bSame" -eq 0 ] || Pass "$strWhere holds exactly the expected files"
}

# -- The installed tree ----------------------------------------------------------------------
CompareFiles "the installed tree" "$(cd "$dirRoot" && find . -type f -o -type l | sed 's|^\./||' | sort)" \
    "$(Sorted "${aPanelFiles[@]}" "${aTangoFiles[@]}")"

for strBinary in velkcontrol velkcontrol-sim velkctl velkcontrol-tango; do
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
    # The server runs from its installed package, below.
    [ "$strBinary" != velkcontrol-tango ] || continue
    # velkctl answers and ends: the simulated controller stands at 0.
    if [ "$strBinary" = velkctl ]; then
        strRead=$("$strPath" --sim position 2>&1) || strRead="exit status $?: $strRead"
        if [ "$strRead" = 0 ]; then
            Pass "velkctl --sim position answers 0"
        else
            Fail "velkctl --sim position answered '$strRead', not 0"
        fi
        continue
    fi
    # Both must come up without hardware: velkcontrol reports the missing board in its window.
    iStatus=0
    "${aStandIn[@]}" QT_QPA_PLATFORM=offscreen timeout 3 "$strPath" >/dev/null 2>&1 || iStatus=$?
    if [ "$iStatus" -eq 124 ]; then
        Pass "$strBinary starts and keeps running"
    else
        Fail "$strBinary ended with status $iStatus within 3 s"
    fi
done

# The Sardana controller is Python that a Pool loads from its PoolPath: it must at least parse.
strController=$dirRoot/usr/share/velkcontrol-tango/sardana/VelkAxisMotorController.py
if /usr/bin/python3 -c 'import ast, sys; ast.parse(open(sys.argv[1]).read(), sys.argv[1])' "$strController"; then
    Pass "the Sardana controller in the server's package parses"
else
    Fail "the Sardana controller in the server's package does not parse"
fi

# -- How the programs were compiled -----------------------------------------------------------
# Beyond Debian's flags, which lintian checks: -fstack-clash-protection, which leaves no mark in a
# program whose stack frames are all small, so the compile commands tell; and on x86
# -fcf-protection, whose IBT and SHSTK marking each object file carries. The programs themselves
# cannot carry that marking on Debian 12, whose C library start files lack it.
strMachine=$(uname -m)
strUnhardened=$(/usr/bin/python3 - "$BUILD" "$strMachine" <<'EOF'
import json
import os
import re
import sys

build, machine = os.path.realpath(sys.argv[1]), sys.argv[2]
flags = ["-fstack-clash-protection"] + (["-fcf-protection"] if re.fullmatch(r"x86_64|i[3-6]86", machine) else [])
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    part = os.path.relpath(entry["directory"], build).split(os.sep)[0]
    if part not in ("tests", "bench"):
        missing = [flag for flag in flags if flag not in entry["command"].split()]
        if missing:
            print(entry["file"], "without", " ".join(missing))
EOF
)
if [ -n "$strUnhardened" ]; then
    Fail "sources of the programs compiled without hardening flags:"
    echo "$strUnhardened" >&2
else
    Pass "every source of the programs is compiled with -fstack-clash-protection (and -fcf-protection on x86)"
fi
if [[ "$strMachine" =~ ^(x86_64|i[3-6]86)$ ]]; then
    strUnmarked=""
    iObjects=0
    while IFS= read -r -d '' strObject; do
        iObjects=$((iObjects + 1))
        readelf -n "$strObject" | grep 'x86 feature: IBT, SHSTK' >/dev/null || strUnmarked="$strUnmarked $strObject"
    done < <(find "$BUILD"/{link,protocol,stage,sim,simview,ui,tango} -name '*.o' -print0)
    if [ "$iObjects" -eq 0 ] || [ -n "$strUnmarked" ]; then
        Fail "object files of the programs without the IBT and SHSTK marking ($iObjects found):$strUnmarked"
    else
        Pass "all $iObjects object files of the programs carry the IBT and SHSTK marking"
    fi
fi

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

for strPackage in velkcontrol velkcontrol-tango; do
    strChangelog="$dirRoot/usr/share/doc/$strPackage/changelog.gz"
    [ -f "$strChangelog" ] || continue
    strEntry=$(zcat "$strChangelog" | dpkg-parsechangelog -l - -S Version) || strEntry=""
    if [ "$strEntry" = "$strVersion" ]; then
        Pass "$strPackage's changelog's newest entry is $strVersion"
    else
        Fail "$strPackage's changelog's newest entry is '$strEntry', the project is $strVersion: add an entry"
    fi
done

for strPage in velkcontrol velkcontrol-sim velkctl velkcontrol-tango; do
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

# -- The packages ----------------------------------------------------------------------------
# CheckPackage NAME LIBRARY FORBIDDEN EXPECTED: the fields of package NAME, a Depends that names
# LIBRARY and matches nothing of FORBIDDEN (an extended regular expression), lintian, and its
# files against the sorted list EXPECTED.
aDebs=()
CheckPackage() {
    local strPackage=$1 strLibrary=$2 strForbidden=$3 strExpected=$4
    local aFound strDeb strDepends strLintian strUnwanted iLintian=0
    aFound=("$BUILD/${strPackage}_${strVersion}"_*.deb)
    strDeb=${aFound[0]}
    if [ ! -f "$strDeb" ]; then
        Fail "no package $BUILD/${strPackage}_${strVersion}_*.deb"
        return
    fi
    aDebs+=("$strDeb")
    dpkg-deb -I "$strDeb" >/dev/null || Fail "dpkg-deb -I cannot read $strDeb"
    [ "$(dpkg-deb -f "$strDeb" Package)" = "$strPackage" ] || Fail "package name is not $strPackage"
    [ "$(dpkg-deb -f "$strDeb" Source)" = velkcontrol ] || Fail "$strPackage's source is not velkcontrol"
    [ "$(dpkg-deb -f "$strDeb" Version)" = "$strVersion" ] || Fail "$strPackage's version is not $strVersion"
    [ "$(dpkg-deb -f "$strDeb" Section)" = science ] || Fail "$strPackage's section is not science"
    [ -n "$(dpkg-deb -f "$strDeb" Maintainer)" ] || Fail "$strPackage has no maintainer"
    strDepends=$(dpkg-deb -f "$strDeb" Depends)
    if [ -z "$strDepends" ]; then
        Fail "$strPackage has no Depends"
    elif grep -Eqi "$strForbidden" <<<"$strDepends"; then
        Fail "$strPackage depends on a library it must not need ($strForbidden): $strDepends"
    elif ! grep -q "$strLibrary" <<<"$strDepends"; then
        Fail "$strPackage's Depends lacks $strLibrary: $strDepends"
    else
        Pass "$strPackage Depends: $strDepends"
    fi
    # Errors and warnings fail, and so do the hardening tags and the unneeded sections that lintian
    # ranks below them and an override left without its tag.
    strLintian=$(lintian --display-info --fail-on error,warning "$strDeb" 2>&1) || iLintian=$?
    strUnwanted=$(grep -E "^.: $strPackage: (hardening-|unused-override|binary-has-unneeded-section)" \
        <<<"$strLintian" || true)
    if [ "$iLintian" -ne 0 ] || [ -n "$strUnwanted" ]; then
        Fail "lintian on $strPackage (status $iLintian):"
        echo "$strLintian" >&2
    else
        Pass "lintian reports no error, warning, hardening or unused override on $strPackage"
    fi
    # The compilers' version strings have no place in a package (lintian's binary-has-unneeded-section).
    local dirContents strBinary
    dirContents=$(mktemp -d -p "$dirWork")
    dpkg-deb -x "$strDeb" "$dirContents"
    for strBinary in "$dirContents"/usr/bin/*; do
        if readelf -S --wide "$strBinary" | grep -F ' .comment ' >/dev/null; then
            Fail "$strPackage's $(basename "$strBinary") carries a .comment section"
        else
            Pass "$strPackage's $(basename "$strBinary") carries no .comment section"
        fi
    done
    CompareFiles "package $strPackage" \
        "$(dpkg-deb -c "$strDeb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort)" "$strExpected"
}

# The panel's package keeps to what the window links, the server's to Tango; neither needs GPIB.
CheckPackage velkcontrol libqt6widgets6 'gpib|tango|omniorb' "$(Sorted "${aPanelFiles[@]}")"
CheckPackage velkcontrol-tango libtango 'gpib|qt6' "$(Sorted "${aTangoFiles[@]}")"

# -- Both installed with apt-get, the installed server run, both removed ----------------------
for strPackage in velkcontrol velkcontrol-tango; do
    # This check would replace the machine's own and then remove it.
    if dpkg-query -W -f='${db:Status-Status}' "$strPackage" 2>/dev/null | grep -x installed >/dev/null; then
        Fail "$strPackage is installed on this machine already: remove it before this check"
    fi
done
if [ "$iFailures" -eq 0 ]; then
    aInstalled=(velkcontrol velkcontrol-tango)
    if DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y "$(realpath "${aDebs[0]}")" \
        "$(realpath "${aDebs[1]}")" >"$dirWork/apt.log" 2>&1; then
        Pass "apt-get installs both packages"
    else
        Fail "apt-get cannot install both packages:"
        cat "$dirWork/apt.log" >&2
    fi

    # On a free loopback port, with a file database: a simulated axis, which stands at 0, and a
    # real one, which finds no board on the stand-in library. No Tango database is asked.
    export TANGO_HOST=127.0.0.1:1
    iPort=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    printf '%s\n' 'velkcontrol-tango/check/DEVICE/VelkAxis: "check/velk/1", "check/velk/2"' \
        'check/velk/1->Simulated: true' >"$dirWork/devices.db"
    "${aStandIn[@]}" /usr/bin/velkcontrol-tango check -file="$dirWork/devices.db" \
        -ORBendPoint "giop:tcp:127.0.0.1:$iPort" >"$dirWork/server.out" 2>&1 &
    iServerPid=$!
    for _ in $(seq 100); do
        ! grep 'Ready to accept request' "$dirWork/server.out" >/dev/null || break
        sleep 0.1
    done
    strClient='
import sys
import tango

name = "tango://127.0.0.1:" + sys.argv[1] + "/check/velk/{}#dbase=no"
simulated, real = tango.DeviceProxy(name.format(1)), tango.DeviceProxy(name.format(2))
simulated.set_source(tango.DevSource.DEV)
real.ping()
print(simulated.Position, simulated.state(), real.state())
'
    strRead=$(/usr/bin/python3 -c "$strClient" "$iPort" 2>"$dirWork/client.err") || true
    if [ "$strRead" = "0.0 ON FAULT" ]; then
        Pass "the installed velkcontrol-tango answers: Position and State of a simulated axis, FAULT without a board"
    else
        Fail "a client of the installed velkcontrol-tango read '$strRead', not '0.0 ON FAULT':"
        cat "$dirWork/client.err" "$dirWork/server.out" >&2
    fi
    iStatus=0
    kill -TERM "$iServerPid" 2>/dev/null || true
    wait "$iServerPid" || iStatus=$?
    iServerPid=0
    if [ "$iStatus" -eq 0 ]; then
        Pass "the installed velkcontrol-tango ends with 0 on SIGTERM"
    else
        Fail "the installed velkcontrol-tango ended with $iStatus on SIGTERM"
    fi

    if DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y "${aInstalled[@]}" >"$dirWork/apt.log" 2>&1; then
        aInstalled=()
        strLeft=""
        for strPath in "${aPanelFiles[@]}" "${aTangoFiles[@]}"; do
            [ ! -e "/$strPath" ] || strLeft="$strLeft /$strPath"
        done
        if [ -n "$strLeft" ]; then
            Fail "removing both packages left$strLeft"
        else
            Pass "apt-get removes both packages and every file they installed"
        fi
    else
        Fail "apt-get cannot remove both packages:"
        cat "$dirWork/apt.log" >&2
    fi
fi

if [ "$iFailures" -ne 0 ]; then
    echo "$iFailures packaging check(s) failed" >&2
    exit 1
fi
echo "All packaging checks passed: ${aDebs[*]}"
