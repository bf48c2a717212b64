#!/usr/bin/env bash
# veldra-publish --upload against a real server on 127.0.0.1, started and stopped here: one table of
# cases (the same for every server), then the security cases that the server's scheme can show.
# usage: upload_test.sh sftp|webdav|ftp|ftps|s3 VELDRA_PUBLISH VELDRA_SITE_FIXTURE
# (VELDRA_UPLOAD_EMULATOR: the command that runs them, Wine for the Windows build's.)
set -euo pipefail
server=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/veldra-upload-$server.XXXXXX")
chmod 755 "$work"
out=$work/out root=$work/host
mkdir -p "$out" "$root"
fail() { echo "FAIL [$server] $*" >&2; exit 1; }
secret="s3cr3t-$RANDOM-pass"
upload_env=()

# shellcheck source=servers.sh
. "$(dirname "$0")/servers.sh"
trap cleanup EXIT
publish=("${emulator[@]}" "$2") fixture=("${emulator[@]}" "$3")
start_server "$server" || fail "no server"
upload() { env "${upload_env[@]}" "${publish[@]}" --upload "$url" --out "$out" "${options[@]}" "$@"; }
# A slow upload in the background, its process in $pid (env runs it in its own place).
slow_upload() {
  env VELDRA_UPLOAD_MAX_SPEED="$1" "${publish[@]}" --upload "$url" --out "$out" "${options[@]}" &
  pid=$!
  background+=("$pid")
}
# The host's copy equals the folder's published files, and holds nothing of the system's own.
host_equals_folder() {
  local mine theirs
  mine=$(cd "$out" && find . -type f ! -name '.veldra-*' | sort | xargs -r sha256sum)
  # (Apache's own temporary files stay where the test killed its worker.)
  theirs=$(cd "$root" && find . -type f ! -name 'foreign.txt' ! -name '.davfs.tmp*' | sort | xargs -r sha256sum)
  [ "$mine" = "$theirs" ] || fail "$1: the host's copy differs: $(diff <(echo "$mine") <(echo "$theirs") | head -5)"
}
# Kills a background upload as a crash would. Windows closes a dead program's sockets; Wine 8 keeps them
# open in its server when a transfer on them was pending, so the host's side of that session lives on (on
# vsftpd it keeps the upload's lock on the temporary file, and the resume waits for it in vain). Under Wine
# the test ends those sessions itself, as the closed sockets would.
kill_upload() {
  kill -9 "$1"; wait "$1" 2>/dev/null || true
  [ -z "${windows:-}" ] || drop_sessions
}
inode() { stat -c %i "$root/$1"; }
journal() { cat "$out"/.veldra-upload-*.journal 2>/dev/null || true; }
wait_for() { # a condition, within ten seconds or as many as given (three times as long under Wine)
  local factor=1
  [ -n "${windows:-}" ] && factor=3
  for _ in $(seq $((${2:-10} * 20 * factor))); do eval "$1" && return 0; sleep 0.05; done
  fail "waited in vain for: $1"
}
# Sheets Z1.htm to Z<n>.htm of about size bytes: "seed n [size]".
sheets() {
  local seed=$1 n=$2 size=${3:-1500} args=()
  for i in $(seq "$n"); do args+=("Z$i.htm=$((size + i)):$seed$i"); done
  echo "${args[@]}"
}

