# An sshd of the test's own on 127.0.0.1, for the ssh tests: sourced, not
# run, after checks.sh, with $work set to the test's temporary folder.

# Makes $work/ssh with a host key and a user key (user_key) that the sshd
# takes, and starts the sshd on a free port: sets port and sshd_pid (which
# the test's cleanup kills), its log in $work/ssh/log. Exits with 77, which
# CTest reports as skipped, without sshd or where it cannot start.
start_loopback_sshd() {
  local sshd
  sshd=$(command -v sshd || echo /usr/sbin/sshd)
  if [ ! -x "$sshd" ]; then
    echo "sshd is not installed: skipped"
    exit 77
  fi
  mkdir -p "$work/ssh"
  ssh-keygen -q -t ed25519 -N '' -C qcirfmt-test-host -f "$work/ssh/host_key"
  ssh-keygen -q -t ed25519 -N '' -C qcirfmt-test-user -f "$work/ssh/user_key"
  cp "$work/ssh/user_key.pub" "$work/ssh/authorized_keys"
  # As root, sshd wants the folder of its privilege separation, which only a
  # running ssh service makes.
  if [ "$(id -u)" -eq 0 ] && [ ! -d /run/sshd ]; then
    mkdir -p /run/sshd
    chmod 755 /run/sshd
  fi
  local _
  for _ in 1 2 3 4 5; do
    port=$((20000 + RANDOM % 40000))
    sshd_on_port "$sshd" "$port" && return 0
  done
  echo "sshd did not start: skipped. Its log:"
  cat "$work/ssh/log"
  exit 77
}

# sshd_on_port SSHD PORT: starts it there; fails when it does not listen.
sshd_on_port() {
  local sshd=$1 port=$2 _
  cat > "$work/ssh/sshd_config" << END
Port $port
ListenAddress 127.0.0.1
HostKey $work/ssh/host_key
PidFile $work/ssh/sshd.pid
AuthorizedKeysFile $work/ssh/authorized_keys
StrictModes no
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
PermitRootLogin prohibit-password
LogLevel INFO
END
  : > "$work/ssh/log"
  "$sshd" -D -f "$work/ssh/sshd_config" -E "$work/ssh/log" &
  sshd_pid=$!
  for _ in $(seq 100); do
    grep -q 'Server listening' "$work/ssh/log" && return 0
    kill -0 "$sshd_pid" 2> /dev/null || break
    sleep 0.05
  done
  kill "$sshd_pid" 2> /dev/null || true
  wait "$sshd_pid" 2> /dev/null || true
  sshd_pid=""
  return 1
}
