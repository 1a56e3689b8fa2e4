#!/usr/bin/env python3
"""An independent client of the control API: Python's own HTTP client and a WebSocket
handshake written from RFC 6455, so our server's mistakes cannot be hidden by our own client.
Prints one JSON object with what it saw; the QtTest asserts on it."""
import base64
import hashlib
import http.client
import json
import os
import socket
import sys

port = int(sys.argv[1])
token = sys.argv[2]
seen = {}

connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
connection.request("GET", "/v1/cameras", headers={"Authorization": "Bearer " + token})
answer = connection.getresponse()
seen["list_status"] = answer.status
seen["list_type"] = answer.getheader("Content-Type")
seen["list"] = json.loads(answer.read())
# The same connection, kept alive, with the token left out.
connection.request("GET", "/v1/cameras")
answer = connection.getresponse()
seen["no_token_status"] = answer.status
seen["no_token"] = json.loads(answer.read())
connection.close()

key = base64.b64encode(os.urandom(16)).decode()
stream = socket.create_connection(("127.0.0.1", port), timeout=10)
stream.sendall(("GET /v1/events HTTP/1.1\r\nHost: localhost:%d\r\n"
                "Authorization: Bearer %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n"
                % (port, token, key)).encode())
head = b""
while b"\r\n\r\n" not in head:
    piece = stream.recv(4096)
    if not piece:
        break
    head += piece
lines = head.split(b"\r\n\r\n")[0].decode().split("\r\n")
seen["stream_status"] = lines[0]
fields = {l.split(":", 1)[0].strip().lower(): l.split(":", 1)[1].strip() for l in lines[1:]}
expected = base64.b64encode(hashlib.sha1(
    (key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest()).decode()
seen["accept_matches"] = fields.get("sec-websocket-accept") == expected
seen["head"] = head.decode(errors="replace")
stream.close()
print(json.dumps(seen))
