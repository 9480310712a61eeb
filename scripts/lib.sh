# Shared by render.sh, test.sh and wine.sh: installing what is missing, and the two build
# trees (build-host for Linux, build-win for the Windows cross build).
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=$(nproc 2>/dev/null || echo 2)
export DEBIAN_FRONTEND=noninteractive

# need_packages PKG...: installs the ones dpkg does not know as installed.
need_packages() {
    local missing=() p
    for p in "$@"; do
        dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "== installing ${missing[*]}"
    if [ -z "${FX_APT_UPDATED:-}" ]; then
        "${sudo[@]}" apt-get update -qq
        export FX_APT_UPDATED=1
    fi
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}

LINUX_PACKAGES=(cmake g++ make libegl-dev libegl-mesa0 libgl1-mesa-dri libgl-dev zlib1g-dev)
TEST_PACKAGES=(libgtest-dev libbenchmark-dev glslang-tools)
# The sanitizer build and libFuzzer (scripts/sanitize.sh).
SANITIZER_PACKAGES=(clang libclang-rt-14-dev)
# Wine's X11 and OpenGL drivers load these at run time; they are only recommended by the
# Wine packages, and installs here skip recommendations.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 xvfb libgl1 libxrender1
    libxxf86vm1 libxrandr2 libxi6 libxcursor1 libxcomposite1 libxinerama1 libxfixes3)

# The plugin libraries this tree builds, from plugin/plugins.txt (the list CMake builds from).
PLUGINS=()
while read -r library _; do
    case $library in "" | "#"*) continue ;; esac
    PLUGINS+=("$library")
done <"$ROOT/plugin/plugins.txt"

# seconds since the script started, for the step timings
elapsed() { echo "$((SECONDS / 60))m$((SECONDS % 60))s"; }

# quietly LOG CMD...: runs CMD with its output in LOG; on failure shows the end of it.
quietly() {
    local log=$1
    shift
    if ! "$@" >"$log" 2>&1; then
        echo "!! failed: $* (last lines of $log)" >&2
        tail -n 60 "$log" >&2
        return 1
    fi
}
