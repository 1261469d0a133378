# Sourced by the other scripts: the project root, the pins, CPython 3.12 and the virtual
# environments, .venv and those of single scripts, each created on first use. It sets no shell
# option: each script states its own.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VENV="$ROOT/.venv"

# Every pip that a script runs installs the releases of constraints.txt, and every build
# environment that pip makes for an sdist or for this project those of build-constraints.txt
# (scripts/pins writes both). Since pip 26.2, PIP_CONSTRAINT no longer reaches an isolated build
# environment, which takes only --build-constraint (PIP_BUILD_CONSTRAINT); pip itself is pinned,
# so the way it hands constraints on is the same on every machine.
export PIP_CONSTRAINT="$ROOT/constraints.txt"
export PIP_BUILD_CONSTRAINT="$ROOT/build-constraints.txt"

# with_build_constraints COMMAND...: a build frontend under build-constraints.txt, whichever way it
# installs its build environment: pip's isolation reads PIP_BUILD_CONSTRAINT, while python -m build
# runs a plain pip install there, which reads PIP_CONSTRAINT.
with_build_constraints() {
  PIP_CONSTRAINT="$PIP_BUILD_CONSTRAINT" "$@"
}

find_python312() {
  local pyenv_root candidate
  pyenv_root=$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")
  for candidate in "${PYTHON:-}" "$pyenv_root"/versions/3.12*/bin/python3.12 python3.12 python3; do
    [ -n "$candidate" ] || continue
    if "$candidate" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 12))' 2>/dev/null; then
      command -v "$candidate"
      return
    fi
  done
  echo "CPython 3.12 was not found; set PYTHON=/path/to/python3.12" >&2
  return 1
}

# ensure_venv_at DIR: a virtual environment of CPython 3.12 at DIR, created if there is none, with
# the pinned pip, which installs dependency groups (--group). Callers run "DIR/bin/python".
ensure_venv_at() {
  local dir=$1
  [ -x "$dir/bin/python" ] || "$(find_python312)" -m venv "$dir"
  "$dir/bin/python" -m pip install --quiet --upgrade pip
}

# .venv, the environment the scripts share unless one needs an environment of its own.
ensure_venv() {
  ensure_venv_at "$VENV"
}

# Debian packages, installed with apt-get only when one is missing.
ensure_debs() {
  local missing=() pkg sudo=()
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
