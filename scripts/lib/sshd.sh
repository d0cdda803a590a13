#!/usr/bin/env bash
# Throwaway OpenSSH servers for the SSH tunnel tests: two sshd instances on free loopback ports
# with their own host key and configuration in a temporary folder, one allowing TCP forwarding
# and one forbidding it, both admitting only the test user quorvel-ssh-test (a system user
# without a shell, created when missing) by password or by its authorised keys. Also creates
# quorvel-other, an unprivileged account without home or shell that the tests use as a second
# local user trying to reach a tunnel.
#
# Sourced:   sshd_start [prefix]  starts both and exports <prefix>_* (default QUORVEL_TEST_SSH);
#            sshd_stop [prefix]   stops them (by the process ids it started) and removes the folder.
# Executed:  sshd.sh start [prefix]  prints the export lines; sshd.sh stop DIR stops those servers;
#            sshd.sh rekey DIR       restarts them on the same ports with a new host key;
#            sshd.sh down DIR        kills them and every session they serve, as a crash would;
#            sshd.sh up DIR          starts them again on their ports with their host key.
#
# Variables (default prefix): QUORVEL_TEST_SSH_HOST, _PORT (forwarding allowed), _NOFWD_PORT
# (forwarding forbidden), _USER, _PASSWORD, _KEY_ED25519 (OpenSSH format, encrypted),
# _KEY_ECDSA (OpenSSH format, plain), _KEY_RSA_PEM (PEM, encrypted), _KEY_PASSPHRASE (of the
# encrypted keys), _HOST_KEY_PUB (the servers' host key, "type base64"), _KNOWN_HOSTS (a
# known_hosts file with hashed entries for both ports), _OTHER_USER (the second local user),
# _DIR.
#
# The test user's password is random, made once per machine and kept in a root-only file in
# the user's home, so that several runs on one machine agree on it.

sshd_user=quorvel-ssh-test
sshd_user_home=/var/lib/quorvel-ssh-test
sshd_other_user=quorvel-other

sshd_port_busy() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Creates the test user when missing and prints its password.
sshd_ensure_user() {
  if [ "$(id -u)" != 0 ]; then echo "sshd.sh: the test user needs root to be created" >&2; return 1; fi
  if ! id "$sshd_user" >/dev/null 2>&1; then
    useradd --system --home-dir "$sshd_user_home" --create-home --shell /usr/sbin/nologin \
      "$sshd_user" || { echo "sshd.sh: useradd failed" >&2; return 1; }
  fi
  mkdir -p "$sshd_user_home"
  local file=$sshd_user_home/password
  if [ ! -s "$file" ]; then
    (umask 077; openssl rand -hex 16 > "$file")
    printf '%s:%s\n' "$sshd_user" "$(cat "$file")" | chpasswd \
      || { echo "sshd.sh: chpasswd failed" >&2; rm -f "$file"; return 1; }
  fi
  chown root:root "$file"
  chmod 600 "$file"
  cat "$file"
}

# Creates the second local user when missing.
sshd_ensure_other_user() {
  id "$sshd_other_user" >/dev/null 2>&1 && return 0
  # A run started at the same moment may have made it first.
  useradd --system --no-create-home --shell /usr/sbin/nologin "$sshd_other_user" \
    || id "$sshd_other_user" >/dev/null 2>&1 \
    || { echo "sshd.sh: useradd $sshd_other_user failed" >&2; return 1; }
}

# Starts the instance NAME of DIR with forwarding FORWARD (yes|no) on PORT (a free one when
# empty); prints the port.
sshd_run() {
  local dir=$1 name=$2 forward=$3 port=${4:-} attempt
  for attempt in $(seq 1 20); do
    if [ -z "${4:-}" ]; then
      port=$(( 20000 + RANDOM % 20000 ))
      sshd_port_busy "$port" && continue
    fi
    cat > "$dir/$name.conf" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $dir/host/ssh_host_ed25519_key
PidFile none
AuthorizedKeysFile $dir/auth/authorized_keys
StrictModes no
UsePAM no
PasswordAuthentication yes
PermitEmptyPasswords no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin no
AllowUsers $sshd_user
AllowTcpForwarding $forward
AllowAgentForwarding no
X11Forwarding no
PermitTTY no
PrintMotd no
MaxStartups 200
MaxSessions 200
LogLevel VERBOSE
CONF
    /usr/sbin/sshd -D -e -f "$dir/$name.conf" >>"$dir/$name.log" 2>&1 &
    echo $! > "$dir/$name.pid"
    local wait
    for wait in $(seq 1 100); do
      if ! kill -0 "$(cat "$dir/$name.pid")" 2>/dev/null; then break; fi
      if sshd_port_busy "$port"; then echo "$port"; return 0; fi
      sleep 0.1
    done
    sshd_kill "$dir" "$name"
    [ -n "${4:-}" ] && break
  done
  echo "sshd.sh: sshd $name did not start; its log:" >&2
  cat "$dir/$name.log" >&2 2>/dev/null
  return 1
}

sshd_kill() {
  local dir=$1 name=$2 pid
  pid=$(cat "$dir/$name.pid" 2>/dev/null) || return 0
  if [ -n "$pid" ] && kill "$pid" 2>/dev/null; then
    local i
    for i in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -f "$dir/$name.pid"
}

sshd_host_key() {
  local dir=$1
  rm -f "$dir/host/ssh_host_ed25519_key" "$dir/host/ssh_host_ed25519_key.pub"
  ssh-keygen -q -t ed25519 -N '' -C '' -f "$dir/host/ssh_host_ed25519_key"
}

