"""Media forwarding of the local service: RTP and RTCP between a publisher's
channel and the channels that subscribed to its stream.

A packet that arrives on a channel is unprotected with the keys of the
service's side of that channel (SDES keys derived from the grant, or the
keys of the channel's DTLS link; plain RTP when the grant chooses neither),
counted per SSRC, and protected again with the keys of every receiving
channel:
  - RTP and sender reports whose SSRC belongs to a publication of the
    sending channel go to the channels subscribed to that publication (and
    to the kind, audio or video, of the SSRC);
  - other RTCP (receiver reports, NACK, PLI, transport feedback) goes to the
    publisher of the media SSRC it is about, so the publisher's first
    feedback comes from its subscribers.
A video subscription sends the publisher a picture loss indication for the
stream's first video SSRC.

  GET /admin/sfu/media   {"legs": [{"conn", "user", "room", "keys",
                          "received": {ssrc: {"rtp", "rtcp", "bytes"}},
                          "sent": {ssrc: {"rtp", "rtcp", "bytes"}},
                          "unprotect_failures", "unrouted", "plis"}]}
                          one leg per open channel; "keys" is "sdes",
                          "dtls-srtp", "plain" or "none" (no keys yet);
                          "bytes" counts unprotected RTP/RTCP bytes; SSRCs
                          are decimal strings.
"""

import struct

import ext_media_link
import ext_sfu

try:
    import pylibsrtp
except ImportError:  # the service runs without media forwarding then
    pylibsrtp = None

SFU_RTCP_SR, SFU_RTCP_RR, SFU_RTCP_RTPFB, SFU_RTCP_PSFB = 200, 201, 205, 206
SFU_SERVICE_SSRC = 0x5F0C0001   # sender SSRC of the service's own RTCP

# SRTP protection profile ids (as DTLS-SRTP numbers them) -> pylibsrtp profiles.
SFU_PROFILES = {}
if pylibsrtp is not None:
    SFU_PROFILES = {1: pylibsrtp.Policy.SRTP_PROFILE_AES128_CM_SHA1_80,
                    2: pylibsrtp.Policy.SRTP_PROFILE_AES128_CM_SHA1_32,
                    7: pylibsrtp.Policy.SRTP_PROFILE_AEAD_AES_128_GCM,
                    8: pylibsrtp.Policy.SRTP_PROFILE_AEAD_AES_256_GCM}


def sfu_is_rtcp(packet):
    """RTCP told apart from RTP on one port by the packet type byte."""
    return len(packet) >= 2 and 192 <= packet[1] <= 223


def sfu_rtp_ssrc(packet):
    return struct.unpack_from("!I", packet, 8)[0] if len(packet) >= 12 else None


def sfu_rtcp_parts(packet):
    """(packet type, sender SSRC, media SSRC or None) of each packet of a
    compound RTCP packet; stops at the first that does not fit."""
    parts, pos = [], 0
    while pos + 8 <= len(packet):
        first, kind, words = struct.unpack_from("!BBH", packet, pos)
        size = (words + 1) * 4
        if first >> 6 != 2 or pos + size > len(packet):
            break
        sender = struct.unpack_from("!I", packet, pos + 4)[0]
        media = None
        count = first & 0x1F
        if kind in (SFU_RTCP_RTPFB, SFU_RTCP_PSFB) and size >= 12:
            media = struct.unpack_from("!I", packet, pos + 8)[0]
        elif kind == SFU_RTCP_RR and count and size >= 12:
            media = struct.unpack_from("!I", packet, pos + 8)[0]
        elif kind == SFU_RTCP_SR and count and size >= 32:
            media = struct.unpack_from("!I", packet, pos + 28)[0]
        parts.append((kind, sender, media))
        pos += size
    return parts


def sfu_pli(media_ssrc):
    """A picture loss indication for one SSRC."""
    return struct.pack("!BBHII", 0x81, SFU_RTCP_PSFB, 2, SFU_SERVICE_SSRC, media_ssrc)


