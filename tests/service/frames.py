"""Signaling frames: a 16-bit header, an optional LEB128 sequence, an optional
8-byte IV seed and a body that is a JSON array of type and payload, optionally
deflated and optionally encrypted with AES in counter mode.

Written for the test service only; the engine has its own codec.
"""

import base64
import binascii
import struct
import threading
import time
import zlib
from dataclasses import dataclass

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

MAX_FRAME = 0x40000
MAX_INFLATED = 0x100000

_KIND_TO_BITS = {2: 0x0400, 3: 0x0800, 4: 0x0C00, 5: 0x1000, 6: 0x1400}
_BITS_TO_KIND = {0x0000: 1, 0x0400: 2, 0x0800: 3, 0x0C00: 4, 0x1000: 5, 0x1400: 6}

# Types whose frames are never compressed / never encrypted.
_PLAIN_TYPES = {"p2p", "CheckConnectivity", "startNetworkProbe", "stopNetworkProbe",
                "VXMediaMsg", "MultiLinkConfig"}
_KIND3_TYPES = {"CheckConnectivity", "startNetworkProbe", "stopNetworkProbe",
                "VXMediaMsg", "MultiLinkConfig"}
_KIND5_TYPES = {"login", "logout", "registerAsServer", "setServerParams",
                "getPeerOnlineStatus"}


class FrameError(Exception):
    """A codec failure; `code` is the number both sides log."""

    def __init__(self, code, what):
        super().__init__(f"{what} (code {code})")
        self.code = code


@dataclass
class Frame:
    kind: int = 1
    compressed: bool = False
    encrypted: bool = False
    needs_reply: bool = False
    is_reply: bool = False
    sequence: int = 0
    type: str = ""
    payload: bytes = b""


def kind_for_type(msg_type):
    if msg_type == "p2p":
        return 2
    if msg_type in _KIND3_TYPES:
        return 3
    if msg_type in _KIND5_TYPES:
        return 5
    if msg_type == "rtm":
        return 6
    return 1


def frame_for(msg_type, payload, encrypt_allowed):
    """The header choices a sender makes for an ordinary message of this type."""
    plain = msg_type in _PLAIN_TYPES
    return Frame(kind=kind_for_type(msg_type),
                 compressed=not plain and msg_type != "rtm",
                 encrypted=(not plain) and encrypt_allowed,
                 type=msg_type, payload=payload)


def derive_key(key_text):
    if not key_text:
        raise FrameError(4, "empty key")
    try:
        if isinstance(key_text, str):
            key_text = key_text.encode("ascii")
        if len(key_text) % 4:
            raise ValueError("unpadded")
        raw = base64.b64decode(key_text, validate=True)
    except (ValueError, binascii.Error, UnicodeEncodeError):
        raise FrameError(5, "key is not strict base64") from None
    if len(raw) < 16:
        raise FrameError(6, "key shorter than 16 bytes")
    return raw[:32] if len(raw) >= 32 else raw[:16]


def _ctr(key, seed_bytes, data):
    cipher = Cipher(algorithms.AES(key), modes.CTR(seed_bytes + seed_bytes))
    ctx = cipher.encryptor()
    return ctx.update(data) + ctx.finalize()


class SeedSource:
    """IV seeds: wall-clock milliseconds, but strictly increasing, so two frames
    sent in one millisecond never share a keystream under one key."""

    def __init__(self):
        self._last = 0
        self._lock = threading.Lock()

    def next(self):
        with self._lock:
            self._last = max(self._last + 1, int(time.time() * 1000))
            return self._last


_default_seeds = SeedSource()


