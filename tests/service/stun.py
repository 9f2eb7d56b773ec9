"""STUN messages for the test service's ICE-lite responder (RFC 5389)."""

import hmac
import hashlib
import ipaddress
import os
import struct
import zlib

MAGIC = 0x2112A442
HEADER = 20

BINDING_REQUEST = 0x0001
BINDING_SUCCESS = 0x0101
BINDING_ERROR = 0x0111
BINDING_INDICATION = 0x0011

MAPPED_ADDRESS = 0x0001
USERNAME = 0x0006
MESSAGE_INTEGRITY = 0x0008
ERROR_CODE = 0x0009
XOR_MAPPED_ADDRESS = 0x0020
PRIORITY = 0x0024
USE_CANDIDATE = 0x0025
SOFTWARE = 0x8022
FINGERPRINT = 0x8028
ICE_CONTROLLED = 0x8029
ICE_CONTROLLING = 0x802A

_FINGERPRINT_XOR = 0x5354554E


class StunMessage:
    def __init__(self, msg_type, txid, attrs, raw=b"", offsets=None):
        self.type = msg_type
        self.txid = txid
        self.attrs = attrs          # list of (type, value) in wire order
        self.raw = raw
        self.offsets = offsets or {}  # first offset of each attribute type

    def get(self, attr_type):
        for t, v in self.attrs:
            if t == attr_type:
                return v
        return None


def looks_like_stun(data):
    return len(data) >= HEADER and data[0] < 4 and struct.unpack_from(">I", data, 4)[0] == MAGIC


def parse(data):
    """Parses one message; None when it is not well formed."""
    data = bytes(data)
    if len(data) < HEADER:
        return None
    msg_type, length, cookie = struct.unpack_from(">HHI", data, 0)
    if msg_type & 0xC000 or cookie != MAGIC or length % 4 or HEADER + length != len(data):
        return None
    txid = data[8:20]
    attrs = []
    offsets = {}
    pos = HEADER
    while pos < len(data):
        if pos + 4 > len(data):
            return None
        attr_type, attr_len = struct.unpack_from(">HH", data, pos)
        start = pos + 4
        if start + attr_len > len(data):
            return None
        attrs.append((attr_type, data[start:start + attr_len]))
        offsets.setdefault(attr_type, pos)
        pos = start + ((attr_len + 3) & ~3)
    if pos != len(data):
        return None
    return StunMessage(msg_type, txid, attrs, data, offsets)


def _hmac(key, data):
    return hmac.new(key, data, hashlib.sha1).digest()


def check_integrity(msg, key):
    """MESSAGE-INTEGRITY over everything before it, with the length field set as
    if it were the last attribute."""
    off = msg.offsets.get(MESSAGE_INTEGRITY)
    if off is None:
        return False
    value = msg.get(MESSAGE_INTEGRITY)
    if value is None or len(value) != 20:
        return False
    head = bytearray(msg.raw[:off])
    struct.pack_into(">H", head, 2, off - HEADER + 24)
    return hmac.compare_digest(_hmac(key, bytes(head)), value)


def check_fingerprint(msg):
    off = msg.offsets.get(FINGERPRINT)
    value = msg.get(FINGERPRINT)
    if off is None or value is None or len(value) != 4 or off + 8 != len(msg.raw):
        return False
    expected = (zlib.crc32(msg.raw[:off]) & 0xFFFFFFFF) ^ _FINGERPRINT_XOR
    return struct.unpack(">I", value)[0] == expected


def xor_address(value, txid):
    """Decodes XOR-MAPPED-ADDRESS; (ip text, port) or None."""
    if len(value) < 4:
        return None
    family = value[1]
    port = struct.unpack_from(">H", value, 2)[0] ^ (MAGIC >> 16)
    if family == 1 and len(value) == 8:
        raw = struct.unpack_from(">I", value, 4)[0] ^ MAGIC
        return str(ipaddress.IPv4Address(raw)), port
    if family == 2 and len(value) == 20:
        mask = struct.pack(">I", MAGIC) + txid
        raw = bytes(a ^ b for a, b in zip(value[4:20], mask))
        return str(ipaddress.IPv6Address(raw)), port
    return None


def encode_xor_address(ip, port, txid):
    addr = ipaddress.ip_address(ip)
    xport = port ^ (MAGIC >> 16)
    if addr.version == 4:
        return struct.pack(">BBHI", 0, 1, xport, int(addr) ^ MAGIC)
    mask = struct.pack(">I", MAGIC) + txid
    return struct.pack(">BBH", 0, 2, xport) + bytes(a ^ b for a, b in zip(addr.packed, mask))


def build(msg_type, txid, attrs, integrity_key=None, fingerprint=True):
    body = bytearray()
    for attr_type, value in attrs:
        body += struct.pack(">HH", attr_type, len(value)) + value
        body += b"\0" * ((4 - len(value) % 4) % 4)
    if integrity_key is not None:
        head = struct.pack(">HHI", msg_type, len(body) + 24, MAGIC) + txid
        mac = _hmac(integrity_key, head + bytes(body))
        body += struct.pack(">HH", MESSAGE_INTEGRITY, 20) + mac
    if fingerprint:
        head = struct.pack(">HHI", msg_type, len(body) + 8, MAGIC) + txid
        crc = (zlib.crc32(head + bytes(body)) & 0xFFFFFFFF) ^ _FINGERPRINT_XOR
        body += struct.pack(">HHI", FINGERPRINT, 4, crc)
    return struct.pack(">HHI", msg_type, len(body), MAGIC) + txid + bytes(body)


def new_txid():
    return os.urandom(12)
