#!/usr/bin/env python3
"""An S3-compatible server for the upload tests: one bucket, path-style, over TLS, on 127.0.0.1.

It checks every request as S3 does: AWS Signature V4 with the one access key and its secret (read from the
environment variable S3_SECRET, never from the command line), the region in the credential's scope, the
date, and x-amz-content-sha256 against the body. Objects are files under --root, written whole before they
take their name. Each request is logged as "<requests before it on its connection> METHOD path status
[S3's error code]", so
the connections are the lines that start with 0. SIGUSR1 ends every open connection (a dropped session).
"""

import argparse
import datetime
import hashlib
import hmac
import os
import signal
import socket
import ssl
import tempfile
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

EMPTY_SHA256 = hashlib.sha256(b"").hexdigest()


class S3Error(Exception):
    def __init__(self, status, code, message):
        super().__init__(message)
        self.status, self.code, self.message = status, code, message


def hmac_sha256(key, text):
    return hmac.new(key, text.encode(), hashlib.sha256).digest()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive: one connection for a whole upload

    def setup(self):
        super().setup()
        self.requests = 0
        with self.server.lock:
            self.server.open_connections.add(self.connection)

    def finish(self):
        with self.server.lock:
            self.server.open_connections.discard(self.connection)
        super().finish()

    def log_message(self, *args):
        pass

    def do_PUT(self):
        self.handle_s3(self.put)

    def do_DELETE(self):
        self.handle_s3(self.delete)

    def do_HEAD(self):
        self.handle_s3(self.head)

    def handle_s3(self, operation):
        status, code, self.body_read = 500, "", False
        try:
            self.check_signature()
            path = self.object_path()
            status, headers, body = operation(path)
        except S3Error as error:
            status, code, headers = error.status, " " + error.code, {"Content-Type": "application/xml"}
            body = (f"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>{error.code}</Code>"
                    f"<Message>{error.message}</Message></Error>").encode()
            self.skip_body()
        except (OSError, ValueError):
            status, self.close_connection = "-", True  # the client went away in the middle
            return
        finally:
            with open(self.server.log, "a") as log:
                log.write(f"{self.requests} {self.command} {self.path} {status}{code}\n")
            self.requests += 1
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        if "Content-Length" not in headers:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    # The object's file under the root, from a path-style URL: /bucket/key.
    def object_path(self):
        raw = urllib.parse.urlsplit(self.path).path
        bucket, _, key = raw.lstrip("/").partition("/")
        if bucket != self.server.bucket:
            raise S3Error(404, "NoSuchBucket", "The specified bucket does not exist")
        key = urllib.parse.unquote(key)
        if not key or key.endswith("/") or any(part in ("", ".", "..") for part in key.split("/")):
            raise S3Error(400, "InvalidArgument", "A key this server does not store")
        return os.path.join(self.server.root, *key.split("/"))

    def check_signature(self):
        fields = self.headers.get("Authorization", "")
        algorithm, _, rest = fields.partition(" ")
        parts = dict(part.strip().split("=", 1) for part in rest.split(",") if "=" in part)
        if algorithm != "AWS4-HMAC-SHA256" or not {"Credential", "SignedHeaders", "Signature"} <= parts.keys():
            raise S3Error(403, "AccessDenied", "Access Denied")
        key, date, region, service, terminal = (parts["Credential"].split("/") + [""] * 5)[:5]
        if key != self.server.access_key:
            raise S3Error(403, "InvalidAccessKeyId", "The access key you provided does not exist")
        if region != self.server.region or service != "s3" or terminal != "aws4_request":
            raise S3Error(400, "AuthorizationHeaderMalformed", f"The scope names region {region!r}")
        stamp = self.headers.get("x-amz-date", "")
        try:
            when = datetime.datetime.strptime(stamp, "%Y%m%dT%H%M%SZ").replace(tzinfo=datetime.timezone.utc)
        except ValueError:
            raise S3Error(403, "AccessDenied", "No valid x-amz-date") from None
        if not stamp.startswith(date) or abs(datetime.datetime.now(datetime.timezone.utc) - when).total_seconds() > 900:
            raise S3Error(403, "RequestTimeTooSkewed", "The request's date is not now")
        payload = self.headers.get("x-amz-content-sha256")
        if payload is None:
            raise S3Error(400, "InvalidRequest", "Missing required header for this request: x-amz-content-sha256")
        signed = parts["SignedHeaders"].split(";")
        if not {"host", "x-amz-date", "x-amz-content-sha256"} <= set(signed):
            raise S3Error(403, "AccessDenied", "host, x-amz-date and x-amz-content-sha256 must be signed")
        split = urllib.parse.urlsplit(self.path)
        query = "&".join(sorted(pair if "=" in pair else pair + "=" for pair in split.query.split("&") if pair))
        canonical_headers = "".join(f"{name}:{' '.join(self.headers.get(name, '').split())}\n" for name in signed)
        canonical = "\n".join([self.command, split.path, query, canonical_headers, ";".join(signed), payload])
        scope = f"{date}/{region}/s3/aws4_request"
        to_sign = "\n".join(["AWS4-HMAC-SHA256", stamp, scope, hashlib.sha256(canonical.encode()).hexdigest()])
        signing_key = ("AWS4" + self.server.secret).encode()
        for step in (date, region, "s3", "aws4_request"):
            signing_key = hmac_sha256(signing_key, step)
        expected = hmac.new(signing_key, to_sign.encode(), hashlib.sha256).hexdigest()
        if not hmac.compare_digest(expected, parts["Signature"]):
            raise S3Error(403, "SignatureDoesNotMatch",
                          "The request signature we calculated does not match the signature you provided")
        self.payload = payload

    # The body into a file beside the root, checked, then under its name whole.
    def put(self, path):
        length = self.headers.get("Content-Length")
        if length is None or not length.isdigit():
            raise S3Error(411, "MissingContentLength", "You must provide the Content-Length HTTP header")
        left, digest, etag = int(length), hashlib.sha256(), hashlib.md5()
        self.body_read = True
        with tempfile.NamedTemporaryFile(dir=self.server.incoming, delete=False) as part:
            try:
                while left > 0:
                    chunk = self.rfile.read(min(left, 1 << 16))
                    if not chunk:
                        raise ValueError("the body ended early")
                    part.write(chunk)
                    digest.update(chunk)
                    etag.update(chunk)
                    left -= len(chunk)
                part.close()
                if self.payload != "UNSIGNED-PAYLOAD" and self.payload != digest.hexdigest():
                    raise S3Error(400, "XAmzContentSHA256Mismatch",
                                  "The provided 'x-amz-content-sha256' header does not match what was computed")
                os.makedirs(os.path.dirname(path), exist_ok=True)
                os.replace(part.name, path)
            finally:
                if os.path.exists(part.name):
                    os.unlink(part.name)
        return 200, {"ETag": f'"{etag.hexdigest()}"'}, b""

    def delete(self, path):
        self.check_empty_body()
        if os.path.isfile(path):
            os.unlink(path)
        return 204, {}, b""

    def head(self, path):
        self.check_empty_body()
        if not os.path.isfile(path):
            raise S3Error(404, "NoSuchKey", "The specified key does not exist.")
        return 200, {"Content-Length": str(os.path.getsize(path))}, b""

    # A refused request's body: a small one read, so that the client hears the answer on a connection
    # that stays; a big one's connection is closed, as S3 does.
    def skip_body(self):
        length = self.headers.get("Content-Length", "0")
        if self.body_read or not length.isdigit() or int(length) > 1 << 20:
            self.close_connection = True
            return
        try:
            self.rfile.read(int(length))
        except OSError:
            self.close_connection = True

    def check_empty_body(self):
        if self.headers.get("Content-Length", "0") != "0":
            raise S3Error(400, "InvalidRequest", "A body where none belongs")
        if self.payload not in ("UNSIGNED-PAYLOAD", EMPTY_SHA256):
            raise S3Error(400, "XAmzContentSHA256Mismatch",
                          "The provided 'x-amz-content-sha256' header does not match what was computed")