def encode(frame, key_text="", seed=None):
    header = 0x0002
    if frame.compressed:
        header |= 0x10
    if frame.encrypted:
        header |= 0x20
    header |= _KIND_TO_BITS.get(frame.kind, 0)
    if frame.is_reply:
        header |= 0x200
    if frame.needs_reply:
        header |= 0x100

    varint = b""
    if frame.needs_reply or frame.is_reply:
        if frame.sequence >= 1 << 35 or frame.sequence < 0:
            raise FrameError(1, "sequence needs more than 5 varint bytes")
        value = frame.sequence
        out = bytearray()
        while True:
            byte = value & 0x7F
            value >>= 7
            if value:
                out.append(byte | 0x80)
            else:
                out.append(byte)
                break
        varint = bytes(out)

    type_bytes = frame.type.encode()
    if frame.type == "rtm":
        body = bytes(frame.payload)
    elif frame.type:
        body = b'["' + type_bytes + b'",' + bytes(frame.payload) + b"]"
    else:
        body = b"[" + bytes(frame.payload) + b"]"

    if frame.compressed:
        body = zlib.compress(body)
        if len(body) > MAX_FRAME:
            raise FrameError(9, "deflated body too large")

    seed_bytes = b""
    if frame.encrypted:
        if len(body) > MAX_FRAME:
            raise FrameError(9, "body to encrypt too large")
        key = derive_key(key_text)
        if seed is None:
            seed = _default_seeds.next()
        seed_bytes = struct.pack("<q", seed)
        body = _ctr(key, seed_bytes, body)

    data = struct.pack("<H", header) + varint + seed_bytes + body
    if len(data) > MAX_FRAME:
        raise FrameError(9, "frame too large")
    return data


def decode(data, key_text=""):
    data = bytes(data)
    if len(data) < 2:
        raise FrameError(10, "frame shorter than its header")
    if len(data) > MAX_FRAME:
        raise FrameError(9, "frame too large")
    (header,) = struct.unpack_from("<H", data, 0)
    frame = Frame()
    frame.kind = _BITS_TO_KIND.get(header & 0x3C00, 0)
    frame.compressed = bool(header & 0x10)
    frame.encrypted = bool(header & 0x20)
    frame.needs_reply = bool(header & 0x100)
    frame.is_reply = bool(header & 0x200)
    pos = 2
    if frame.needs_reply or frame.is_reply:
        value = 0
        shift = 0
        for i in range(5):
            if pos >= len(data):
                raise FrameError(1, "varint runs past the frame")
            byte = data[pos]
            pos += 1
            value |= (byte & 0x7F) << shift
            shift += 7
            if not byte & 0x80:
                break
        else:
            raise FrameError(1, "varint longer than 5 bytes")
        if value > 0xFFFFFFFF:
            raise FrameError(1, "sequence above 32 bits")
        frame.sequence = value
    if pos >= len(data):
        raise FrameError(10, "no body")
    body = data[pos:]
    if frame.encrypted:
        if len(body) <= 8:
            raise FrameError(10, "encrypted body without data")
        key = derive_key(key_text)
        body = _ctr(key, body[:8], body[8:])
    if frame.compressed:
        inflater = zlib.decompressobj()
        try:
            out = inflater.decompress(body, MAX_INFLATED)
        except zlib.error:
            raise FrameError(3, "inflate failed") from None
        if inflater.unconsumed_tail:
            raise FrameError(9, "inflated body too large")
        if not inflater.eof:
            raise FrameError(3, "deflate stream does not end")
        body = out
    if frame.kind == 6:
        frame.type = "rtm"
        frame.payload = body
        return frame
    if len(body) < 2 or body[:1] != b"[" or body[-1:] != b"]":
        raise FrameError(10, "body is not an array")
    if body[1:2] == b'"':
        end = body.find(b'"', 2)
        if end < 0 or end + 1 >= len(body) or body[end + 1:end + 2] != b",":
            raise FrameError(10, "type not followed by a comma")
        if end + 1 == len(body) - 1:
            raise FrameError(10, "type not followed by a comma")
        frame.type = body[2:end].decode("utf-8", "replace")
        frame.payload = body[end + 2:-1]
    else:
        frame.type = ""
        frame.payload = body[1:-1]
    return frame
