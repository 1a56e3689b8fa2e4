"""Python http.client and raw-socket clients, the independent peers for the server tests.

Usage: peer_client.py PORT SCENARIO. Prints one JSON object with what it saw and exits 0,
or exits 1 with the reason on stderr.
"""
import hashlib
import http.client
import json
import socket
import sys
import time

HOST = "127.0.0.1"


class NoClose:
    """A buffered stream that the HTTPResponse reading it cannot close."""

    def __init__(self, f):
        self.f = f

    def __getattr__(self, name):
        return getattr(self.f, name)

    def close(self):
        pass


class FileSock:
    """Lets several HTTPResponse objects read one after another from one buffered stream."""

    def __init__(self, f):
        self.f = NoClose(f)

    def makefile(self, *args, **kwargs):
        return self.f


def read_answers(sock, count, timeout=10):
    sock.settimeout(timeout)
    f = sock.makefile("rb")
    out = []
    for _ in range(count):
        r = http.client.HTTPResponse(FileSock(f))
        r.begin()
        out.append({"status": r.status, "body": r.read().decode("latin-1"),
                    "headers": {k.lower(): v for k, v in r.getheaders()}})
    return out, f


def closed_by_server(f, sock, timeout):
    """True when the server closes the connection within timeout seconds."""
    if not f.closed and f.peek(1):
        return False
    sock.settimeout(timeout)
    try:
        return sock.recv(1) == b""
    except (ConnectionResetError, BrokenPipeError):
        return True
    except socket.timeout:
        return False


