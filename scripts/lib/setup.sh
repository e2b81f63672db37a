# Shared by scripts/test and scripts/demo: installs what is missing and builds.
# shellcheck shell=bash

BRENNIX_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-serialport-dev qt6-svg-dev
                  libxcb1-dev libgtest-dev libgmock-dev fonts-dejavu-core fonts-dejavu-extra xvfb xauth x11-utils
                  openbox scdoc)

ensure_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Jobs at once: every processor, unless CMake's own CMAKE_BUILD_PARALLEL_LEVEL
# says otherwise (a machine shared with other builds).
build_jobs() { echo "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"; }

# build_tree DIR BUILD_TYPE [extra cmake args...]
build_tree() {
    local dir=$1 type=$2
    shift 2
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null
    cmake --build "$dir" -j "$(build_jobs)"
}