class Server(ThreadingHTTPServer):
    daemon_threads = True  # a connection a client left open never holds the server

    def __init__(self, arguments, context):
        super().__init__(("127.0.0.1", arguments.port), Handler)
        self.context = context
        self.root, self.bucket, self.region = arguments.root, arguments.bucket, arguments.region
        self.access_key, self.secret = arguments.access_key, os.environ["S3_SECRET"]
        self.log, self.incoming = arguments.log, arguments.incoming
        self.lock, self.open_connections = threading.Lock(), set()

    # The TLS handshake in the connection's own thread: a client that connects and says nothing (the
    # test's check that the server listens) holds no one up.
    def finish_request(self, request, client_address):
        try:
            request = self.context.wrap_socket(request, server_side=True)
        except (OSError, ssl.SSLError):
            return
        self.RequestHandlerClass(request, client_address, self)

    def drop_connections(self, *_):
        with self.lock:
            for connection in list(self.open_connections):
                try:
                    connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("port", "root", "bucket", "region", "access-key", "cert", "key", "log", "incoming"):
        parser.add_argument("--" + option, required=True, type=int if option == "port" else str)
    arguments = parser.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(arguments.cert, arguments.key)
    server = Server(arguments, context)
    signal.signal(signal.SIGUSR1, server.drop_connections)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    server.serve_forever()


if __name__ == "__main__":
    main()
