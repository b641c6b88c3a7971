#!/usr/bin/env bash
# The recipes of docs/many-machines.md, run as they stand through GNU
# parallel over ssh to two servers of the test's own on loopback addresses
# (127.0.0.2 and 127.0.0.3, keys made here, nothing leaves this machine):
# a folder of clips with one worker killed in the middle and the recipe
# run again, and a film cleaned in parts and joined.
# Usage: parallel_ssh_test.sh PELK DOC
set -euo pipefail

pelk=$(realpath "$1")
doc=$(realpath "$2")
work=$(mktemp -d /tmp/pelk-parallel-XXXXXX)
servers=()
first=
# The whole test ends within this many seconds, below CTest's limit, so that
# it says where it hung and stops what it started itself.
budget=420
deadline=$((SECONDS + budget))

# The process ids below `pid`, children before their parents.
descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1"); do
    descendants "$child"
    echo "$child"
  done
}

# The processes still running that the test started: the servers and a
# recipe run (children of this shell, so their ids stay theirs until waited
# for) and everything below them, such as the sessions the servers still
# serve (sshd puts each in a session of its own, so only the tree finds
# them).
started_processes() {
  local pid pids
  pids=$(for pid in $first "${servers[@]}"; do descendants "$pid"; echo "$pid"; done)
  [ -z "$pids" ] ||
    ps -o pid=,stat= -p "$(echo $pids | tr ' ' ,)" | awk '$2 !~ /^Z/ { print $1 }' || true
}

