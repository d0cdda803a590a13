#!/usr/bin/env bash
# The demo of `./scripts/run --demo`: the bookshop of demo/sample.sql on a throwaway PostgreSQL
# (scripts/lib/pg.sh), and the connection profile "Local demo" that points at it.
#
# Sourced:   demo_load PREFIX          creates the database "bookshop" on the server that
#                                      `pg_start PREFIX` started, owned by its password role
#                                      (<PREFIX>_USER), and loads the sample into it as that role
#            demo_profile PREFIX TOOL  saves "Local demo" for that server, or points the demo's
#                                      own "Local demo" at it, with TOOL (quorvel_demo_profile);
#                                      the password goes to the tool on standard input
# Executed:  demo.sh load PREFIX | profile PREFIX TOOL   the same, for a server whose <PREFIX>_*
#                                      variables are set
demo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
demo_database=bookshop
source "$demo_root/../scripts/lib/pg.sh"

# The value of <prefix>_<name>.
demo_var() { local var="$1_$2"; echo "${!var}"; }

demo_load() {
  local prefix=$1 bindir
  bindir=$(pg_bindir) || return 1
  local psql=("$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h "$(demo_var "$prefix" SOCKET_DIR)"
              -p "$(demo_var "$prefix" PORT)")
  "${psql[@]}" -U "$(demo_var "$prefix" ADMIN_USER)" -d postgres \
    -c "CREATE DATABASE $demo_database OWNER $(demo_var "$prefix" USER)" >/dev/null || return 1
  "${psql[@]}" -U "$(demo_var "$prefix" USER)" -d "$demo_database" <"$demo_root/sample.sql" >/dev/null
}

demo_profile() {
  local prefix=$1 tool=$2
  printf '%s\n' "$(demo_var "$prefix" PASSWORD)" |
    "$tool" "$(demo_var "$prefix" HOST)" "$(demo_var "$prefix" PORT)" "$demo_database" "$(demo_var "$prefix" USER)"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  case "${1:-}" in
    load) demo_load "${2:?usage: demo.sh load PREFIX}" ;;
    profile) demo_profile "${2:?usage: demo.sh profile PREFIX TOOL}" "${3:?usage: demo.sh profile PREFIX TOOL}" ;;
    *) echo "usage: demo.sh load PREFIX | profile PREFIX TOOL" >&2; exit 2 ;;
  esac
fi
