# Shared by the scripts: where the pinned Python environments and the test services live.
# Each environment is keyed by the hash of its pin file, so a changed pin file gets a new
# environment and an unchanged one is never reinstalled.

VELLUMARK_REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# CI may run without HOME: fall back to the user's home from the password database.
VELLUMARK_VENV_ROOT="${XDG_CACHE_HOME:-${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}/.cache}/vellumark/venvs"
VELLUMARK_VENV_NAMES=(dbt17 dbt14 bench)

venv_pin_file() {
  echo "$VELLUMARK_REPO/scripts/requirements/$1.txt"
}

# Stable path of an environment: a symlink that appears only once the environment is complete.
venv_path() {
  local hash
  hash=$(sha256sum "$(venv_pin_file "$1")" | cut -c1-12)
  echo "$VELLUMARK_VENV_ROOT/$1-$hash"
}

venv_ready() {
  [ -x "$1/bin/python" ] && "$1/bin/python" -c '' 2>/dev/null
}

# The `export` lines of the PostgreSQL server that scripts/pg-service started for this checkout.
VELLUMARK_PG_ENV_FILE="${VELLUMARK_PG_ENV_FILE:-${TMPDIR:-/tmp}/vellumark-pg-$(printf '%s' "$VELLUMARK_REPO" | sha256sum | cut -c1-12).env}"