class SfuCrypto:
    """SRTP sessions of the service's side of one channel."""

    def __init__(self, kind, profile=None, send_key=None, recv_key=None):
        self.kind = kind          # "sdes", "dtls-srtp" or "plain"
        self.tx = self.rx = None
        if kind != "plain":
            srtp_profile = SFU_PROFILES[profile]
            self.tx = pylibsrtp.Session(pylibsrtp.Policy(
                key=send_key, ssrc_type=pylibsrtp.Policy.SSRC_ANY_OUTBOUND,
                srtp_profile=srtp_profile))
            self.rx = pylibsrtp.Session(pylibsrtp.Policy(
                key=recv_key, ssrc_type=pylibsrtp.Policy.SSRC_ANY_INBOUND,
                srtp_profile=srtp_profile))

    def unprotect(self, packet, rtcp):
        """The plain packet, or None when it fails to authenticate."""
        if self.rx is None:
            return packet
        try:
            return self.rx.unprotect_rtcp(packet) if rtcp else self.rx.unprotect(packet)
        except pylibsrtp.Error:
            return None

    def protect(self, packet, rtcp):
        if self.tx is None:
            return packet
        try:
            return self.tx.protect_rtcp(packet) if rtcp else self.tx.protect(packet)
        except pylibsrtp.Error:
            return None


def sfu_channel_crypto(peer):
    """The channel's SfuCrypto, made once its keys are known; None before."""
    crypto = getattr(peer, "sfu_crypto", None)
    if crypto is not None:
        return crypto
    config = peer.grant.ice_config
    if config.get("sdes"):
        keys = ext_media_link.client_srtp_keys(peer)
        if keys is None or pylibsrtp is None:
            return None
        # The client sends with its first key: the service receives with it.
        crypto = SfuCrypto("sdes", 1, send_key=keys[1], recv_key=keys[0])
    elif config.get("srtp"):
        link = getattr(peer, "dtls_link", None)
        keys = link.srtp_keys() if link is not None else None
        if keys is None or pylibsrtp is None or keys[0] not in SFU_PROFILES:
            return None
        crypto = SfuCrypto("dtls-srtp", keys[0], send_key=keys[1], recv_key=keys[2])
    else:
        crypto = SfuCrypto("plain")
    peer.sfu_crypto = crypto
    return crypto


class SfuLeg:
    """Counters of one channel."""

    def __init__(self):
        self.received = {}
        self.sent = {}
        self.unprotect_failures = 0
        self.unrouted = 0
        self.plis = 0

    @staticmethod
    def count(table, ssrc, rtcp, size):
        entry = table.setdefault(ssrc, {"rtp": 0, "rtcp": 0, "bytes": 0})
        entry["rtcp" if rtcp else "rtp"] += 1
        entry["bytes"] += size

    def as_json(self):
        def table(t):
            return {str(k): dict(v) for k, v in sorted(t.items())}
        return {"received": table(self.received), "sent": table(self.sent),
                "unprotect_failures": self.unprotect_failures, "unrouted": self.unrouted,
                "plis": self.plis}


def sfu_leg(peer):
    leg = getattr(peer, "sfu_leg", None)
    if leg is None:
        leg = peer.sfu_leg = SfuLeg()
    return leg


def sfu_publication_of(state, conn, ssrc):
    """(stream id, kind) of the publication of channel `conn` that sends `ssrc`."""
    for stream_id, publication in state.publications.items():
        if publication.get("conn") == conn:
            kind = publication.get("ssrcs", {}).get(ssrc)
            if kind is not None:
                return stream_id, kind
    return None, None


def sfu_publisher_of(state, ssrc):
    """Connection id of the channel that publishes `ssrc`."""
    for publication in state.publications.values():
        if ssrc in publication.get("ssrcs", {}):
            return publication.get("conn")
    return None


def sfu_subscribers(state, stream_id, kind):
    return [conn for (conn, sid), kinds in state.subscription_kinds.items()
            if sid == stream_id and kind in kinds]


