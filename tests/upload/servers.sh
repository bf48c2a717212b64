# The upload tests' and benchmark's servers on 127.0.0.1, each started here and stopped by cleanup:
# start_sftp (OpenSSH's sshd), start_webdav (Apache with mod_dav over TLS), start_ftp (vsftpd with TLS,
# as a throwaway account made here), start_ftps (the same, speaking TLS from the first byte). Each sets
# url, options (veldra-publish's for it), logins (a function: the logins so far) and drop_sessions (ends
# the server's side of every session).
# The caller sets work (a folder of its own), root (the host's folder in it) and secret (a password).
# VELDRA_UPLOAD_EMULATOR, when set, is the command that runs the programs (Wine, for Windows' build):
# emulator holds it and windows says so.
port="" # set by start_server
server_pid="" ftp_user=""
background=() # the caller's own processes, ended with the server
export HOME=$work/home XDG_CONFIG_HOME=$work/config
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
read -r -a emulator <<<"${VELDRA_UPLOAD_EMULATOR:-}"
windows=${emulator[*]:+yes}
# The password file in the user's configuration folder: on Windows %APPDATA%, Wine's own (it sets the
# variable itself), which the tests that use it take in turn.
if [ -n "$windows" ]; then
  netrc=$("${emulator[@]}" winepath -u "$("${emulator[@]}" cmd /c echo %APPDATA% | tr -d '\r')")/veldra/netrc
else
  netrc=$XDG_CONFIG_HOME/veldra/netrc
fi
mkdir -p "$(dirname "$netrc")"
# The TLS servers' name in the URLs: libcurl 7.88 on Windows' TLS (Schannel) matches a certificate's
# DNS names alone, never its IP address, so Windows' build names the host localhost.
tls_host=127.0.0.1
[ -n "$windows" ] && tls_host=localhost
# libssh2 on mbedTLS (Windows' build) knows neither Ed25519 keys nor OpenSSH's own key file format.
ssh_key=(-t ed25519)
[ -n "$windows" ] && ssh_key=(-t ecdsa -m PEM)

cleanup() {
  set +e
  for pid in "${background[@]}"; do kill -9 "$pid"; done 2>/dev/null
  declare -F drop_sessions >/dev/null && drop_sessions # the sessions first: the FTP account is in use till then
  if [ -n "$server_pid" ]; then kill "$server_pid"; wait "$server_pid"; fi 2>/dev/null
  if [ -n "$ftp_user" ]; then userdel -f "$ftp_user"; fi
  rm -f "$netrc"
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}

# A certificate for 127.0.0.1 and localhost, made now.
make_certificate() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1,DNS:localhost \
    -keyout "$work/tls.key" -out "$work/tls.crt" 2>/dev/null
}

start_sftp() {
  ssh-keygen -q "${ssh_key[@]}" -N '' -f "$work/hostkey"
  ssh-keygen -q "${ssh_key[@]}" -N '' -f "$work/userkey"
  cp "$work/userkey.pub" "$work/authorized_keys"
  mkdir -p /run/sshd
  cat >"$work/sshd_config" <<END
Port $port
ListenAddress 127.0.0.1
HostKey $work/hostkey
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
StrictModes no
UsePAM yes
PasswordAuthentication no
KbdInteractiveAuthentication no
Subsystem sftp internal-sftp
LogLevel VERBOSE
END
  /usr/sbin/sshd -D -f "$work/sshd_config" -E "$work/server.log" &
  server_pid=$!
  echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$work/hostkey.pub")" >"$work/known_hosts"
  url="sftp://$(id -un)@127.0.0.1:$port$root/"
  options=(--ssh-key "$work/userkey" --known-hosts "$work/known_hosts")
  logins() { grep -c 'Accepted publickey' "$work/server.log" || true; }
  # The server's side of every session, not the server itself.
  drop_sessions() { for session in $(ps -o pid= --ppid "$server_pid"); do kill "$session" 2>/dev/null || true; done; }
}

