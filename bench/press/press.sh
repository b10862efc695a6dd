#!/usr/bin/env bash
# The upload and download presses beside `tar | pigz -1 | curl -T` and `curl | pigz -d | tar -x`,
# same data, same run, against pyftpdlib in a network namespace of its own whose loopback is
# shaped by tc tbf (MTU 1500) to each rate. Needs root (ip netns, tc), pigz, curl, pyftpdlib.
#   bench/press/press.sh [--build DIR] [--cli FILE] [--mib N] [--rates "100mbit 1gbit"]
# (--cli: another build's nestbridge-cli, to compare builds on the same data.)
# Prints each run's seconds, the ratio press / pipeline, and each line of the press's output with
# its time since the start, so that every step's share (probe, login, pack, transfer, verify,
# restore, swap) shows.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build
mib=213
rates="100mbit 1gbit"
cli=
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    --mib) mib=$2; shift 2 ;;
    --rates) rates=$2; shift 2 ;;
    *) echo "usage: press.sh [--build DIR] [--cli FILE] [--mib N] [--rates \"100mbit 1gbit\"]" >&2; exit 2 ;;
  esac
done
cli=${cli:-$build/cli/nestbridge-cli}
maker=$build/bench/shopdata/make_shop_books
for tool in pigz curl tar ip tc; do
  command -v $tool >/dev/null || { echo "press.sh: $tool is not installed (scripts/install-deps.sh --bench)" >&2; exit 1; }
done
[ -x "$cli" ] && [ -x "$maker" ] || { echo "press.sh: build nestbridge-cli, nb_zipcode and make_shop_books in $build first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/nb-press.XXXXXX")
ns=nbpress$$
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

data=$work/data
"$maker" "$data/books" "$mib" >/dev/null
# The pipeline takes the same tables as the press, not what a download adds (Backup/, ZipCode.txt).
(cd "$data/books" && ls) >"$work/tables"
mkdir -p "$work/ftp" "$work/config/nestbridge" "$work/pipe-out"
port=2121
cat >"$work/config/nestbridge/FtpHost.ini" <<INI
[Service]
FtpHost=127.0.0.1
FtpPort=$port
ProbeHost=127.0.0.1
ProbeTimeout=3000
Tls=off
INI
echo "data: $(du -sm "$data/books" | cut -f1) MiB in $(ls "$data/books" | wc -l) files (shop's books, seed 2024)"

ip netns add "$ns"
in_ns() { ip netns exec "$ns" "$@"; }
in_ns ip link set lo mtu 1500 up
# Debian's python3, which has pyftpdlib, whatever python3 comes first on PATH.
# Started without the shell function, so that $! is the server itself and the clean-up ends it.
ip netns exec "$ns" /usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p $port -w -u press -P press -d "$work/ftp" >"$work/ftp.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  in_ns bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$work/ftp.log"; echo "press.sh: pyftpdlib did not start" >&2; exit 1; }
  sleep 0.1
done

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"%.2f\", $1 }"; }
# Runs a command in the namespace; its seconds in $seconds, its output lines timed in $transcript.
timed() {
  local start end status=0
  transcript=$work/transcript
  start=$(now)
  in_ns env XDG_CONFIG_HOME="$work/config" "$@" 2>&1 | while IFS= read -r line; do
    printf '%8s  %s\n' "$(calc "$(now) - $start")" "$line"
  done >"$transcript" || status=$?
  end=$(now)
  if [ $status -ne 0 ]; then
    cat "$transcript"
    echo "press.sh: failed ($status): $*" >&2
    exit 1
  fi
  seconds=$(calc "$end - $start")
}

for rate in $rates; do
  in_ns tc qdisc replace dev lo root tbf rate "$rate" burst 256kb latency 100ms
  echo
  echo "== loopback shaped to $rate (tbf, MTU 1500)"
  timed "$cli" upload --user press --password press --data-folder "$data/books" --yes
  up=$seconds; cp "$transcript" "$work/up.txt"
  timed bash -c "tar -C '$data/books' -cf - -T '$work/tables' | pigz -1 | curl -sS -T - ftp://press:press@127.0.0.1:$port/pipe.tar.gz"
  pipe_up=$seconds
  timed "$cli" download --user press --password press --data-folder "$data/books" --yes
  down=$seconds; cp "$transcript" "$work/down.txt"
  rm -rf "$work/pipe-out"/*
  timed bash -c "curl -sS ftp://press:press@127.0.0.1:$port/pipe.tar.gz | pigz -d | tar -x -C '$work/pipe-out'"
  pipe_down=$seconds
  archive=$(stat -c %s "$work/ftp/press.bck")
  tgz=$(stat -c %s "$work/ftp/pipe.tar.gz")
  printf 'upload press   %6.2f s   tar | pigz -1 | curl -T   %6.2f s   ratio %.2f\n' "$up" "$pipe_up" "$(calc "$up / $pipe_up")"
  printf 'download press %6.2f s   curl | pigz -d | tar -x   %6.2f s   ratio %.2f\n' "$down" "$pipe_down" "$(calc "$down / $pipe_down")"
  printf 'archive %.1f MiB, tar.gz %.1f MiB\n' "$(calc "$archive / 1048576")" "$(calc "$tgz / 1048576")"
  echo "-- upload press, seconds since its start:"
  cat "$work/up.txt"
  echo "-- download press, seconds since its start:"
  cat "$work/down.txt"
done
