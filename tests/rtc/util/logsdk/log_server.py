#!/usr/bin/env python3
"""A log server for the log SDK tests: a TLS websocket at /report that checks
the handshake headers, inflates each message, splits it into frames,
acknowledges the records cumulatively and prints every record; after the
COMMON frame it sends a deny rule, its clock and a log-recovery request whose
package it receives over HTTPS and checks with zipfile.

Usage: log_server.py CERT KEY DEVICE_ID [drop-first]. Prints "PORT <ws> <https>", then
"RECORD <kind> <seq> <event id> <text>", "HEADERS ok|bad", "ZIP <names>",
"PIECE <offset> <size>". Stops when its standard input closes."""

import asyncio
import hashlib
import http.server
import io
import ssl
import struct
import sys
import threading
import time
import zipfile
import zlib

import websockets

CERT, KEY, DEVICE = sys.argv[1], sys.argv[2], sys.argv[3]
# "drop-first": the first connection is closed, unacknowledged, after its
# first data message.
MODE = sys.argv[4] if len(sys.argv) > 4 else ""
connections = {"count": 0}


def out(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def frame(kind, seq, body=b""):
    return struct.pack(">IIB", (1 << 24) + 9 + len(body), seq, kind) + body


def varint(v):
    v &= (1 << 64) - 1
    b = bytearray()
    while True:
        c = v & 0x7F
        v >>= 7
        if v:
            b.append(c | 0x80)
        else:
            b.append(c)
            return bytes(b)


def ld(field, data):
    return bytes([field << 3 | 2]) + varint(len(data)) + data


def vi(field, value):
    return bytes([field << 3]) + varint(value)


pieces = {}
total = {"size": None}


class RecoveryHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(n)
        offset = int(self.headers.get("offset", "0"))
        size = int(self.headers.get("totalSize", "0"))
        code = self.headers.get("code")
        out("PIECE %d %d code=%s job=%s device=%s" % (offset, len(body), code,
            self.headers.get("jobId"), self.headers.get("deviceId")))
        pieces[offset] = body
        total["size"] = size
        got = b"".join(pieces[k] for k in sorted(pieces))
        if size and len(got) == size:
            with zipfile.ZipFile(io.BytesIO(got)) as z:
                names = z.namelist()
                text = b"".join(z.read(n) for n in names)
                out("ZIP %s marker=%d" % (",".join(names), b"recovery-marker" in text))
        reply = b'{"code":0}'
        self.send_response(200)
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


def start_https():
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), RecoveryHandler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(CERT, KEY)
    httpd.socket = ctx.wrap_socket(httpd.socket, server_side=True)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    return httpd.server_address[1]


async def handler(ws, path, https_port):
    h = ws.request_headers
    rnd, msg = h.get("random", ""), h.get("msg", "")
    expect_dev = hashlib.md5((rnd + DEVICE + rnd[::-1]).encode()).hexdigest()
    expect_none = hashlib.md5((rnd + rnd[::-1]).encode()).hexdigest()
    ok = path == "/report" and rnd.isdigit() and 10000 <= int(rnd) <= 99998 and \
        msg in (expect_dev, expect_none)
    out("HEADERS %s" % ("ok" if ok else "bad"))
    connections["count"] += 1
    conn = connections["count"]
    sent_control = MODE == "drop-first"
    async for message in ws:
        data = zlib.decompress(message)
        pos, top = 0, 0
        while pos + 9 <= len(data):
            first, seq, kind = struct.unpack(">IIB", data[pos:pos + 9])
            length = first & 0xFFFFFF
            body = data[pos + 9:pos + length]
            if kind in (2, 11):
                event = struct.unpack(">H", body[:2])[0]
                out("RECORD %d %d %d %s" % (kind, seq, event, body[2:].decode()))
                top = max(top, seq)
            if kind in (4, 5, 6):
                out("FRAME %d %d %d %s" % (conn, kind, seq, body.decode(errors="replace")))
            if kind == 4 and not sent_control:
                sent_control = True
                deny = ld(2, vi(1, 7))  # entry key 7, no value: whole event
                await ws.send(frame(3, 0, ld(1, b"app1") + deny))
                await ws.send(frame(10, 0, struct.pack(">Q", int(time.time() * 1000))))
                now = int(time.time())
                rec = vi(1, 77) + vi(4, now - 3600) + vi(5, now + 3600) + vi(7, 1) + \
                    vi(8, 1) + ld(9, ("https://127.0.0.1:%d/upload" % https_port).encode())
                await ws.send(frame(8, 0, rec))
            elif kind == 9:
                out("RECEIPT %d" % struct.unpack(">I", body[:4])[0])
            elif kind == 7:
                out("TEXT %s" % body[2:].decode(errors="replace"))
            pos += length if length >= 9 else len(data)
        if top and MODE == "drop-first" and conn == 1:
            out("DROP")
            await ws.close()
            return
        if top:
            await ws.send(frame(1, top))


async def main():
    https_port = start_https()
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(CERT, KEY)
    server = await websockets.serve(lambda ws, path: handler(ws, path, https_port),
                                    "127.0.0.1", 0, ssl=ctx, compression=None)
    out("PORT %d %d" % (server.sockets[0].getsockname()[1], https_port))
    loop = asyncio.get_running_loop()
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()


asyncio.run(main())