case_first_upload() {
  # shellcheck disable=SC2046
  "${fixture[@]}" "$out" $(sheets 1 30) ZRepIndex.htm=900:1 cust.txt=700:1 ZAllRepairs.htm=3000000:1
  upload || fail "first upload"
  host_equals_folder "first upload"
  [ "$(logins)" = 1 ] || fail "first upload: $(logins) logins, not one"
}
case_nothing_changed() {
  upload || fail "nothing changed"
  [ "$(logins)" = 1 ] || fail "nothing changed: a connection was made"
}
case_edits() {
  local before; before=$(logins)
  "${fixture[@]}" "$out" Z1.htm=1501:99 Z2.htm=4000:2 Znew.htm=10:5
  [ "$(stat -c %s "$root/Z1.htm")" = 1501 ] || fail "the same-size edit is not of the same size"
  upload || fail "edits"
  host_equals_folder "a same-size edit, a grown file, a new file"
  [ "$(logins)" = $((before + 1)) ] || fail "edits: not one login"
}
case_removed() {
  echo "not ours" >"$root/foreign.txt"
  "${fixture[@]}" "$out" -Z3.htm
  upload || fail "removal"
  [ ! -e "$root/Z3.htm" ] || fail "the removed sheet is still on the host"
  [ -e "$root/foreign.txt" ] || fail "a file the system did not send was removed"
  host_equals_folder "removal"
}
case_killed_then_rerun() {
  # shellcheck disable=SC2046
  "${fixture[@]}" "$out" $(sheets 2 15 200000)
  local pid; slow_upload 1000000
  wait_for '[ "$(journal | grep -c "^F ")" -ge 5 ]'
  kill_upload $pid
  local done_names; done_names=$(journal | awk '/^F /{print $4}')
  declare -A kept; for name in $done_names; do kept[$name]=$(inode "$name"); done
  upload || fail "the rerun after a kill"
  host_equals_folder "the rerun after a kill"
  for name in $done_names; do
    [ "$(inode "$name")" = "${kept[$name]}" ] || fail "the rerun sent $name again, which the killed run had sent"
  done
}
case_killed_in_big_file() {
  local old; old=$(sha256sum <"$root/ZAllRepairs.htm")
  "${fixture[@]}" "$out" ZAllRepairs.htm=6000000:2
  local pid; slow_upload 2000000
  if [ "$server" = webdav ]; then
    sleep 1
  elif [ "$server" = s3 ]; then # (the server's part of the body, which no one sees)
    wait_for '[ "$(find "$work/s3-incoming" -type f -size +1000k | wc -l)" -ge 1 ]'
  else
    wait_for '[ "$(find "$root" -name ".veldra-*.tmp" -size +1000k | wc -l)" -ge 1 ]'
  fi
  kill_upload $pid
  [ "$(sha256sum <"$root/ZAllRepairs.htm")" = "$old" ] || fail "a part of the big file stands under its name"
  local part; part=$(find "$root" -name '.veldra-*.tmp' | head -1)
  local part_inode=""; [ -n "$part" ] && part_inode=$(stat -c %i "$part")
  upload || fail "the resume of the big file"
  host_equals_folder "the resume of the big file"
  [ -z "$(find "$root" -name '.veldra-*')" ] || fail "a temporary file is left on the host"
  if [ "$server" != webdav ] && [ "$server" != s3 ]; then
    [ "$(inode ZAllRepairs.htm)" = "$part_inode" ] || fail "the big file was sent anew, not resumed ($part)"
  fi
}
case_session_dropped() {
  local before; before=$(logins)
  # shellcheck disable=SC2046
  "${fixture[@]}" "$out" $(sheets 3 15 200000)
  local pid; slow_upload 1000000
  wait_for '[ "$(journal | grep -c "^F ")" -ge 3 ]'
  drop_sessions
  wait $pid || fail "no retry after the server dropped the session"
  host_equals_folder "the retry"
  [ "$(logins)" -ge $((before + 2)) ] || fail "the retry made no fresh connection"
}

