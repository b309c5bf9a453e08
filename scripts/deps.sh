# Debian packages the build, the tests and the simulator need. Sourced by
# scripts/run and scripts/test.
TVX_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev clang-format-16
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libgl-dev libglu1-mesa-dev freeglut3-dev libpolyclipping-dev
  libfreetype-dev libpng-dev nlohmann-json3-dev libgsl-dev
  unifont fonts-wqy-zenhei fonts-dejavu-core xfonts-terminus
  xvfb xauth dbus-daemon
)

tvx_missing_packages() {
  local missing=()
  for p in "${TVX_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  echo "${missing[@]}"
}

tvx_install_deps() {
  local missing
  missing=$(tvx_missing_packages)
  [ -z "$missing" ] && return 0
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
      sudo="sudo"
    else
      echo "These Debian packages are missing; install them as root:" >&2
      echo "  apt-get install $missing" >&2
      return 1
    fi
  fi
  echo "Installing: $missing"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  # shellcheck disable=SC2086
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
}
