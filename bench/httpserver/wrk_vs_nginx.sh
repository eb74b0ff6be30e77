#!/usr/bin/env bash
# Requests per second of the HTTP API against nginx serving the same bytes as static files, on loopback,
# in the same run: "/signal" of a 12-lead record of 5,000 samples per lead, and "/ping".
# Target: at least 0.5 of nginx on both.
#
# Usage: bench/httpserver/wrk_vs_nginx.sh [BUILD_DIR] [ROUNDS]
#   BUILD_DIR (default: build) must hold bench/httpserver/httpserver_bench_server.
#   Each round runs wrk (2 threads, 64 connections, 10 s) four times, alternating the two servers;
#   the medians over the rounds are printed last.
set -euo pipefail

build_dir=${1:-build}
rounds=${2:-3}
server_bin=$(realpath "$build_dir/bench/httpserver/httpserver_bench_server")
command -v wrk >/dev/null && command -v nginx >/dev/null || bash "$(dirname "$0")/../../scripts/install-deps.sh"

work=$(mktemp -d /tmp/zolt-wrk-XXXXXX)
api_pid=
nginx_pid=
cleanup() {
  [[ -n $api_pid ]] && kill "$api_pid" 2>/dev/null && wait "$api_pid" 2>/dev/null || true
  [[ -n $nginx_pid ]] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "nothing listens on port $1" >&2
  return 1
}

api_port=$(free_port)
nginx_port=$(free_port)

# The API server writes the exact answer bodies to $work/www for nginx.
(cd "$work" && exec "$server_bin" "$api_port" "$work" >"$work/api.out" 2>"$work/api.err") &
api_pid=$!
wait_port "$api_port"

user_line=
[[ $(id -u) -eq 0 ]] && user_line="user root;"
mkdir -p "$work/nginx"
cat >"$work/nginx.conf" <<EOF
$user_line
daemon off;
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 10000000;
  client_body_temp_path $work/nginx/body;
  root $work/www;
  server {
    listen 127.0.0.1:$nginx_port;
    location = /signal { default_type application/json; }
    location = /ping { default_type "text/plain; charset=utf-8"; }
  }
}
EOF
nginx -c "$work/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
wait_port "$nginx_port"

# Same bytes on both sides, or the comparison means nothing.
for path in "/signal?filename=ecg.pdf" /ping; do
  a=$(curl -sf "http://127.0.0.1:$api_port$path" | sha256sum)
  b=$(curl -sf "http://127.0.0.1:$nginx_port$path" | sha256sum)
  [[ $a == "$b" ]] || { echo "bodies differ on $path" >&2; exit 1; }
done
echo "signal body: $(stat -c %s "$work/www/signal") bytes; load: $(cut -d' ' -f1-3 /proc/loadavg)"

rps() { wrk -t2 -c64 -d10s "$1" | awk '/^Requests\/sec:/ {print $2}'; }
median() { printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

declare -a sig_ratio ping_ratio
for ((r = 1; r <= rounds; r++)); do
  sig_api=$(rps "http://127.0.0.1:$api_port/signal?filename=ecg.pdf")
  sig_nginx=$(rps "http://127.0.0.1:$nginx_port/signal?filename=ecg.pdf")
  ping_api=$(rps "http://127.0.0.1:$api_port/ping")
  ping_nginx=$(rps "http://127.0.0.1:$nginx_port/ping")
  sig_ratio+=("$(awk -v a="$sig_api" -v b="$sig_nginx" 'BEGIN {printf "%.3f", a/b}')")
  ping_ratio+=("$(awk -v a="$ping_api" -v b="$ping_nginx" 'BEGIN {printf "%.3f", a/b}')")
  echo "round $r: /signal api $sig_api nginx $sig_nginx ratio ${sig_ratio[-1]};" \
       "/ping api $ping_api nginx $ping_nginx ratio ${ping_ratio[-1]}; load $(cut -d' ' -f1 /proc/loadavg)"
done
echo "median ratio to nginx over $rounds rounds: /signal $(median "${sig_ratio[@]}"), /ping $(median "${ping_ratio[@]}") (target >= 0.5)"