sshd_start() {
  local prefix=${1:-QUORVEL_TEST_SSH}
  local password passphrase dir port nofwd_port
  [ -x /usr/sbin/sshd ] || { echo "sshd.sh: /usr/sbin/sshd not found (package openssh-server)" >&2; return 1; }
  password=$(sshd_ensure_user) || return 1
  sshd_ensure_other_user || return 1
  passphrase=$(openssl rand -hex 12)
  dir=$(mktemp -d /tmp/quorvel-sshd.XXXXXX)
  mkdir -p "$dir/host" "$dir/auth" "$dir/client" /run/sshd
  chmod 755 "$dir" "$dir/auth" /run/sshd
  chmod 700 "$dir/host" "$dir/client"
  sshd_host_key "$dir" || { echo "sshd.sh: host key generation failed" >&2; return 1; }
  (
    set -e
    cd "$dir/client"
    ssh-keygen -q -t ed25519 -N "$passphrase" -C '' -f id_ed25519
    ssh-keygen -q -t ecdsa -b 256 -N '' -C '' -f id_ecdsa
    ssh-keygen -q -t rsa -b 3072 -m PEM -N "$passphrase" -C '' -f id_rsa_pem
    cat id_ed25519.pub id_ecdsa.pub id_rsa_pem.pub > "$dir/auth/authorized_keys"
  ) || { echo "sshd.sh: client key generation failed" >&2; return 1; }
  chmod 644 "$dir/auth/authorized_keys"

  port=$(sshd_run "$dir" forward yes) || return 1
  nofwd_port=$(sshd_run "$dir" noforward no) || { sshd_kill "$dir" forward; return 1; }

  local host_key
  host_key=$(cut -d' ' -f1,2 "$dir/host/ssh_host_ed25519_key.pub")
  printf '[127.0.0.1]:%s %s\n[127.0.0.1]:%s %s\n' "$port" "$host_key" "$nofwd_port" "$host_key" \
    > "$dir/known_hosts"
  ssh-keygen -q -H -f "$dir/known_hosts" >/dev/null 2>&1 \
    || { echo "sshd.sh: hashing known_hosts failed" >&2; return 1; }
  rm -f "$dir/known_hosts.old"

  export "${prefix}_HOST=127.0.0.1" "${prefix}_PORT=$port" "${prefix}_NOFWD_PORT=$nofwd_port" \
    "${prefix}_USER=$sshd_user" "${prefix}_PASSWORD=$password" \
    "${prefix}_KEY_ED25519=$dir/client/id_ed25519" "${prefix}_KEY_ECDSA=$dir/client/id_ecdsa" \
    "${prefix}_KEY_RSA_PEM=$dir/client/id_rsa_pem" "${prefix}_KEY_PASSPHRASE=$passphrase" \
    "${prefix}_HOST_KEY_PUB=$host_key" "${prefix}_KNOWN_HOSTS=$dir/known_hosts" \
    "${prefix}_OTHER_USER=$sshd_other_user" "${prefix}_DIR=$dir"
}

# Kills PID and every process below it at once, as a crash would.
sshd_kill_tree() {
  local pid=$1 child
  for child in $(pgrep -P "$pid" || true); do sshd_kill_tree "$child"; done
  kill -KILL "$pid" 2>/dev/null || true
}

# Brings the servers of DIR down hard: the listeners and every session they serve.
sshd_down() {
  local dir=$1 name pid
  for name in forward noforward; do
    pid=$(cat "$dir/$name.pid" 2>/dev/null) || continue
    sshd_kill_tree "$pid"
    rm -f "$dir/$name.pid"
  done
}

# Starts the servers of DIR again on their ports with their host key.
sshd_up() {
  local dir=$1 name port forward
  for name in forward noforward; do
    [ -f "$dir/$name.conf" ] || continue
    port=$(sed -n 's/^Port //p' "$dir/$name.conf")
    forward=$(sed -n 's/^AllowTcpForwarding //p' "$dir/$name.conf")
    sshd_kill "$dir" "$name"
    sshd_run "$dir" "$name" "$forward" "$port" >/dev/null || return 1
  done
}

# Restarts the servers of DIR on their ports with a freshly generated host key.
sshd_rekey() {
  sshd_host_key "$1" || return 1
  sshd_up "$1"
}

sshd_stop_dir() {
  local dir=$1
  [ -n "$dir" ] && [ -d "$dir" ] || return 0
  sshd_kill "$dir" forward
  sshd_kill "$dir" noforward
  rm -rf "$dir"
}

sshd_stop() {
  local prefix=${1:-QUORVEL_TEST_SSH}
  local var="${prefix}_DIR"
  sshd_stop_dir "${!var:-}"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  case "${1:-}" in
    start)
      prefix=${2:-QUORVEL_TEST_SSH}
      sshd_start "$prefix" >&2
      for var in $(compgen -e | grep "^${prefix}_"); do printf 'export %s=%q\n' "$var" "${!var}"; done ;;
    stop) sshd_stop_dir "${2:?usage: sshd.sh stop DIR}" ;;
    rekey) sshd_rekey "${2:?usage: sshd.sh rekey DIR}" ;;
    down) sshd_down "${2:?usage: sshd.sh down DIR}" ;;
    up) sshd_up "${2:?usage: sshd.sh up DIR}" ;;
    *) echo "usage: sshd.sh start [PREFIX] | stop DIR | rekey DIR | down DIR | up DIR" >&2; exit 2 ;;
  esac
fi
