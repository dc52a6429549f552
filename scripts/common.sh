# Shared by scripts/run, scripts/test and scripts/bench: install what is
# missing, then configure and build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

install_packages() {
  local missing=()
  local pkg
  while read -r pkg; do
    pkg="${pkg%%#*}"
    pkg="$(echo "$pkg" | tr -d '[:space:]')"
    [ -z "$pkg" ] && continue
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done < "$ROOT/scripts/packages.txt"
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# Configures BUILD_DIR with the given cmake options.
configure_build_dir() {
  local extra=()
  [ "${CI:-}" = "true" ] && extra+=(-DCORVANE_WERROR=ON)
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja "${extra[@]}" "$@" >/dev/null
}

# The program and what it runs with: the console, the demo accounts, the
# anti-virus engine library (dkav) and, when the build folder builds the
# tests, the test control service that serves an installation for remote
# mode (scripts/demo-remote). The build folder's options stay as they are.
build_program() {
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja >/dev/null
  local targets=(console corvane_demo_accounts dkav)
  if grep -q '^CORVANE_TESTS:BOOL=ON' "$BUILD_DIR/CMakeCache.txt"; then
    targets+=(corvane_fake_control)
  fi
  cmake --build "$BUILD_DIR" --parallel "${JOBS:-$(nproc)}" --target "${targets[@]}"
}

# Builds BUILD_TARGETS, when set (blank-separated), else everything.
build_targets() {
  local targets=()
  [ -n "${BUILD_TARGETS:-}" ] && read -r -a targets <<< "$BUILD_TARGETS"
  cmake --build "$BUILD_DIR" --parallel "${JOBS:-$(nproc)}" ${targets[@]+--target "${targets[@]}"}
}

# Configures with the given cmake options and builds.
configure_and_build() {
  configure_build_dir "$@"
  build_targets
}
