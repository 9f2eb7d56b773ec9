"""The media path on a signaling channel, for the local service.

A client's media sections ride the channel it connected. On an SDES channel
both sides derive the SRTP keys from the grant: the client's send key is the
client ICE password (16 bytes, zero-padded) and the connection id (14
bytes), its receive key the server ICE password and the connection id
(SRTP profile 1). The service has no DTLS of its own, so a DTLS-SRTP channel
has no key material here.

  POST /admin/media_link {"user": u}          the channel of that user:
                          "sdes", "profile", and "digest", the SHA-256 (hex)
                          of the client's send key followed by its receive
                          key (never the keys); "digest" is empty when the
                          service cannot derive them.
  POST /admin/media_link/forge {"user": u, "count": n}
                          sends n RTP-looking packets with a made-up
                          authentication tag to that channel's path, as a
                          packet altered on the way would arrive.
"""

import base64
import hashlib
import json
import os
import struct


def register(service):
    service.admin_routes["/admin/media_link"] = admin_media_link
    service.admin_routes["/admin/media_link/forge"] = admin_forge


def _fit(raw, size):
    return raw[:size] + b"\0" * max(0, size - len(raw))


def client_srtp_keys(peer):
    """(send, recv) of the client's side of an SDES channel, or None."""
    if not peer.grant.ice_config.get("sdes") or peer.profile != 1:
        return None
    try:
        client_pwd = base64.b64decode(peer.grant.client_pwd, validate=True)
        server_pwd = base64.b64decode(peer.grant.server_pwd, validate=True)
        conn = base64.b64decode(peer.conn_id, validate=True)
    except ValueError:
        return None
    return _fit(client_pwd, 16) + _fit(conn, 14), _fit(server_pwd, 16) + _fit(conn, 14)


def _peer_of(service, body):
    try:
        req = json.loads(body or b"{}")
    except ValueError:
        return None, {}
    user = req.get("user", "")
    for peer in service.peers.values():
        if peer.alive and peer.user == user:
            return peer, req
    return None, req


def admin_media_link(service, method, body):
    if method != "POST":
        return 405, {"error": "POST only"}
    peer, _ = _peer_of(service, body)
    if peer is None:
        return 404, {"error": "no channel of that user"}
    keys = client_srtp_keys(peer)
    digest = hashlib.sha256(keys[0] + keys[1]).hexdigest() if keys else ""
    return 200, {"conn": peer.conn_id, "sdes": bool(peer.grant.ice_config.get("sdes")),
                 "profile": peer.profile, "digest": digest}


def admin_forge(service, method, body):
    if method != "POST":
        return 405, {"error": "POST only"}
    peer, req = _peer_of(service, body)
    if peer is None:
        return 404, {"error": "no channel of that user"}
    count = max(0, min(int(req.get("count", 1)), 100))
    for seq in range(count):
        header = struct.pack("!BBHII", 0x80, 96, 1000 + seq, 90000 * seq, 0x5eed1234)
        service.send_udp(peer.node, peer.addr, header + os.urandom(64) + os.urandom(10))
    return 200, {"sent": count}
