#!/usr/bin/env bash
# Upload throughput of the FTP server component against vsftpd on the same machine, in the same run.
#   bench/ftp/upload_vs_vsftpd.sh [runs]      (default 5; needs build/tests/ftp/ftp_test_server)
# curl uploads a 200 MB file over loopback: binary (TYPE I), ASCII (TYPE A, both servers convert line
# ends) and TLS on control and data (AUTH TLS, PROT P). Prints the median seconds per server and the
# ratio vsftpd_time / our_time (1.0 = as fast as vsftpd). Then 50 clients upload 1 MB each at once to our
# server, and every file is compared byte for byte.
# Both servers listen on free loopback ports and are stopped by their process ids. Files live on tmpfs
# (/dev/shm) when it exists. The machine's load is printed before and after: compare runs at low load.
set -euo pipefail
top="$(cd "$(dirname "$0")/../.." && pwd)"
runs="${1:-5}"
server_bin="${FTP_TEST_SERVER:-$top/build/tests/ftp/ftp_test_server}"
[[ -x "$server_bin" ]] || { echo "build ftp_test_server first" >&2; exit 1; }
command -v vsftpd >/dev/null || apt-get install -y vsftpd >/dev/null
command -v curl >/dev/null || apt-get install -y curl >/dev/null

# On tmpfs when there is one: the disk's write-back would otherwise decide the times of both servers.
base=/tmp
[[ -d /dev/shm && -w /dev/shm ]] && base=/dev/shm
work="$(mktemp -d "$base/ftp-bench-XXXXXX")"
ours_pid=""
vs_pid=""
cleanup() {
  [[ -n "$ours_pid" ]] && kill "$ours_pid" 2>/dev/null || true
  [[ -n "$vs_pid" ]] && kill "$vs_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
# 200 MB of text-like data: random bytes with a line end about every 64 bytes, so ASCII mode has work.
python3 - "$work/payload" <<'PY'
import os, sys
block = bytearray(os.urandom(1 << 20))
for i in range(63, len(block), 64):
    block[i] = 10
with open(sys.argv[1], "wb") as f:
    for _ in range(200):
        f.write(block)
PY

# Ours: the component with a plain directory file system.
mkdir -p "$work/ours"
mkfifo "$work/ours.stdin"
"$server_bin" "$work/ours" --tls-dir "$work" <"$work/ours.stdin" >"$work/ours.out" &
ours_pid=$!
exec 3>"$work/ours.stdin"
for _ in $(seq 50); do grep -q PORT "$work/ours.out" 2>/dev/null && break; sleep 0.1; done
ours_port=$(awk '/PORT/{print $2}' "$work/ours.out")

# vsftpd: anonymous uploads into up/ (its root must not be writable by the ftp user).
vs_port=$(free_port)
mkdir -p "$work/vs/up"
chown ftp "$work/vs/up"
cat >"$work/vsftpd.conf" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$vs_port
background=NO
anonymous_enable=YES
no_anon_password=YES
anon_root=$work/vs
anon_upload_enable=YES
anon_other_write_enable=YES
anon_umask=022
write_enable=YES
local_enable=NO
ascii_upload_enable=YES
ascii_download_enable=YES
seccomp_sandbox=NO
connect_from_port_20=NO
pasv_enable=YES
xferlog_enable=NO
ssl_enable=YES
allow_anon_ssl=YES
force_anon_logins_ssl=NO
force_anon_data_ssl=NO
ssl_ciphers=HIGH
rsa_cert_file=$work/cert.pem
rsa_private_key_file=$work/key.pem
secure_chroot_dir=$work/vs
CONF
vsftpd "$work/vsftpd.conf" &
vs_pid=$!
sleep 0.5

# seconds for one upload; $1 = ours|vs, $2 = mode, $3 = remote name
upload() {
  local who="$1" mode="$2" name="$3" url opts=()
  if [[ "$who" == ours ]]; then url="ftp://user:pass@127.0.0.1:$ours_port/$name"; else url="ftp://anonymous:x@127.0.0.1:$vs_port/up/$name"; fi
  case "$mode" in
    ascii) opts=(--use-ascii) ;;
    tls) opts=(--ssl-reqd -k) ;;
  esac
  curl -s -S "${opts[@]}" -T "$work/payload" -o /dev/null -w '%{time_total}\n' "$url"
}

median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

echo "load before: $(uptime)"
for mode in binary ascii tls; do
  : >"$work/t.ours"
  : >"$work/t.vs"
  for i in $(seq "$runs"); do
    upload vs "$mode" "f$i" >>"$work/t.vs"
    upload ours "$mode" "f$i" >>"$work/t.ours"
    rm -f "$work/vs/up/f$i" "$work/ours/f$i"
  done
  o=$(median <"$work/t.ours")
  v=$(median <"$work/t.vs")
  printf '%-6s ours %6.2fs  vsftpd %6.2fs  ratio %.2f   (runs: ours %s | vsftpd %s)\n' "$mode" "$o" "$v" \
    "$(echo "$v / $o" | bc -l)" "$(tr '\n' ' ' <"$work/t.ours")" "$(tr '\n' ' ' <"$work/t.vs")"
done

# 50 clients at once, 1 MB each.
mkdir -p "$work/many"
for i in $(seq 50); do head -c 1048576 /dev/urandom >"$work/many/$i"; done
start=$(date +%s.%N)
pids=()
for i in $(seq 50); do
  curl -s -S -T "$work/many/$i" "ftp://user:pass@127.0.0.1:$ours_port/many$i" & pids+=($!)
done
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=$((failed + 1)); done
end=$(date +%s.%N)
same=0
for i in $(seq 50); do cmp -s "$work/many/$i" "$work/ours/many$i" && same=$((same + 1)); done
printf '50 clients x 1 MB: %d/50 identical, %d curl failures, %.2fs\n' "$same" "$failed" "$(echo "$end - $start" | bc -l)"
echo "load after: $(uptime)"
