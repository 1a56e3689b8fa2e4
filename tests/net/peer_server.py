"""HTTP/1.1 server built on Python's http.server, the independent peer for the client tests.

Prints "PORT <n>" once listening on 127.0.0.1 (port 0 picks a free one), then serves until
killed. With --cert/--key it speaks TLS.
"""
import argparse
import hashlib
import http.server
import json
import socketserver
import ssl
import sys
import time
from urllib.parse import parse_qs, urlparse


def pattern(n):
    block = bytes(range(256)) * 64
    out = bytearray()
    while len(out) < n:
        out += block
    return bytes(out[:n])


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def query(self):
        return {k: v[0] for k, v in parse_qs(urlparse(self.path).query).items()}

    def send_json(self, obj, status=200):
        body = json.dumps(obj).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def read_body(self):
        length = int(self.headers.get("Content-Length", "0"))
        return self.rfile.read(length)

    def drip(self, first, each, gap_s):
        """Keeps the answer open for a minute, sending `each` every gap_s, until the client
        goes away."""
        self.close_connection = True
        deadline = time.monotonic() + 60
        try:
            self.wfile.write(first)
            self.wfile.flush()
            while time.monotonic() < deadline:
                time.sleep(gap_s)
                self.wfile.write(each)
                self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass

    def do_HEAD(self):
        self.send_response(200)
        self.send_header("Content-Length", "12345")
        self.end_headers()

    def do_POST(self):
        self.do_GET()

    def do_GET(self):
        path = urlparse(self.path).path
        q = self.query()
        size = int(q.get("size", "0"))
        if path == "/json":
            self.send_json({"errorcode": 200, "reason": "OK", "version": "1.2.3.4"})
        elif path == "/echo":
            body = self.read_body()
            self.send_json({
                "method": self.command,
                "target": self.path,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.decode("latin-1"),
                "peer_port": self.client_address[1],
            })
        elif path == "/chunked":
            data = pattern(size)
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            step = int(q.get("chunk", "1000"))
            for i in range(0, len(data), step):
                part = data[i:i + step]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
        elif path == "/close-delimited":
            data = pattern(size)
            self.close_connection = True
            self.wfile.write(b"HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n")
            self.wfile.write(data)
        elif path == "/early-close":
            self.close_connection = True
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789")
        elif path == "/garbage":
            self.close_connection = True
            self.wfile.write(b"HTTP/1.1 2x0 Hmm\r\n\r\n")
        elif path == "/huge-head":
            self.close_connection = True
            self.wfile.write(b"HTTP/1.1 200 OK\r\nX-Fill: " + b"f" * 20000 + b"\r\n\r\n")
        elif path == "/continue":
            self.wfile.write(b"HTTP/1.1 100 Continue\r\n\r\n")
            self.send_json({"final": True}, 201)
        elif path == "/silent":
            time.sleep(60)
        elif path == "/endless-continue":
            self.drip(b"HTTP/1.1 100 Continue\r\n\r\n", b"HTTP/1.1 100 Continue\r\n\r\n", 0.05)
        elif path == "/trickle-head":
            self.drip(b"HTTP/1.1 200 OK\r\nX-Slow: ", b"a", int(q.get("gap_ms", "200")) / 1000)
        else:
            self.send_json({"error": "no such path"}, 404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cert")
    ap.add_argument("--key")
    args = ap.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
