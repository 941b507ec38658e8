#!/usr/bin/env bash
# Builds the Debian packages with `make package` and checks them: lintian at its pedantic level on
# the source package and on the .changes (velkcontrol, the panel, velkcontrol-tango, the Tango
# device server, and their -dbgsym packages), each package's fields and files, how its programs
# were compiled and linked, the desktop entries, metainfo and man pages. Then installs both with
# the README's install step, runs the autopkgtest (debian/tests) on the installed programs and
# removes both again with the README's removal.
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

# The project's version is the packages' and the newest changelog entry's.
strVersion=$(sed -n 's/^project(VelkControl VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
strEntry=$(dpkg-parsechangelog -S Version)
if [ "$strEntry" = "$strVersion" ]; then
    Pass "debian/changelog's newest entry is $strVersion"
else
    Fail "debian/changelog's newest entry is '$strEntry', the project is $strVersion: add an entry"
fi
strArch=$(dpkg --print-architecture)
strChanges="$BUILD/velkcontrol_${strEntry}_$strArch.changes"
strDsc="$BUILD/velkcontrol_$strEntry.dsc"
# make package's copy of the tree, where debhelper's build folder is left.
dirPackageBuild="$BUILD/velkcontrol-$strEntry/obj-$(dpkg-architecture -qDEB_HOST_GNU_TYPE)"
for strPath in "$strChanges" "$strDsc" "$dirPackageBuild/compile_commands.json"; do
    [ -f "$strPath" ] || { echo "FAIL: make package left no $strPath" >&2; exit 1; }
done

dirRoot=$(mktemp -d)
dirWork=$(mktemp -d)
# The packages of this source that are installed: the check's, and the autopkgtest may add the
# -dbgsym ones. They go however the check ends.
aPackages=(velkcontrol velkcontrol-tango velkcontrol-dbgsym velkcontrol-tango-dbgsym)
Installed() {
    local strPackage
    for strPackage in "${aPackages[@]}"; do
        if dpkg-query -W -f='${db:Status-Status}' "$strPackage" 2>/dev/null | grep -x installed >/dev/null; then
            echo "$strPackage"
        fi
    done
}
bInstalled=0
CleanUp() {
    if [ "$bInstalled" -ne 0 ]; then
        # shellcheck disable=SC2046 # one package name a word
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y $(Installed) >/dev/null 2>&1 || true
    fi
    rm -rf "$dirRoot" "$dirWork"
}
trap CleanUp EXIT

# -- lintian -----------------------------------------------------------------------------------
# Clean means no tag at all, pedantic ones included; an override that is no longer needed is a tag
# too. As root lintian says that it runs as root.
for strPath in "$strDsc" "$strChanges"; do
    iLintian=0
    strLintian=$(lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$strPath" 2>&1) || iLintian=$?
    strLintian=$(grep -v '^running with root privileges is not recommended!$' <<<"$strLintian" || true)
    if [ "$iLintian" -ne 0 ] || [ -n "$strLintian" ]; then
        Fail "lintian --pedantic on $(basename "$strPath") (status $iLintian):"
        echo "$strLintian" >&2
    else
        Pass "lintian --pedantic reports nothing on $(basename "$strPath")"
    fi
done

# debian/copyright carries LICENSE's text, each line indented, empty ones as " .".
strLicense=$(sed -n '/^Copyright (c) /,$p' LICENSE | sed '1d;/./,$!d' | sed -e 's/^$/./' -e 's/^/ /')
strCopyright=$(awk '/^License: Expat$/ { bIn = 1; next } bIn && /^ / { print; next } { bIn = 0 }' debian/copyright)
if [ -n "$strLicense" ] && [ "$strLicense" = "$strCopyright" ]; then
    Pass "debian/copyright carries LICENSE's text"
else
    Fail "debian/copyright's Expat text is not LICENSE's: copy it again"
fi

# -- The packages' fields and files -------------------------------------------------------------
aPanelFiles=(
    usr/bin/velkcontrol
    usr/bin/velkcontrol-sim
    usr/bin/velkctl
    usr/share/applications/$APP_ID.desktop
    usr/share/applications/${APP_ID}Sim.desktop
    usr/share/doc/velkcontrol/GPIB-BOARD.md.gz
    usr/share/doc/velkcontrol/README.md.gz
    usr/share/doc/velkcontrol/SAFETY.md.gz
    usr/share/doc/velkcontrol/changelog.gz
    usr/share/doc/velkcontrol/copyright
    usr/share/icons/hicolor/scalable/apps/$APP_ID.svg
    usr/share/metainfo/$APP_ID.metainfo.xml
    usr/share/man/man1/velkcontrol.1.gz
    usr/share/man/man1/velkcontrol-sim.1.gz
    usr/share/man/man1/velkctl.1.gz
)
aTangoFiles=(
    usr/bin/velkcontrol-tango
    usr/share/doc/velkcontrol-tango/GPIB-BOARD.md.gz
    usr/share/doc/velkcontrol-tango/SAFETY.md.gz
    usr/share/doc/velkcontrol-tango/TANGO.md.gz
    usr/share/doc/velkcontrol-tango/changelog.gz
    usr/share/doc/velkcontrol-tango/copyright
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

# CheckPackage NAME LIBRARY FORBIDDEN EXPECTED: the fields of package NAME, a Depends that names
# LIBRARY and matches nothing of FORBIDDEN (an extended regular expression), and its files against
# the sorted list EXPECTED. Its contents are unpacked into the scratch root.
aDebs=()
CheckPackage() {
    local strPackage=$1 strLibrary=$2 strForbidden=$3 strExpected=$4
    local strDeb="$BUILD/${strPackage}_${strEntry}_$strArch.deb" strDepends
    if [ ! -f "$strDeb" ]; then
        Fail "no package $strDeb"
        return
    fi
    aDebs+=("$strDeb")
    [ "$(dpkg-deb -f "$strDeb" Package)" = "$strPackage" ] || Fail "package name is not $strPackage"
    # A package named as its source carries no Source field.
    [ "$(dpkg-deb -f "$strDeb" Source)" = velkcontrol ] || [ "$strPackage" = velkcontrol ] \
        || Fail "$strPackage's source is not velkcontrol"
    [ "$(dpkg-deb -f "$strDeb" Version)" = "$strVersion" ] || Fail "$strPackage's version is not $strVersion"
    [ "$(dpkg-deb -f "$strDeb" Section)" = science ] || Fail "$strPackage's section is not science"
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
    CompareFiles "package $strPackage" \
        "$(dpkg-deb -c "$strDeb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort)" "$strExpected"
    dpkg-deb -x "$strDeb" "$dirRoot"
}

# The panel's package keeps to what the window links, the server's to Tango; neither needs GPIB.
CheckPackage velkcontrol libqt6widgets6 'gpib|tango|omniorb' "$(Sorted "${aPanelFiles[@]}")"
CheckPackage velkcontrol-tango libtango 'gpib|qt6' "$(Sorted "${aTangoFiles[@]}")"

# -- How the programs were compiled and linked ---------------------------------------------------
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
done

# The Sardana controller is Python that a Pool loads from its PoolPath: it must at least parse.
strController=$dirRoot/usr/share/velkcontrol-tango/sardana/VelkAxisMotorController.py
if /usr/bin/python3 -c 'import ast, sys; ast.parse(open(sys.argv[1]).read(), sys.argv[1])' "$strController"; then
    Pass "the Sardana controller in the server's package parses"
else
    Fail "the Sardana controller in the server's package does not parse"
fi

# Beyond the flags lintian checks, debian/rules adds -fstack-clash-protection, which leaves no mark
# in a program whose stack frames are all small, so the compile commands tell; and on x86
# -fcf-protection, whose IBT and SHSTK marking each object file carries. The programs themselves
# cannot carry that marking on Debian 12, whose C library start files lack it.
strMachine=$(uname -m)
strUnhardened=$(/usr/bin/python3 - "$dirPackageBuild" "$strMachine" <<'EOF'
import json
import os
import re
import sys

build, machine = sys.argv[1], sys.argv[2]
flags = ["-fstack-clash-protection"] + (["-fcf-protection"] if re.fullmatch(r"x86_64|i[3-6]86", machine) else [])
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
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
    done < <(find "$dirPackageBuild" -name '*.o' -print0)
    if [ "$iObjects" -eq 0 ] || [ -n "$strUnmarked" ]; then
        Fail "object files of the programs without the IBT and SHSTK marking ($iObjects found):$strUnmarked"
    else
        Pass "all $iObjects object files of the programs carry the IBT and SHSTK marking"
    fi
fi

# -- Desktop entries, icon, metainfo, man pages ------------------------------------------------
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
    # The documents a page names are in the packages.
    for strDocument in $(zcat "$strPath" | sed 's/\\-/-/g' | grep -o '/usr/share/doc/[A-Za-z0-9._/-]*[A-Za-z0-9]'); do
        [ -f "$dirRoot$strDocument" ] || Fail "man page $strPage(1) names $strDocument, which no package installs"
    done
done

# -- Both installed by the README's install step, the autopkgtest on them, both removed by it -----
# The commands of the README's "Install" section as a newcomer types them: the packages it names
# must be the ones built, for this machine's architecture and build folder; sudo only where this
# check needs it, and -y since nobody answers here.
case $BUILD in
/*) strBuildPath=$BUILD ;;
*) strBuildPath=./$BUILD ;;
esac
ReadmeCommand() {
    awk -v strStart="$1" '/^## / { bIn = ($0 == "## Install") }
        bIn && /^    [^ ]/ && index($0, "    " strStart) == 1 { sub(/^    /, ""); print; exit }' README.md \
        | sed -e "s|_amd64\.deb|_$strArch.deb|g" -e "s|\./build/|$strBuildPath/|g" -e 's/^sudo //'
}
strBuildCommand=$(ReadmeCommand "make ")
strInstallCommand=$(ReadmeCommand "sudo apt-get install ")
strRemoveCommand=$(ReadmeCommand "sudo apt-get remove ")
[ "$strBuildCommand" = "make package" ] || Fail "the README's install step does not start with make package: '$strBuildCommand'"
read -r -a aInstall <<<"$strInstallCommand"
read -r -a aRemove <<<"$strRemoveCommand"
strNamed=$(printf '%s\n' "${aInstall[@]}" | { grep '\.deb$' || true; } | sed 's|^\./||' | sort | tr '\n' ' ')
if [ "$strNamed" = "$(printf '%s\n' "${aDebs[@]}" | sort | tr '\n' ' ')" ]; then
    Pass "the README's install step names the packages built: $strNamed"
else
    Fail "the README's install step names '$strNamed', make package built '${aDebs[*]}'"
fi
strRemoved=$(printf '%s\n' "${aRemove[@]:2}" | sort | tr '\n' ' ')
[ "$strRemoved" = "velkcontrol velkcontrol-tango " ] \
    || Fail "the README's removal removes '$strRemoved', not velkcontrol and velkcontrol-tango"

# This check would replace the machine's own and then remove them.
strInstalled=$(Installed | tr '\n' ' ')
[ -z "$strInstalled" ] || Fail "installed on this machine already: ${strInstalled}remove them before this check"
if [ "$iFailures" -eq 0 ]; then
    bInstalled=1
    if DEBIAN_FRONTEND=noninteractive $SUDO "${aInstall[@]}" -y >"$dirWork/apt.log" 2>&1; then
        Pass "the README's install step installs both packages: ${aInstall[*]}"
    else
        Fail "the README's install step cannot install both packages (${aInstall[*]}):"
        cat "$dirWork/apt.log" >&2
    fi
    strMissing=""
    for strPath in "${aPanelFiles[@]}" "${aTangoFiles[@]}"; do
        [ -e "/$strPath" ] || strMissing="$strMissing /$strPath"
    done
    [ -z "$strMissing" ] || Fail "installing both packages did not install$strMissing"

    # debian/tests on the installed programs, from the source package, on this machine.
    if $SUDO autopkgtest "$strChanges" "$strDsc" -- null >"$dirWork/autopkgtest.log" 2>&1; then
        Pass "the autopkgtest passes: $(grep -c '^ok: ' "$dirWork/autopkgtest.log") smoke checks"
    else
        Fail "the autopkgtest failed:"
        cat "$dirWork/autopkgtest.log" >&2
    fi

    # The README's removal takes the -dbgsym packages the autopkgtest may add with it: they depend
    # on the packages removed.
    if DEBIAN_FRONTEND=noninteractive $SUDO "${aRemove[@]}" -y >"$dirWork/apt.log" 2>&1; then
        strLeft=$(Installed | tr '\n' ' ')
        for strPath in "${aPanelFiles[@]}" "${aTangoFiles[@]}"; do
            [ ! -e "/$strPath" ] || strLeft="$strLeft /$strPath"
        done
        if [ -n "$strLeft" ]; then
            Fail "the README's removal left $strLeft"
        else
            bInstalled=0
            Pass "the README's removal removes both packages and every file they installed: ${aRemove[*]}"
        fi
    else
        Fail "the README's removal cannot remove both packages (${aRemove[*]}):"
        cat "$dirWork/apt.log" >&2
    fi
fi

if [ "$iFailures" -ne 0 ]; then
    echo "$iFailures packaging check(s) failed" >&2
    exit 1
fi
echo "All packaging checks passed: ${aDebs[*]}"
