#!/usr/bin/env bash
# Tries the README's two commands on a minimal Debian 12 made here with debootstrap, the way a
# new user with a freshly installed machine would run them. Needs root; takes a while.
#
#   sudo scripts/check-fresh.sh [--worktree] [--cache FILE | --reuse DIR] [--keep] [--only-run]
#
#   --worktree    copy the work tree as it is (without build/ and node_modules/) instead of the
#                 last commit
#   --cache FILE  reuse the freshly bootstrapped system saved in FILE (made there when missing)
#   --keep        leave the system in place afterwards (its path is printed)
#   --reuse DIR   run again in a system left by --keep (its build folders kept, the project
#                 copied over them); implies --keep
#   --only-run    skip the test command
#
# Environment: RUN_TIMEOUT (default 3600 s until the banner), TEST_TIMEOUT (default 14400 s),
# MIRROR (default: the machine's own Debian mirror), CHECK_FRESH_LOGS (default build/check-fresh).
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD

SUITE=bookworm
BANNER="Ready at:"
CHROOT_PROJECT=/root/torvik-ats-setup
CHROOT_PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

copy_worktree=false
cache=""
keep=false
reuse=""
only_run=false
while [ $# -gt 0 ]; do
  case "$1" in
    --worktree) copy_worktree=true ;;
    --cache) cache=$(realpath -m "$2"); shift ;;
    --keep) keep=true ;;
    --reuse) reuse=$(realpath "$2"); keep=true; shift ;;
    --only-run) only_run=true ;;
    *) echo "unknown option: $1 (see the top of $0)" >&2; exit 2 ;;
  esac
  shift
done

if [ "$(id -u)" -ne 0 ]; then
  echo "check-fresh.sh needs root (debootstrap, chroot and mounts): sudo $0" >&2
  exit 2
fi

log_dir=$(realpath -m "${CHECK_FRESH_LOGS:-build/check-fresh}")
mkdir -p "$log_dir"
stamp=$(date +%Y%m%d-%H%M%S)
log="$log_dir/$stamp.log"
if [ -n "$reuse" ]; then
  root=$reuse
else
  root=$(realpath "$(mktemp -d "${TMPDIR:-/var/tmp}/check-fresh.XXXXXX")")
  chmod 755 "$root"
fi
mounted=()
results=()
failed=false

say() { echo "[check-fresh $(date +%H:%M:%S)] $*" | tee -a "$log"; }

# "URI SUITE" for every enabled binary source, from one-line .list and deb822 .sources files.
host_sources() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$file" | awk '$1 == "deb" { print $2, $3 }'
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk '
      function flush(   n, m, i, j, u, s) {
        if (types ~ /(^|[ \t])deb([ \t]|$)/ && enabled != "no") {
          n = split(uris, u, /[ \t]+/); m = split(suites, s, /[ \t]+/)
          for (i = 1; i <= n; i++) for (j = 1; j <= m; j++) if (u[i] != "" && s[j] != "") print u[i], s[j]
        }
        types = uris = suites = ""; enabled = "yes"
      }
      BEGIN { enabled = "yes" }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]/ { next }
      {
        key = tolower($0); sub(/:.*/, "", key)
        value = $0; sub(/^[^:]*:[ \t]*/, "", value); sub(/[ \t]+$/, "", value)
        if (key == "types") types = value
        else if (key == "uris") uris = value
        else if (key == "suites") suites = value
        else if (key == "enabled") enabled = tolower(value)
      }
      END { flush() }' "$file"
  done
}

mirror_for() {
  host_sources | awk -v suite="$1" '$2 == suite { sub(/\/+$/, "", $1); print $1; exit }'
}

# Every mount point at or below the system's root, deepest first: the ones recorded here and the
# ones made inside (run/netns and its namespaces, a test's leftovers). mountinfo escapes blanks as
# octal; a reverse sort puts a folder's mounts before the folder's own.
mounts_below_root() {
  awk -v root="$root" '{
      path = $5
      while (match(path, /\\[0-7][0-7][0-7]/)) {
        code = substr(path, RSTART + 1, 3)
        path = substr(path, 1, RSTART - 1) sprintf("%c", (substr(code, 1, 1) * 64) + (substr(code, 2, 1) * 8) + substr(code, 3, 1)) substr(path, RSTART + 4)
      }
      if (path == root || index(path, root "/") == 1) print path
    }' /proc/self/mountinfo | sort -ru
}