def connect(port):
    s = socket.create_connection((HOST, port), timeout=10)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def scenario(port, name):
    if name == "keepalive":
        conn = http.client.HTTPConnection(HOST, port, timeout=10)
        bodies = []
        for i in range(5):
            conn.request("GET", "/json?i=%d" % i)
            r = conn.getresponse()
            bodies.append(r.read().decode())
        return {"bodies": bodies}

    if name == "chunked-upload":
        data = bytes(range(256)) * 4096  # 1 MiB
        def pieces():
            for i in range(0, len(data), 10000):
                yield data[i:i + 10000]
        conn = http.client.HTTPConnection(HOST, port, timeout=10)
        conn.request("POST", "/upload", body=pieces(), encode_chunked=True)
        r = conn.getresponse()
        return {"status": r.status, "answer": json.loads(r.read()),
                "md5": hashlib.md5(data).hexdigest(), "size": len(data)}

    if name == "pipelined":
        s = connect(port)
        s.sendall(b"GET /json?n=1 HTTP/1.1\r\nHost: x\r\n\r\n"
                  b"POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"
                  b"POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                  b"3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"
                  b"GET /json?n=4 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        answers, f = read_answers(s, 4)
        return {"answers": answers, "closed": closed_by_server(f, s, 5)}

    if name == "bytewise":
        s = connect(port)
        request = (b"POST /echo?split=1 HTTP/1.1\r\nHost: x\r\nX-Long-Header: "
                   + b"v" * 200 + b"\r\nContent-Length: 11\r\n\r\nhello world")
        for b in request:
            s.send(bytes([b]))
            time.sleep(0.001)
        answers, _ = read_answers(s, 1)
        return {"answers": answers}

    if name == "oversized-head":
        s = connect(port)
        s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nX-Fill: " + b"f" * 20000 + b"\r\n\r\n")
        answers, f = read_answers(s, 1)
        return {"answers": answers, "closed": closed_by_server(f, s, 5)}

    if name == "too-many-headers":
        s = connect(port)
        s.sendall(b"GET / HTTP/1.1\r\n" + b"".join(b"H%d: v\r\n" % i for i in range(150))
                  + b"\r\n")
        answers, f = read_answers(s, 1)
        return {"answers": answers, "closed": closed_by_server(f, s, 5)}

    if name.startswith("malformed-"):
        payloads = {
            "malformed-garbage": b"\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03\r\n\r\n",
            "malformed-chunk": b"POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked"
                               b"\r\n\r\nzz\r\n",
            "malformed-smuggling": b"POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n"
                                   b"Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
            "malformed-field": b"GET / HTTP/1.1\r\nBad Name: x\r\n\r\n",
            "malformed-version": b"GET / HTTP/2.0\r\n\r\n",
        }
        s = connect(port)
        s.sendall(payloads[name])
        answers, f = read_answers(s, 1)
        return {"answers": answers, "closed": closed_by_server(f, s, 5)}

    if name == "stall-mid-body":
        s = connect(port)
        s.sendall(b"POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n"
                  + b"x" * 1000)
        answers, f = read_answers(s, 1)
        return {"answers": answers, "closed": closed_by_server(f, s, 5)}

    if name == "close-mid-body":
        s = connect(port)
        s.sendall(b"POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n"
                  + b"x" * 1000)
        time.sleep(0.2)
        s.close()
        return {"sent": True}

    if name == "slow-head":
        s = connect(port)
        start = time.monotonic()
        line = b"GET / HTTP/1.1\r\nHost: x\r\n"
        s.settimeout(0.1)
        got = b""
        s.send(line)
        i = 0
        while time.monotonic() - start < 8:
            try:
                s.send(b"X-Drip-%d: y\r\n" % i)
            except (BrokenPipeError, ConnectionResetError):
                break
            i += 1
            try:
                chunk = s.recv(4096)
                if not chunk:
                    break
                got += chunk
            except socket.timeout:
                pass
        return {"answer": got.decode("latin-1"), "seconds": time.monotonic() - start}

    if name == "idle":
        s = connect(port)
        s.sendall(b"GET /json HTTP/1.1\r\nHost: x\r\n\r\n")
        answers, f = read_answers(s, 1)
        start = time.monotonic()
        closed = closed_by_server(f, s, 8)
        return {"answers": answers, "closed": closed, "seconds": time.monotonic() - start}

    if name == "busy":
        held = [connect(port) for _ in range(2)]
        time.sleep(0.3)
        extra = connect(port)
        extra.sendall(b"GET /json HTTP/1.1\r\nHost: x\r\n\r\n")
        answers, f = read_answers(extra, 1)
        closed = closed_by_server(f, extra, 5)
        for s in held:
            s.close()
        time.sleep(0.3)
        conn = http.client.HTTPConnection(HOST, port, timeout=10)
        conn.request("GET", "/json")
        after = conn.getresponse().status
        return {"answers": answers, "closed": closed, "after": after}

    if name == "collect-cut":
        conn = http.client.HTTPConnection(HOST, port, timeout=10)
        conn.request("POST", "/collect", body=b"z" * (1 << 20))
        r = conn.getresponse()
        return {"status": r.status, "body": r.read().decode(),
                "connection": r.getheader("Connection")}

    if name == "no-read":
        s = connect(port)
        s.settimeout(2)
        try:
            s.sendall(b"GET /blob HTTP/1.1\r\nHost: x\r\n\r\n" * 2000)
        except socket.timeout:
            pass
        time.sleep(0.8)  # under the test server's time-outs
        # Now read everything: all answers still arrive, in order.
        print("READING", flush=True)
        s.settimeout(10)
        f = s.makefile("rb")
        count = 0
        for _ in range(2000):
            r = http.client.HTTPResponse(FileSock(f))
            r.begin()
            if len(r.read()) != 65536:
                break
            count += 1
        return {"answers": count}

    if name == "http10":
        s = connect(port)
        s.sendall(b"GET /stream?size=100000 HTTP/1.0\r\n\r\n")
        s.settimeout(10)
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
        head, _, body = data.partition(b"\r\n\r\n")
        return {"head": head.decode("latin-1"), "size": len(body),
                "md5": hashlib.md5(body).hexdigest()}

    raise SystemExit("unknown scenario " + name)


if __name__ == "__main__":
    try:
        print(json.dumps(scenario(int(sys.argv[1]), sys.argv[2])))
    except Exception as e:  # reported to the test, which fails with it
        print("%s: %s" % (type(e).__name__, e), file=sys.stderr)
        sys.exit(1)
