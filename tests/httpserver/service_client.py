"""Python's http.client as a camera: one request to the PC-side service.

Usage: service_client.py [--source ADDR] PORT METHOD PATH [BODY]. PATH goes on the request
line exactly as given (no normalisation, no encoding), so traversal attempts reach the server
unchanged. With --source the request goes from ADDR to ADDR (an address of this machine),
so the server sees ADDR as its peer; otherwise to 127.0.0.1.
Prints one JSON object: status, headers (names in lower case), the body's length and MD5,
and the body itself as text when it is short.
"""
import hashlib
import http.client
import json
import sys


def main():
    args = sys.argv[1:]
    host, source = "127.0.0.1", None
    if args[0] == "--source":
        host = args[1]
        source = (host, 0)
        args = args[2:]
    port, method, path = int(args[0]), args[1], args[2]
    body = args[3].encode() if len(args) > 3 else None
    conn = http.client.HTTPConnection(host, port, timeout=30, source_address=source)
    conn.putrequest(method, path, skip_accept_encoding=True)
    if body is not None:
        conn.putheader("Content-Type", "application/json")
        conn.putheader("Content-Length", str(len(body)))
    conn.endheaders(body)
    resp = conn.getresponse()
    data = resp.read()
    print(json.dumps({
        "status": resp.status,
        "headers": {k.lower(): v for k, v in resp.getheaders()},
        "length": len(data),
        "md5": hashlib.md5(data).hexdigest(),
        "body": data.decode("latin-1") if len(data) <= 4096 else "",
    }))


if __name__ == "__main__":
    main()