unmount_all() {
  local index path round
  # Several rounds: a mount point may carry more than one mount.
  for ((round = 0; round < 5; round++)); do
    [ -n "$(mounts_below_root)" ] || break
    while IFS= read -r path; do
      umount "$path" 2>/dev/null || umount -l "$path" 2>/dev/null || true
    done < <(mounts_below_root)
  done
  for ((index = ${#mounted[@]} - 1; index >= 0; index--)); do
    ! mountpoint -q "${mounted[index]}" || umount -l "${mounted[index]}" || true
  done
  mounted=()
}

# Whatever is still running inside (a server, wineserver, Xvfb) would keep the mounts busy.
stop_chroot_processes() {
  local pid
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && kill -KILL "$pid" 2>/dev/null
  done
  return 0
}

cleanup() {
  local status=$?
  stop_chroot_processes
  sleep 1
  unmount_all
  if $keep; then
    echo "The system stays in $root"
  elif [ -n "$(mounts_below_root)" ]; then
    echo "Not removing $root: still mounted there:" >&2
    mounts_below_root >&2
  elif [ -d "$root" ]; then
    # Never through a mount left behind: only the temporary folder's own file system.
    rm -rf --one-file-system "$root"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

mount_in() {
  local target="$root$2"
  mkdir -p "$target"
  mount "${@:3}" "$1" "$target"
  mounted+=("$target")
}

bootstrap() {
  if [ -n "$cache" ] && [ -f "$cache" ]; then
    say "unpacking the cached fresh system $cache"
    tar -xzf "$cache" -C "$root"
    return
  fi
  bash scripts/setup.sh debootstrap
  local mirror=${MIRROR:-$(mirror_for "$SUITE")}
  if [ -z "$mirror" ]; then
    mirror=http://deb.debian.org/debian
    say "no $SUITE source in this machine's apt sources; using $mirror"
  fi
  say "debootstrap --variant=minbase $SUITE from $mirror"
  debootstrap --variant=minbase "$SUITE" "$root" "$mirror" >>"$log" 2>&1
  write_chroot_sources "$mirror"
  if [ -n "$cache" ]; then
    say "saving the fresh system to $cache"
    mkdir -p "$(dirname "$cache")"
    tar -czf "$cache" -C "$root" .
  fi
}

# The same suites a Debian 12 installation lists, from this machine's mirrors.
write_chroot_sources() {
  local mirror=$1 security
  security=$(mirror_for "$SUITE-security")
  rm -f "$root/etc/apt/sources.list"
  {
    printf 'Types: deb\nURIs: %s\nSuites: %s %s-updates\nComponents: main\n' "$mirror" "$SUITE" "$SUITE"
    printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
    if [ -n "$security" ]; then
      printf '\nTypes: deb\nURIs: %s\nSuites: %s-security\nComponents: main\n' "$security" "$SUITE"
      printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n'
    fi
  } >"$root/etc/apt/sources.list.d/debian.sources"
}

# debootstrap writes no /etc/hosts; Debian's installer writes this one (without it, "localhost"
# goes to DNS).
write_hosts() {
  cat >"$root/etc/hosts" <<EOF
127.0.0.1	localhost
127.0.1.1	$(hostname)

# The following lines are desirable for IPv6 capable hosts
::1     localhost ip6-localhost ip6-loopback
ff02::1 ip6-allnodes
ff02::2 ip6-allrouters
EOF
}

# The certificate authorities and npm settings this machine has, as a new one of its kind would.
copy_machine_settings() {
  local path npm_global
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  write_hosts
  for path in /etc/ssl/certs /usr/local/share/ca-certificates /etc/npmrc; do
    [ -e "$path" ] || continue
    mkdir -p "$root$(dirname "$path")"
    cp -a "$path" "$root$(dirname "$path")/"
    say "copied $path"
  done
  npm_global=$(npm config get globalconfig 2>/dev/null || true)
  if [ -f "$npm_global" ] && ! cmp -s "$npm_global" /etc/npmrc; then
    # Debian's npm reads /etc/npmrc; another npm's global settings belong there too.
    cat "$npm_global" >>"$root/etc/npmrc"
    say "copied $npm_global into /etc/npmrc"
  fi
  if [ -f "$HOME/.npmrc" ]; then
    install -m 600 "$HOME/.npmrc" "$root/root/.npmrc"
    say "copied $HOME/.npmrc"
  fi
}

# The project as a tar stream on stdout (so its messages go to stderr).
project_as_tar() {
  if $copy_worktree || ! git -C "$project" rev-parse --verify -q HEAD >/dev/null 2>&1; then
    say "copying the work tree (without build/ and node_modules/)" >&2
    tar -C "$project" --exclude=./build --exclude=node_modules --exclude=.git -cf - .
  else
    say "copying the last commit, $(git -C "$project" log -1 --format='%h %s' | cut -c1-70)" >&2
    git -C "$project" archive HEAD
  fi
}

# Into a reused system only the files that changed, so its builds stay incremental.
copy_changed_files() {
  local from=$1 to=$2 file
  (cd "$from" && find . -type f -print0) | while IFS= read -r -d '' file; do
    cmp -s "$from/$file" "$to/$file" && continue
    mkdir -p "$(dirname "$to/$file")"
    cp --preserve=mode "$from/$file" "$to/$file"
  done
}

copy_project() {
  local target="$root$CHROOT_PROJECT" staging
  mkdir -p "$target"
  if [ -z "$reuse" ]; then
    project_as_tar | tar -C "$target" -xf -
    return
  fi
  staging=$(mktemp -d)
  project_as_tar | tar -C "$staging" -xf -
  copy_changed_files "$staging" "$target"
  rm -rf "$staging"
}

mount_system() {
  # "ip netns exec" remounts the root as a slave, which only a mount point can be: the system is
  # bound onto itself first, private so that nothing mounted inside shows up on this machine's
  # root as well.
  mount --bind "$root" "$root"
  mounted+=("$root")
  mount --make-private "$root"
  mount_in proc /proc -t proc
  mount_in sysfs /sys -t sysfs
  mount_in /dev /dev --bind
  mount --make-private "$root/dev"
  mount_in devpts /dev/pts -t devpts -o newinstance,ptmxmode=0666
  mount_in shm /dev/shm -t tmpfs -o mode=1777
}

# Runs a command line in the project folder inside, as root with a login's plain environment.
inside() {
  chroot "$root" /usr/bin/env -i HOME=/root PATH="$CHROOT_PATH" LANG=C.UTF-8 TERM=dumb \
    ${http_proxy:+http_proxy=$http_proxy} ${https_proxy:+https_proxy=$https_proxy} \
    ${no_proxy:+no_proxy=$no_proxy} \
    /bin/bash -c "cd $CHROOT_PROJECT && $1"
}

record() { # name status seconds step_log
  local verdict=PASS
  [ "$2" -eq 0 ] || { verdict=FAIL; failed=true; }
  results+=("$(printf '%-22s %s  %4dm%02ds  exit %-3s %s' "$1" "$verdict" $(($3 / 60)) $(($3 % 60)) "$2" "$4")")
  say "$1: $verdict after $(($3 / 60))m$(($3 % 60))s (exit $2)"
  [ "$2" -eq 0 ] || { echo "--- last lines of $4:"; tail -n 25 "$4"; echo "---"; }
}

# The run command until its banner, then Ctrl+C (SIGINT to its process group); it must exit 0.
check_run_command() {
  local step_log="$log_dir/$stamp-run.log" start=$SECONDS deadline status=0 pid
  say "./scripts/run.sh (until \"$BANNER\", then Ctrl+C); output in $step_log"
  set -m
  inside ./scripts/run.sh >"$step_log" 2>&1 </dev/null &
  pid=$!
  set +m
  deadline=$((SECONDS + ${RUN_TIMEOUT:-3600}))
  while ! grep -q "$BANNER" "$step_log" && kill -0 "$pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
    sleep 2
  done
  if grep -q "$BANNER" "$step_log"; then
    local to_banner=$((SECONDS - start))
    sleep 1
    kill -INT -- "-$pid" 2>/dev/null || true
    wait "$pid" || status=$?
    record "run.sh to banner" 0 "$to_banner" "$step_log"
    record "run.sh Ctrl+C exit" "$status" $((SECONDS - start - to_banner)) "$step_log"
  else
    kill -TERM -- "-$pid" 2>/dev/null || true
    wait "$pid" || status=$?
    say "no banner (timed out or the command ended)"
    record "run.sh to banner" "$((status == 0 ? 1 : status))" $((SECONDS - start)) "$step_log"
  fi
}

check_test_command() {
  local step_log="$log_dir/$stamp-test.log" start=$SECONDS status=0
  say "./scripts/test.sh; output in $step_log"
  # In the background, so that a signal to this script stops the wait at once.
  inside "timeout --kill-after=60 ${TEST_TIMEOUT:-14400} ./scripts/test.sh" >"$step_log" 2>&1 </dev/null &
  wait $! || status=$?
  record "test.sh" "$status" $((SECONDS - start)) "$step_log"
}

say "log: $log; system in $root"
overall_start=$SECONDS
bootstrap_start=$SECONDS
if [ -z "$reuse" ]; then
  bootstrap
  copy_machine_settings
fi
copy_project
mount_system
record "$([ -n "$reuse" ] && echo "reused Debian 12" || echo "fresh Debian 12")" 0 $((SECONDS - bootstrap_start)) "$log"
check_run_command
$only_run || check_test_command

echo
echo "== check-fresh summary (minimal Debian 12, $(date '+%F %H:%M'), total $(((SECONDS - overall_start) / 60)) min)"
printf '%s\n' "${results[@]}" | tee -a "$log"
if $failed; then
  echo "FAIL: see the logs above ($log_dir/$stamp*)" | tee -a "$log"
  exit 1
fi
if $only_run; then
  echo "PASS: the run command works on a minimal Debian 12; the test command was skipped (logs: $log_dir/$stamp*)" | tee -a "$log"
else
  echo "PASS: both README commands work on a minimal Debian 12 (logs: $log_dir/$stamp*)" | tee -a "$log"
fi
