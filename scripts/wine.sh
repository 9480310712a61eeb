#!/usr/bin/env bash
# Runs the Windows build (build-win) under Wine against the Windows DLLs: every *_test.exe,
# then fxrender.exe info and renders of the built-in subject through each plugin (Orv
# PixelUnravel, Orv EchoTrail), compared frame by frame with the Linux fxrender (build-host),
# and fxrender.exe check --strict on both DLLs (any FAIL or WARN fails). Wine gets a
# throwaway prefix and its own Xvfb display, both removed again at the end.
#
# Tolerance: both sides draw with the same Mesa llvmpipe from the same shaders, and the
# host, the subject and the pixels read back are bit-identical across the two builds (the
# probe plugin shows it). What may differ is the effect's CPU side: mingw's maths library
# is not glibc's, and a last-bit difference in a uniform can move a value across an 8-bit
# rounding boundary. So a frame matches when at most 0.5% of its pixels differ, by at most
# 1 of 255 in any channel beyond that, and the mean difference stays below 0.1 of 255.
# Anything more is the two builds computing something different, which a VJ on Windows
# would see too: worth a look, not a wider tolerance.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$ROOT"

WIN=$ROOT/build-win
LIN=$ROOT/build-host
WINE=/usr/lib/wine/wine64
[ -x "$WINE" ] || WINE=$(command -v wine64 || command -v wine)
WINESERVER=/usr/lib/wine/wineserver64
[ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver)
FRAMES=4
SIZE=320x180
COMPARE=(--tolerance 1 --max-share 0.5 --max-mean 0.1)

WORK=$(mktemp -d "${TMPDIR:-/tmp}/fxwine.XXXXXX")
# No Mono or Gecko installers, no debugger waiting on a crashed test.
export WINEPREFIX=$WORK/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
export FX_DEMO_CLOCK=1
XVFB_PID=""
cleanup() {
    "$WINESERVER" -k >/dev/null 2>&1 || true
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it accepts connections.
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 100); do
    [ -s "$WORK/display" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || { cat "$WORK/xvfb.log" >&2; exit 1; }
    sleep 0.1
done
[ -s "$WORK/display" ] || { echo "!! Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$WORK/display")"
echo "-- Xvfb on $DISPLAY, Wine prefix $WINEPREFIX"
quietly "$WORK/wineboot.log" timeout 300 "$WINE" wineboot --init </dev/null

passed=0
failed=0
# GoogleTest executables: one line each, the whole output when one fails.
mapfile -t tests < <(find "$WIN" -name '*_test.exe' -not -path '*/googletest/*' | sort)
[ ${#tests[@]} -gt 0 ] || { echo "!! no *_test.exe in $WIN" >&2; failed=$((failed + 1)); }
for exe in "${tests[@]}"; do
    name=$(basename "$exe")
    log="$WORK/$name.log"
    start=$SECONDS
    rc=0
    # Pass timing is switched on when the library loads: these start with it set, as under ctest.
    vars=()
    case $name in pass_timing_test.exe | query_context_test.exe | context_threads_test.exe)
        vars=(FX_PASS_TIMES=1) ;;
    esac
    (cd "$(dirname "$exe")" && timeout 600 env "${vars[@]}" "$WINE" "./$name" </dev/null >"$log" 2>&1) || rc=$?
    # Count tests from GoogleTest's own lines, so a crash still credits what ran before it.
    p=$(grep -c '^\[       OK \]' "$log" || true)
    n=$({ grep -E '^\[  FAILED  \] [A-Za-z_0-9/]+\.' "$log" || true; } | sed 's/ (.*//' | sort -u | wc -l)
    passed=$((passed + p))
    if [ "$rc" -eq 0 ]; then
        echo "ok   $name: $p tests ($((SECONDS - start))s)"
    else
        failed=$((failed + (n > 0 ? n : 1)))
        echo "FAIL $name (exit $rc, $((SECONDS - start))s):"
        sed 's/^/    /' "$log" | tail -n 80
    fi
done

# fxrender.exe against the Windows DLL beside it, checked against the Linux build.
check() { # check NAME CMD...: one line when it passes (with the command's first line of output)
    local name=$1
    shift
    if "$@" >"$WORK/$name.log" 2>&1; then
        passed=$((passed + 1))
        echo "ok   $name$(head -n1 "$WORK/$name.log" | sed 's/^./: &/')"
    else
        failed=$((failed + 1))
        echo "FAIL $name:"
        sed 's/^/    /' "$WORK/$name.log" | tail -n 30
    fi
}
cd "$WORK"
# Windows paths for the DLLs: Wine sees / as drive Z:.
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
check "fxrender.exe info" sh -c "'$WINE' '$WIN/fxrender.exe' info </dev/null > info.txt && grep -q 'Orv PixelUnravel' info.txt && grep -q 'K7Q2' info.txt && grep -q 'parameters:   23' info.txt"
check "fxrender.exe info (EchoTrail)" sh -c "'$WINE' '$WIN/fxrender.exe' info --plugin '$(winpath "$WIN/OrvEchoTrail.dll")' </dev/null > info-echo.txt && grep -q 'Orv EchoTrail' info-echo.txt && grep -q 'K7E1' info-echo.txt && grep -q 'parameters:   22' info-echo.txt"
# compare_renders NAME WINDOWS-PLUGIN LINUX-PLUGIN RENDER-ARGS...: the same frames on both.
compare_renders() {
    local name=$1 winplugin=$2 linplugin=$3
    shift 3
    local render=(render --size $SIZE --frames $FRAMES --strict --quiet "$@")
    check "fxrender.exe render ($name)" \
        timeout 300 "$WINE" "$WIN/fxrender.exe" "${render[@]}" --plugin "$winplugin" --output "win-$name" </dev/null
    check "fxrender render ($name)" "$LIN/fxrender" "${render[@]}" --plugin "$linplugin" --output "linux-$name"
    for ((i = 0; i < FRAMES; i++)); do
        f=$(printf 'frame_%04d.png' "$i")
        check "frame $i ($name) matches Linux" \
            "$LIN/fxrender" compare "linux-$name/$f" "win-$name/$f" "${COMPARE[@]}"
    done
}
for material in None Digital; do
    compare_renders "Material=$material" "$(winpath "$WIN/OrvPixelUnravel.dll")" "$LIN/OrvPixelUnravel.so" \
        --set Material=$material
done
# EchoTrail's memories (history ring, glow, haze) build up over frames: compare later ones too.
FRAMES=8 compare_renders "EchoTrail" "$(winpath "$WIN/OrvEchoTrail.dll")" "$LIN/OrvEchoTrail.so"
# The conformance report on each Windows DLL; the report is shown whole either way.
for dll in "${PLUGINS[@]}"; do
    start=$SECONDS
    if timeout 900 "$WINE" "$WIN/fxrender.exe" check --strict "$(winpath "$WIN/$dll.dll")" </dev/null >check-$dll.txt 2>&1; then
        passed=$((passed + 1))
        echo "ok   fxrender.exe check $dll ($((SECONDS - start))s):"
    else
        failed=$((failed + 1))
        echo "FAIL fxrender.exe check $dll ($((SECONDS - start))s):"
    fi
    sed 's/^/    /' check-$dll.txt
done
cd "$ROOT"

echo "wine: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