# Stops what the test started, then removes its files. What ignores SIGTERM
# gets SIGKILL; the tree is looked at again first, so that no process that
# ended meanwhile, whose id another may have taken, is hit.
cleanup() {
  local pids
  trap - ERR
  pids=$(started_processes)
  if [ -n "$pids" ]; then
    kill $pids 2>/dev/null || true
    for _ in $(seq 50); do
      pids=$(started_processes)
      [ -n "$pids" ] || break
      sleep 0.1
    done
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
  fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The test's own standard error, which fail writes to also where a command's
# output goes to a log.
exec 3>&2
fail() {
  echo "FAILED: $*" >&3
  for log in "$work"/ssh/sshd-*.log; do [ -s "$log" ] && { echo "== $log" >&3; cat "$log" >&3; }; done
  exit 1
}
# A command that fails where set -e ends the test says so.
trap 'fail "line $LINENO: \"$BASH_COMMAND\" ended with status $?"' ERR

seconds_left() {
  local left=$((deadline - SECONDS))
  echo $((left > 0 ? left : 1))
}

# Runs a command in what is left of the test's time; failing when it runs out.
bounded() {
  local status=0
  timeout --kill-after=10 "$(seconds_left)" "$@" || status=$?
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    fail "out of time (the test has $budget seconds) in: $*"
  fi
  return "$status"
}

# The recipe between the lines <!-- recipe NAME --> and <!-- end recipe -->,
# without its code fences.
recipe() {
  sed -n "/^<!-- recipe $1 -->\$/,/^<!-- end recipe -->\$/p" "$doc" | grep -v -e '^<!--' -e '^```'
}

# --- Two ssh servers, run as the current user with their own keys. -------
ssh_dir="$work/ssh"
mkdir -p "$ssh_dir" "$work/bin"
ln -s "$pelk" "$work/bin/pelk"
# pelk for the remote shells (by sshd's SetEnv below) and for this one.
export PATH="$work/bin:$PATH"
ssh-keygen -q -t ed25519 -N '' -f "$ssh_dir/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$ssh_dir/user_key"
cp "$ssh_dir/user_key.pub" "$ssh_dir/authorized_keys"
# The privilege separation folder sshd needs when it runs as root.
if [ "$(id -u)" = 0 ] && [ ! -d /run/sshd ]; then mkdir -p -m 0755 /run/sshd; fi

# A sanitized pelk on the servers keeps the sanitizers' settings of this run.
sanitizer_settings=
for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
  if [ -n "${!name:-}" ]; then sanitizer_settings+=" $name=${!name}"; fi
done

: >"$ssh_dir/known_hosts"
port=$((20000 + RANDOM % 20000))
for address in 127.0.0.2 127.0.0.3; do
  started=
  for attempt in 1 2 3 4 5; do
    cat >"$ssh_dir/sshd_config-$address" <<CONFIG
ListenAddress $address:$port
HostKey $ssh_dir/host_key
PidFile none
AuthorizedKeysFile $ssh_dir/authorized_keys
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
PermitRootLogin prohibit-password
StrictModes no
AllowTcpForwarding no
X11Forwarding no
LogLevel ERROR
SetEnv PATH=$work/bin:/usr/local/bin:/usr/bin:/bin $sanitizer_settings
CONFIG
    /usr/sbin/sshd -D -e -f "$ssh_dir/sshd_config-$address" 2>"$ssh_dir/sshd-$address.log" &
    pid=$!
    # Listening once ssh-keyscan gets the key; a port in use ends sshd.
    for _ in $(seq 50); do
      if ! kill -0 "$pid" 2>/dev/null; then break; fi
      if ssh-keyscan -T 1 -p "$port" -t ed25519 "$address" 2>/dev/null >"$ssh_dir/scan"; then
        if [ -s "$ssh_dir/scan" ]; then started=yes; break; fi
      fi
      sleep 0.1
    done
    if [ -n "$started" ]; then break; fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    port=$((20000 + RANDOM % 20000))
  done
  [ -n "$started" ] || fail "sshd on $address did not start"
  servers+=("$pid")
  # The key is the one made above: checked against the file, not the scan.
  echo "[$address]:$port $(cut -d' ' -f1,2 "$ssh_dir/host_key.pub")" >>"$ssh_dir/known_hosts"
done

cat >"$ssh_dir/ssh_config" <<CONFIG
Host 127.0.0.2 127.0.0.3
  Port $port
  IdentityFile $ssh_dir/user_key
  IdentitiesOnly yes
  UserKnownHostsFile $ssh_dir/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  BatchMode yes
  ConnectTimeout 10
CONFIG
export PARALLEL_SSH="ssh -F $ssh_dir/ssh_config"
export PARALLEL_HOME="$work/parallel-home"
mkdir -p "$PARALLEL_HOME"
for address in 127.0.0.2 127.0.0.3; do
  [ "$(bounded $PARALLEL_SSH "$address" 'command -v pelk')" = "$work/bin/pelk" ] ||
    fail "ssh to $address does not reach pelk"
done

# --- A folder of clips; one worker killed in the middle. -----------------
archive="$work/archive"
mkdir -p "$archive/originals"
cd "$archive"
printf '2/127.0.0.2\n2/127.0.0.3\n' >machines.txt
# A name no shell may read as commands.
odd="it's a \$(touch pwned) \"clip\"; \`touch pwned\` x.mkv"
names=(one.mkv two.mp4 "three four.mkv" "$odd" five.mkv)
for name in "${names[@]}"; do
  ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=64x48:rate=25:duration=1 \
    -f lavfi -i sine=duration=1 -c:v libx264 -c:a aac "originals/$name"
done
# The clip killed in the middle. In the first run its worker reads it
# through a pipe that holds all but its first bytes back, so the worker is
# certainly still at work when it is killed, however fast it filters: the
# pelk the servers run then puts an FFmpeg concat list of the pipe in the
# clip's place (a pipe named directly would be opened twice, for a look for
# a PNG signature first).
long="long clip.mkv"
ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=64x48:rate=25:duration=8 \
  -c:v libx264 -preset ultrafast "originals/$long"
names+=("$long")
held="$work/held"
mkdir -p "$held"
mkfifo "$held/clip.mkv"
printf 'ffconcat version 1.0\nfile clip.mkv\n' >"$held/clip.ffconcat"
# Read and write, so the pipe opens at once and never breaks. What is
# written fits the pipe's buffer, so the write never waits.
exec 7<>"$held/clip.mkv"
size=$(stat -c %s "originals/$long")
head -c $((size / 2 < 32768 ? size / 2 : 32768)) "originals/$long" >&7
rm "$work/bin/pelk"
cat >"$work/bin/pelk" <<WRAPPER
#!/usr/bin/env bash
arguments=()
for argument in "\$@"; do
  [ "\$argument" = "originals/$long" ] && argument="$held/clip.ffconcat"
  arguments+=("\$argument")
done
exec "$pelk" "\${arguments[@]}"
WRAPPER
chmod +x "$work/bin/pelk"

folder_recipe=$(recipe folder)
[ -n "$folder_recipe" ] || fail "no folder recipe in $doc"
bash -c "$folder_recipe" >"$work/first.log" 2>&1 &
first=$!
leftover=
while [ "$SECONDS" -lt "$deadline" ]; do
  # The recipe makes clean/ itself, perhaps only after the first look.
  leftover=$(find clean -maxdepth 1 -name '.long clip.mkv.pelk-tmp-*' 2>/dev/null | head -n 1 ||
    true)
  if [ -n "$leftover" ]; then break; fi
  sleep 0.1
done
[ -n "$leftover" ] || fail "the long clip's worker never started: $(cat "$work/first.log")"
# Its process id is in the temporary file's name; kill it as a crash would.
victim=$(basename "$leftover" | sed -E 's/.*\.pelk-tmp-([0-9]+)-.*/\1/')
kill -KILL "$victim"
bounded tail --pid="$first" -f /dev/null
status=0
wait "$first" || status=$?
first=
[ "$status" != 0 ] || fail "the first run succeeded although a worker was killed"
# The second run reads the clip itself.
exec 7>&-
rm "$work/bin/pelk"
ln -s "$pelk" "$work/bin/pelk"
[ -e "$leftover" ] || fail "the killed worker left no temporary file"
[ ! -e "clean/long clip.mkv" ] || fail "the killed worker's clip has an output"

# What the first run finished, by inode and time: not to be cleaned again.
declare -A finished
for name in "${names[@]}"; do
  out="clean/${name%.*}.mkv"
  [ "$name" = "$long" ] && continue
  [ -f "$out" ] || fail "the first run did not clean '$name': $(cat "$work/first.log")"
  finished[$out]=$(stat -c '%i %Y.%y' "$out")
done

bounded bash -c "$folder_recipe" >"$work/second.log" 2>&1 ||
  fail "the second run failed: $(cat "$work/second.log")"
for name in "${names[@]}"; do
  out="clean/${name%.*}.mkv"
  [ -f "$out" ] || fail "no output for '$name'"
  in_frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries \
    stream=nb_read_frames -of csv=p=0 "originals/$name")
  out_frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries \
    stream=nb_read_frames -of csv=p=0 "$out")
  [ "$in_frames" = "$out_frames" ] || fail "'$out' has $out_frames frames of $in_frames"
  if [ -n "${finished[$out]:-}" ] && [ "$(stat -c '%i %Y.%y' "$out")" != "${finished[$out]}" ]; then
    fail "'$out' was cleaned twice"
  fi