start_webdav() {
  make_certificate
  mkdir -p "$work/dav"
  chown www-data "$root" "$work/dav"
  printf 'editor:%s\n' "$(openssl passwd -apr1 "$secret")" >"$work/htpasswd"
  local modules=/usr/lib/apache2/modules
  cat >"$work/httpd.conf" <<END
ServerRoot $work
PidFile $work/httpd.pid
Listen 127.0.0.1:$port
ServerName 127.0.0.1
LoadModule mpm_event_module $modules/mod_mpm_event.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule authn_core_module $modules/mod_authn_core.so
LoadModule authn_file_module $modules/mod_authn_file.so
LoadModule authz_user_module $modules/mod_authz_user.so
LoadModule auth_basic_module $modules/mod_auth_basic.so
LoadModule dav_module $modules/mod_dav.so
LoadModule dav_fs_module $modules/mod_dav_fs.so
LoadModule ssl_module $modules/mod_ssl.so
User www-data
Group www-data
ErrorLog $work/error.log
LogFormat "%k %m %U %>s" keepalive
CustomLog $work/server.log keepalive
DavLockDB $work/dav/lock
DocumentRoot $root
SSLEngine on
SSLCertificateFile $work/tls.crt
SSLCertificateKeyFile $work/tls.key
KeepAliveTimeout 30
MaxKeepAliveRequests 0
<Directory $root>
  Dav On
  AuthType Basic
  AuthName upload
  AuthUserFile $work/htpasswd
  Require valid-user
</Directory>
END
  /usr/sbin/apache2 -f "$work/httpd.conf" -DFOREGROUND &
  server_pid=$!
  url="https://editor@$tls_host:$port/"
  options=(--cacert "$work/tls.crt")
  (umask 077 && printf 'machine %s login editor password %s\n' "$tls_host" "$secret" >"$netrc")
  # A new connection's first request has kept no other alive.
  logins() { awk '$1 == 0' "$work/server.log" | wc -l; }
  drop_sessions() { for session in $(ps -o pid= --ppid "$server_pid"); do kill -9 "$session" 2>/dev/null || true; done; }
}

start_ftp() {
  make_certificate
  ftp_user=veldraup$RANDOM
  useradd -M -d "$root" -s /bin/sh "$ftp_user" # PAM asks for a shell of /etc/shells
  echo "$ftp_user:$secret" | chpasswd
  chown "$ftp_user" "$root"
  cat >"$work/vsftpd.conf" <<END
listen=YES
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
check_shell=NO
pam_service_name=vsftpd
seccomp_sandbox=NO
pasv_enable=YES
pasv_min_port=$((port + 1))
pasv_max_port=$((port + 20))
ssl_enable=YES
implicit_ssl=${ftp_implicit_tls:-NO}
force_local_logins_ssl=YES
force_local_data_ssl=YES
require_ssl_reuse=NO
rsa_cert_file=$work/tls.crt
rsa_private_key_file=$work/tls.key
secure_chroot_dir=$work/empty
vsftpd_log_file=$work/server.log
xferlog_enable=YES
log_ftp_protocol=YES
END
  mkdir -p "$work/empty"
  /usr/sbin/vsftpd "$work/vsftpd.conf" &
  server_pid=$!
  url="${ftp_scheme:-ftp}://$ftp_user@$tls_host:$port/"
  options=(--cacert "$work/tls.crt")
  (umask 077 && printf 'machine %s login %s password %s\n' "$tls_host" "$ftp_user" "$secret" >"$netrc")
  logins() { grep -c 'OK LOGIN' "$work/server.log" || true; }
  # A session is a process of vsftpd's and the account's process under it: both end.
  drop_sessions() {
    for session in $(ps -o pid= --ppid "$server_pid"); do
      pkill -9 -P "$session" || true
      kill -9 "$session" 2>/dev/null || true
    done
  }
}

# vsftpd speaking TLS from the first byte (implicit TLS, ftps://).
start_ftps() { ftp_implicit_tls=YES ftp_scheme=ftps start_ftp; }

# One bucket, "site", whose objects are the files under the host's folder.
start_s3() {
  make_certificate
  mkdir -p "$work/s3-incoming"
  : >"$work/server.log"
  S3_SECRET=$secret python3 "$(dirname "${BASH_SOURCE[0]}")/s3_server.py" --port "$port" --root "$root" \
    --bucket site --region test-region-1 --access-key VELDRATESTKEY --cert "$work/tls.crt" --key "$work/tls.key" \
    --log "$work/server.log" --incoming "$work/s3-incoming" &
  server_pid=$!
  url="s3://VELDRATESTKEY@$tls_host:$port/site/"
  options=(--cacert "$work/tls.crt" --s3-region test-region-1)
  (umask 077 && printf 'machine %s login VELDRATESTKEY password %s\n' "$tls_host" "$secret" >"$netrc")
  # A connection's first request is logged with none before it.
  logins() { awk '$1 == 0' "$work/server.log" | wc -l; }
  drop_sessions() { kill -USR1 "$server_pid"; }
}

# Starts the named server and waits until it listens. Each kind takes its port from a band of its own,
# so that the upload tests, which run side by side, never meet on one (an FTP server also takes the 20
# ports after its own for data).
start_server() {
  local kinds=(sftp webdav ftp ftps s3) band=0
  for i in "${!kinds[@]}"; do [ "${kinds[$i]}" = "$1" ] && band=$i; done
  port=$((20000 + band * 6000 + RANDOM % 5900))
  "start_$1"
  listening() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
  for _ in $(seq 100); do listening && return 0; sleep 0.05; done
  echo "the server did not start: $(cat "$work"/*.log 2>/dev/null | tail -3)" >&2
  return 1
}