case_after_every_watch_run() {
  local tables=$work/tables site=$work/site host=$root/watch
  mkdir -p "$tables" "$site"
  cp "$(dirname "$0")"/../../samples/*.DBF "$tables"/
  # (The tables named from their folder: on Windows an argument that starts with / is an option.)
  (cd "$tables" && exec env VELDRA_WATCH_POLL_MS=50 "${publish[@]}" --all --watch --remove-stale --out "$site" \
    --upload "${url}watch/" "${options[@]}" REPAIRS.DBF) &
  local watch=$!
  background+=("$watch")
  # (A whole site, published and sent: a minute, for the sanitizers' builds.)
  wait_for '[ -e "$host/ZRepIndex.htm" ] && [ "$(find "$site" -name "*.htm" | wc -l)" = "$(find "$host" -name "*.htm" | wc -l)" ]' 60
  # The second record made a copy of the first, in one write as a program saving a record makes it: the
  # lists and sheets change, and the watch publishes and sends them. (Written a byte at a time, a pause
  # longer than the test's short poll could let the watch publish a half-changed table.)
  local header length
  header=$(od -An -tu2 -j8 -N2 "$tables/REPAIRS.DBF" | tr -d ' ')
  length=$(od -An -tu2 -j10 -N2 "$tables/REPAIRS.DBF" | tr -d ' ')
  pages() { (cd "$1" && cat ./*.htm ./*.txt | sha256sum); }
  local before; before=$(pages "$site")
  dd if="$tables/REPAIRS.DBF" of="$tables/REPAIRS.DBF" bs="$length" count=1 iflag=skip_bytes skip="$header" \
    oflag=seek_bytes seek=$((header + length)) conv=notrunc status=none
  wait_for '[ "$(pages "$site")" != "$before" ]' 60
  wait_for '[ "$(pages "$host")" = "$(pages "$site")" ]' 60
  # Wine turns SIGINT into Windows' Ctrl+C, and ends the program at once on SIGTERM.
  kill -"$([ -n "$windows" ] && echo INT || echo TERM)" $watch
  wait $watch || fail "the watch ended with a failure"
  for page in "$site"/*.htm "$site"/*.txt; do
    cmp -s "$page" "$host/$(basename "$page")" || fail "after the watch's run, $(basename "$page") differs on the host"
  done
}

for case in first_upload nothing_changed edits removed killed_then_rerun killed_in_big_file session_dropped \
  after_every_watch_run; do
  case_$case
  echo "ok [$server] $case"
done

# Security: what goes wrong says what, and never a secret.
refused() { # expected status, text the message holds, then the command
  local status=$1 text=$2; shift 2
  local got=0; "$@" >"$work/said" 2>&1 || got=$?
  [ "$got" = "$status" ] || fail "security: $* gave $got, not $status: $(head -3 "$work/said")"
  grep -q -- "$text" "$work/said" || fail "security: no \"$text\" in: $(head -3 "$work/said")"
  ! grep -q -- "$secret" "$work/said" || fail "security: the password is shown"
}
"${fixture[@]}" "$out" Z1.htm=1501:7
case $server in
sftp)
  fingerprint=$(ssh-keygen -lf "$work/hostkey.pub" -E sha256 | awk '{print $2}')
  : >"$work/empty_known_hosts"
  refused 1 "$fingerprint" upload --known-hosts "$work/empty_known_hosts"
  ssh-keygen -q "${ssh_key[@]}" -N '' -f "$work/otherkey"
  echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$work/otherkey.pub")" >"$work/changed_known_hosts"
  refused 1 "has changed" upload --known-hosts "$work/changed_known_hosts"
  refused 1 "$fingerprint" upload --host-key-sha256 "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
  upload --host-key-sha256 "$fingerprint" || fail "security: the right pin was refused"
  ;;
webdav | ftp | ftps | s3)
  refused 2 "password in the URL" "${publish[@]}" --upload "${url/@/:$secret@}" --out "$out"
  if [ "$server" = webdav ] || [ "$server" = s3 ]; then
    refused 2 "allow-plain" "${publish[@]}" --upload "http://127.0.0.1:$port/" --out "$out"
  else
    # The server offers TLS: without --allow-plain it must be used, with it as well.
    :
  fi
  if [ -z "$windows" ]; then
    refused 1 "certificate" "${publish[@]}" --upload "$url" --out "$out" "${options[@]:2}" # all but --cacert
    chmod 644 "$netrc"
    refused 1 "may be read by others" upload
    chmod 600 "$netrc"
  else
    # Not on Wine: its Schannel (on GnuTLS) takes a certificate that no trusted authority signed when
    # no --cacert names one, where Windows' refuses it; and Windows has no POSIX permissions, the
    # password file being kept private by the profile's access rights.
    echo "skipped [$server] an unknown certificate, a password file readable by others (Wine)"
  fi
  upload_env=(VELDRA_UPLOAD_PASSWORD=wrong-password)
  case $server in webdav) answer=401 ;; s3) answer=403 ;; *) answer=530 ;; esac
  refused 1 "$answer" upload
  upload_env=()
  if [ "$server" = s3 ]; then
    grep -q " 403 SignatureDoesNotMatch$" "$work/server.log" || fail "security: the wrong secret was not refused for its signature"
    refused 1 "400" upload --s3-region other-region-1
    grep -q " 400 AuthorizationHeaderMalformed$" "$work/server.log" || fail "security: a wrong region was not refused"
  fi
  "${fixture[@]}" "$out" Z1.htm=1501:8
  upload --upload-trace >"$work/trace" 2>&1 || fail "security: the traced upload: $(tail -3 "$work/trace")"
  grep -q -E 'PASS \*\*\*\*|Authorization: \*\*\*\*' "$work/trace" || fail "security: the trace shows no login"
  ! grep -q -- "$secret" "$work/trace" || fail "security: the trace shows the password"
  ! grep -q -- "$(printf '%s' "editor:$secret" | base64)" "$work/trace" || fail "security: the trace shows the credentials"
  ;;
esac
echo "ok [$server] security"
