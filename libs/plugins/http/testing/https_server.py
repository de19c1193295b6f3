#!/usr/bin/env python3
"""A small HTTPS server for the tests of the HTTP client and the updater (unit, end-to-end, bench).

Usage: https_server.py CERT KEY LOG [PORT] [ROOT]
Prints the port it listens on (127.0.0.1), then serves until killed. Every accepted connection and
every request is appended to LOG, so tests can tell that nothing reached the server.

  GET  /hello              "hello world"
  GET  /bytes/N            N bytes of a repeating pattern, with Content-Length
  GET  /redirect?to=URL    302 to URL
  GET  /hang               reads the request, never answers
  GET  /stall/N            headers for N bytes, the first 64 KiB, then silence
  POST /echo               the request body back
  GET  /files/NAME         the file ROOT/NAME (also /files/FOLDER/NAME: ROOT/FOLDER/NAME)
  GET  /latest.json        the file ROOT/latest.json
  GET  /truncated/NAME     the headers of ROOT/NAME, half its bytes, then the connection closes
  GET  /unannounced/NAME   ROOT/NAME without Content-Length, ended by closing the connection
                           (also /unannounced/FOLDER/NAME)
"""
import http.server
import os
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

cert, key, log_path = sys.argv[1], sys.argv[2], sys.argv[3]
port = int(sys.argv[4]) if len(sys.argv) > 4 else 0
root = sys.argv[5] if len(sys.argv) > 5 else None
log_lock = threading.Lock()
PATTERN = bytes(range(256)) * 256  # 64 KiB


def log(line):
    with log_lock, open(log_path, "a") as f:
        f.write(line + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, content_type="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("X-Test", "1")
        self.end_headers()
        self.wfile.write(body)

    def stream(self, n, stop_after=None):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(n))
        self.end_headers()
        sent = 0
        while sent < n:
            piece = PATTERN[: min(len(PATTERN), n - sent)]
            self.wfile.write(piece)
            sent += len(piece)
            if stop_after is not None and sent >= stop_after:
                time.sleep(3600)

    def do_GET(self):
        log("GET " + self.path)
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.split("/")
        if url.path == "/hello":
            self.send_body(200, b"hello world")
        elif len(parts) == 3 and parts[1] == "bytes":
            self.stream(int(parts[2]))
        elif len(parts) == 3 and parts[1] == "stall":
            self.stream(int(parts[2]), stop_after=len(PATTERN))
        elif url.path == "/redirect":
            to = urllib.parse.parse_qs(url.query)["to"][0]
            self.send_response(302)
            self.send_header("Location", to)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif url.path == "/hang":
            time.sleep(3600)
        elif (len(parts) == 3 and parts[1] in ("files", "truncated", "unannounced")
              or len(parts) == 4 and parts[1] in ("files", "unannounced") or url.path == "/latest.json") and root:
            if url.path == "/latest.json":
                parts = ["", "files", "latest.json"]
            path = os.path.join(root, *[os.path.basename(p) for p in parts[2:]])
            if not os.path.isfile(path):
                return self.send_body(404, b"not found")
            with open(path, "rb") as f:
                data = f.read()
            if parts[1] == "files":
                return self.send_body(200, data, "application/octet-stream")
            if parts[1] == "unannounced":
                self.send_response(200)
                self.send_header("Connection", "close")
                self.end_headers()
                self.wfile.write(data)
                self.wfile.flush()
                self.close_connection = True
                return
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
        else:
            self.send_body(404, b"not found")

    def do_POST(self):
        log("POST " + self.path)
        n = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(n)
        self.send_body(200, body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def get_request(self):
        sock, addr = super().get_request()
        log("CONNECT")
        return sock, addr


server = Server(("127.0.0.1", port), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
