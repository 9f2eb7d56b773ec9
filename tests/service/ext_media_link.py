"""The media path on a signaling channel, for the local service.

A client's media sections ride the channel it connected. On an SDES channel
both sides derive the SRTP keys from the grant: the client's send key is the
client ICE password (16 bytes, zero-padded) and the connection id (14
bytes), its receive key the server ICE password and the connection id
(SRTP profile 1).

On a DTLS-SRTP channel (the grant's "srtp" without "sdes") the service runs
the DTLS client side of the channel (dtls_link.py) as soon as the channel
passes its first check; the access answer's "certFingerprint" names the
service's certificate, which the client verifies. Once the link is up the
channel's KCP travels as DTLS application data, and the SRTP keys are
exported from the handshake.

  POST /admin/media_link {"user": u}          the channel of that user:
                          "sdes", "profile", "dtls" (the link's state, ""
                          without a link), "srtp_profile", "peer_fingerprint"
                          (of the client's DTLS certificate), and "digest",
                          the SHA-256 (hex) of the client's send key followed
                          by its receive key (never the keys); "digest" is
                          empty when the service has no keys.
  POST /admin/media_link/announce {"fingerprint": "own" or "other"}
                          what the next access answers name in
                          "certFingerprint": the service's certificate, or
                          one it does not use (a client must refuse the link).
  GET /admin/media_link/links  {"links": [{"conn", "user", "dtls",
                          "dtls_error"}]}, the DTLS links of open channels.
  POST /admin/media_link/forge {"user": u, "count": n}
                          sends n RTP-looking packets with a made-up
                          authentication tag to that channel's path, as a
                          packet altered on the way would arrive.
"""

import asyncio
import base64
import hashlib
import json
import os
import struct
import time

import dtls_link

MEDIA_LINK_KCP_MARK = 0xC7
MEDIA_LINK_TICK_S = 0.05        # retransmission check while a handshake runs
MEDIA_LINK_HANDSHAKE_S = 30     # a handshake not done by then is given up


def register(service):
    service.admin_routes["/admin/media_link"] = admin_media_link
    service.admin_routes["/admin/media_link/forge"] = admin_forge
    service.admin_routes["/admin/media_link/announce"] = admin_announce
    service.admin_routes["/admin/media_link/links"] = admin_links
    service.datagram_hooks["dtls"] = on_dtls
    service.channel_hooks.append(start_dtls)
    service.media_link_announce = "own"
    grant_node = service.grant_node

    def grant_node_with_fingerprint(index):
        node = grant_node(index)
        if service.media_link_announce == "other":
            node["certFingerprint"] = dtls_link.DtlsIdentity("unused").fingerprint
        else:
            node["certFingerprint"] = service_identity(service).fingerprint
        return node

    service.grant_node = grant_node_with_fingerprint


def service_identity(service):
    """The service's one DTLS certificate."""
    identity = getattr(service, "dtls_identity", None)
    if identity is None:
        identity = service.dtls_identity = dtls_link.DtlsIdentity()
    return identity


def uses_dtls(peer):
    config = peer.grant.ice_config
    return bool(config.get("srtp")) and not config.get("sdes")


def start_dtls(service, peer):
    """Opens the DTLS link of a DTLS-SRTP channel: the service is the client."""
    if not uses_dtls(peer) or getattr(peer, "dtls_link", None) is not None:
        return
    link = dtls_link.DtlsLink(service_identity(service),
                              lambda data: service.send_udp(peer.node, peer.addr, data))
    peer.dtls_link = link
    link.start()
    try:
        loop = asyncio.get_running_loop()
    except RuntimeError:
        return      # no event loop (unit tests): the caller drives retransmission

    deadline = loop.time() + MEDIA_LINK_HANDSHAKE_S

    def tick():
        if link.state != "connecting" or not peer.alive:
            return
        if loop.time() > deadline:
            link.fail("handshake timed out")
            return
        link.tick()
        loop.call_later(MEDIA_LINK_TICK_S, tick)

    loop.call_later(MEDIA_LINK_TICK_S, tick)


def on_dtls(service, node, data, addr):
    """A DTLS datagram on a channel's path: handshake, or the channel's KCP."""
    path = service.paths.get((node, addr))
    link = getattr(path[0], "dtls_link", None) if path else None
    if link is None:
        return False
    peer = path[0]
    path[1] = int(time.monotonic() * 1000)   # the channel's KCP arrives this way
    for plain in link.receive(data):
        if plain and plain[0] == MEDIA_LINK_KCP_MARK:
            service.on_kcp(node, plain, addr)
    if link.state == "connected" and peer.channel_sender is None:
        peer.channel_sender = link.write
    return True


def link_srtp_keys(peer):
    """(send, recv) of the client's side of a DTLS-SRTP channel, or None."""
    link = getattr(peer, "dtls_link", None)
    keys = link.srtp_keys() if link is not None else None
    if keys is None:
        return None
    # The service sends with what the client receives with.
    return keys[2], keys[1]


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
    keys = client_srtp_keys(peer) or link_srtp_keys(peer)
    digest = hashlib.sha256(keys[0] + keys[1]).hexdigest() if keys else ""
    link = getattr(peer, "dtls_link", None)
    return 200, {"conn": peer.conn_id, "sdes": bool(peer.grant.ice_config.get("sdes")),
                 "profile": peer.profile, "digest": digest,
                 "dtls": link.state if link else "",
                 "dtls_error": link.error if link else "",
                 "srtp_profile": (link.srtp_profile() or 0) if link else 0,
                 "peer_fingerprint": (link.peer_fingerprint or "") if link else ""}


def admin_announce(service, method, body):
    if method != "POST":
        return 405, {"error": "POST only"}
    try:
        mode = json.loads(body or b"{}").get("fingerprint", "own")
    except (ValueError, AttributeError):
        return 400, {"error": "body is not a JSON object"}
    if mode not in ("own", "other"):
        return 400, {"error": "fingerprint is \"own\" or \"other\""}
    service.media_link_announce = mode
    return 200, {"fingerprint": mode}


def admin_links(service, method, body):
    links = []
    for peer in service.peers.values():
        link = getattr(peer, "dtls_link", None)
        if link is not None and peer.alive:
            links.append({"conn": peer.conn_id, "user": peer.user or "", "dtls": link.state,
                          "dtls_error": link.error})
    return 200, {"links": links}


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
