#!/usr/bin/python3
"""Loopback HTTP(S) server for tests.

Serves files below --root. A file "<path>.status" beside a served path sets
the status code (its first line: "201" or "201 Created"), a file
"<path>.location" a Location header. A file "<path>.stream" makes the body
instead: "bytes=<n> length=yes|no chunk=<n> delay_ms=<n>" sends n bytes "x"
in pieces of chunk bytes with delay_ms between them, with a Content-Length
or (length=no) until the connection closes; "answer=no" never answers the
request. Every request is
appended to --log as one JSON line (method, path with query, body). With
--silent the server accepts connections and never answers. Prints
"PORT <n>" on stdout once listening on 127.0.0.1.
"""
import argparse
import http.server
import json
import os
import socket
import ssl
import sys
import threading
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--silent", action="store_true")
    args = ap.parse_args()
    lock = threading.Lock()

    def log(entry):
        with lock:
            with open(args.log, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

    if args.silent:
        srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        srv.bind(("127.0.0.1", 0))
        srv.listen(16)
        print("PORT %d" % srv.getsockname()[1], flush=True)
        held = []
        while True:
            conn, _ = srv.accept()
            log({"method": "CONNECT", "path": "", "body": ""})
            held.append(conn)

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *a):
            pass

        def reply(self, method):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
            log({"method": method, "path": self.path, "body": body})
            rel = self.path.split("?", 1)[0].lstrip("/")
            full = os.path.normpath(os.path.join(args.root, rel))
            if full.startswith(args.root) and os.path.isfile(full + ".stream"):
                self.stream(full + ".stream")
                return
            status, reason = 200, None
            if os.path.isfile(full + ".status"):
                with open(full + ".status", encoding="utf-8") as f:
                    parts = f.readline().strip().split(" ", 1)
                status = int(parts[0])
                reason = parts[1] if len(parts) > 1 else None
            if not full.startswith(os.path.abspath(args.root)) or not os.path.isfile(full):
                if not os.path.isfile(full + ".status"):
                    status, data = 404, b"not found"
                else:
                    data = b""
            else:
                with open(full, "rb") as f:
                    data = f.read()
            self.send_response(status, reason)
            if os.path.isfile(full + ".location"):
                with open(full + ".location", encoding="utf-8") as f:
                    self.send_header("Location", f.readline().strip())
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            self.wfile.write(data)

        def stream(self, control):
            with open(control, encoding="utf-8") as f:
                o = dict(p.split("=", 1) for p in f.read().split())
            if o.get("answer") == "no":
                time.sleep(3600)
                return
            size, chunk = int(o.get("bytes", "0")), int(o.get("chunk", "65536"))
            delay = int(o.get("delay_ms", "0")) / 1000.0
            self.send_response(200)
            if o.get("length", "yes") == "yes":
                self.send_header("Content-Length", str(size))
            else:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.send_header("Content-Type", "application/octet-stream")
            self.end_headers()
            piece = b"x" * chunk
            sent = 0
            try:
                while sent < size:
                    n = min(chunk, size - sent)
                    self.wfile.write(piece[:n])
                    self.wfile.flush()
                    sent += n
                    if delay:
                        time.sleep(delay)
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True

        def do_GET(self):
            self.reply("GET")

        def do_POST(self):
            self.reply("POST")

    args.root = os.path.abspath(args.root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