def sfu_send(service, peer, packet, rtcp, ssrc):
    """Protects a plain packet for a channel and sends it; False when the
    channel has no keys yet."""
    crypto = sfu_channel_crypto(peer)
    if crypto is None:
        return False
    protected = crypto.protect(packet, rtcp)
    if protected is None:
        return False
    service.send_udp(peer.node, peer.addr, protected)
    SfuLeg.count(sfu_leg(peer).sent, ssrc, rtcp, len(packet))
    return True


def sfu_on_media(service, node, data, addr):
    """RTP or RTCP on the node: unprotect, count, forward."""
    path = service.paths.get((node, addr))
    if path is None:
        return False
    peer = path[0]
    leg = sfu_leg(peer)
    crypto = sfu_channel_crypto(peer)
    rtcp = sfu_is_rtcp(data)
    packet = crypto.unprotect(data, rtcp) if crypto is not None else None
    if packet is None:
        leg.unprotect_failures += 1
        return True
    state = ext_sfu.sfu_state(service)
    if not rtcp:
        ssrc = sfu_rtp_ssrc(packet)
        if ssrc is None:
            leg.unrouted += 1
            return True
        SfuLeg.count(leg.received, ssrc, False, len(packet))
        stream_id, kind = sfu_publication_of(state, peer.conn_id, ssrc)
        if stream_id is None:
            leg.unrouted += 1
            return True
        for conn in sfu_subscribers(state, stream_id, kind):
            other = service.peers.get(conn)
            if other is not None and other.alive:
                sfu_send(service, other, packet, False, ssrc)
        return True
    parts = sfu_rtcp_parts(packet)
    if not parts:
        leg.unrouted += 1
        return True
    _, sender, media = parts[0]
    SfuLeg.count(leg.received, sender, True, len(packet))
    stream_id, kind = sfu_publication_of(state, peer.conn_id, sender)
    if stream_id is not None:
        # The publisher's own report goes the way of its media.
        targets = sfu_subscribers(state, stream_id, kind)
        ssrc = sender
    else:
        # Feedback about a publication goes to its publisher.
        ssrc = next((m for _, _, m in parts if m is not None and
                     sfu_publisher_of(state, m) is not None), None)
        publisher = sfu_publisher_of(state, ssrc) if ssrc is not None else None
        targets = [publisher] if publisher is not None and publisher != peer.conn_id else []
    if not targets:
        leg.unrouted += 1
    for conn in targets:
        other = service.peers.get(conn)
        if other is not None and other.alive:
            sfu_send(service, other, packet, True, ssrc)
    return True


def sfu_request_key_frame(service, stream_id):
    """A PLI to the stream's publisher for its first video SSRC; False when
    there is none or the publisher's channel has no keys."""
    publication = ext_sfu.sfu_state(service).publications.get(stream_id)
    if publication is None:
        return False
    video = [s for s, kind in publication.get("ssrcs", {}).items() if kind == "video"]
    peer = service.peers.get(publication.get("conn"))
    if not video or peer is None or not peer.alive:
        return False
    ssrc = publication.get("video_ssrc", video[0])
    if not sfu_send(service, peer, sfu_pli(ssrc), True, ssrc):
        return False
    sfu_leg(peer).plis += 1
    return True


def sfu_media_admin(service, method, body):
    if method != "GET":
        return 405, {"error": "GET only"}
    legs = []
    for peer in sorted(service.peers.values(), key=lambda p: p.conn_id):
        if not peer.alive:
            continue
        crypto = sfu_channel_crypto(peer)
        legs.append(dict(sfu_leg(peer).as_json(), conn=peer.conn_id, user=peer.user or "",
                         room=peer.room or "", keys=crypto.kind if crypto else "none"))
    return 200, {"legs": legs}


def register(service):
    state = ext_sfu.sfu_state(service)
    state.on_video_subscribed = lambda stream_id: sfu_request_key_frame(service, stream_id)
    service.datagram_hooks["rtp"] = sfu_on_media
    service.admin_routes["/admin/sfu/media"] = sfu_media_admin