done
[ -z "$(find clean -name '*.pelk-tmp-*')" ] || fail "temporary files are left: $(ls -A clean)"
# The job log: every clip once in the first run, the killed one once more.
[ "$(tail -n +2 clean.log | wc -l)" = $((${#names[@]} + 1)) ] ||
  fail "the job log holds other runs than expected: $(cat clean.log)"

# --- A film in parts, joined. ---------------------------------------------
film_dir="$work/film"
mkdir -p "$film_dir"
cd "$film_dir"
printf '2/127.0.0.2\n2/127.0.0.3\n' >machines.txt
film="my film \$(touch pwned).mkv"
ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=96x64:rate=25:duration=5 \
  -f lavfi -i sine=duration=5 -c:v libx264 -g 30 -bf 2 -c:a flac "$film"
film_recipe=$(recipe film | sed -e "s|^film=.*|film='my film \$(touch pwned).mkv'|" -e 's/^step=300$/step=1/')
grep -q '^step=1$' <<<"$film_recipe" || fail "the film recipe sets no step=300"
bounded bash -c "$film_recipe" >"$work/film.log" 2>&1 ||
  fail "the film recipe failed: $(cat "$work/film.log")"
[ "$(ls parts | wc -l)" = 5 ] || fail "expected 5 parts, got: $(ls parts)"
# Again, after a stop say: every part and the join are there already.
bounded bash -c "$film_recipe" >"$work/film-again.log" 2>&1 ||
  fail "the film recipe failed when run again: $(cat "$work/film-again.log")"
grep -q "already exists" "$work/film-again.log" || fail "the second film run did the work again"

bounded "$pelk" --quiet --lossless "$film" whole.mkv
for streams in 0:v 0:a; do
  joined=$(ffmpeg -v error -nostdin -i clean.mkv -map "$streams" -f framemd5 - | grep -v '^#')
  whole=$(ffmpeg -v error -nostdin -i whole.mkv -map "$streams" -f framemd5 - | grep -v '^#')
  [ "$joined" = "$whole" ] || fail "the film in parts differs from one run in $streams"
done

[ -z "$(find "$work" -name pwned)" ] || fail "a file name ran as a command"
echo "parallel over ssh: folder, stop and resume, and film in parts as one run"
