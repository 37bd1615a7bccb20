#!/usr/bin/env bash
# The meaning check, run by the Python of the dbt 1.7 environment (it holds dbt and duckdb).
# usage: meaning_check.sh OPTIMIZE_TOOL SOURCE_DIR
set -euo pipefail
: "${VELLUMARK_DBT17_BIN:?is not set: run eval \"\$(bash scripts/test-env)\" first}"
export PYTHONDONTWRITEBYTECODE=1
exec "$VELLUMARK_DBT17_BIN/python" "$(dirname "$0")/meaning_check.py" "$1" "$2" \
  "$VELLUMARK_DBT17_BIN"
