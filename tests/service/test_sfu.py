"""Checks of the service's stream answers (ext_sfu, ext_streams) and its media
forwarding (ext_sfu_media)."""

import base64
import os
import struct
import time
import types
import unittest

import hashlib
import json

import pylibsrtp

import dtls_link
import ext_media_link
import ext_sfu
import ext_sfu_media
import ext_streams
import service as service_module

OFFER = "\r\n".join([
    "v=0", "o=- 77 2 IN IP4 127.0.0.1", "s=-", "t=0 0", "a=group:BUNDLE audio video",
    "a=msid-semantic: WMS pub1",
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 103", "c=IN IP4 0.0.0.0", "a=ice-ufrag:cli",
    "a=ice-pwd:clientsecretclientsecret", "a=fingerprint:sha-256 AA:BB", "a=setup:actpass",
    "a=mid:audio", "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level", "a=sendrecv",
    "a=rtcp-mux", "a=rtpmap:111 opus/48000/2", "a=fmtp:111 minptime=10;useinbandfec=1",
    "a=rtcp-fb:111 transport-cc", "a=rtpmap:103 ISAC/16000",
    "a=ssrc:11 cname:c", "a=ssrc:11 msid:pub1 pub1-audio",
    "m=video 9 UDP/TLS/RTP/SAVPF 100 101", "c=IN IP4 0.0.0.0", "a=mid:video", "a=sendrecv",
    "a=rtpmap:100 H264/90000", "a=rtcp-fb:100 nack pli", "a=rtpmap:101 rtx/90000",
    "a=fmtp:101 apt=100", "a=ssrc-group:FID 21 22", "a=ssrc:21 cname:c",
    "a=ssrc:21 msid:pub1 pub1-video", "a=ssrc:22 cname:c", "a=ssrc:22 msid:pub1 pub1-video",
]) + "\r\n"

JOIN_OFFER = "\r\n".join([
    "v=0", "o=- 78 2 IN IP4 127.0.0.1", "s=-", "t=0 0", "a=group:BUNDLE audio video",
    "m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=mid:audio", "a=recvonly", "a=rtpmap:111 opus/48000/2",
    "m=video 9 UDP/TLS/RTP/SAVPF 100", "a=mid:video", "a=recvonly", "a=rtpmap:100 H264/90000",
]) + "\r\n"


def section_of(sdp, kind):
    _, sections = ext_sfu.sfu_sections(sdp)
    return next(s for s in sections if s[0].startswith("m=" + kind))


class FakeService:
    def __init__(self):
        self.handlers, self.admin_routes = {}, {}
        self.args = types.SimpleNamespace(node_ip="127.0.0.1")
        self.next_acks = {}

    def ack_code(self, msg_type, default=200):
        codes = self.next_acks.get(msg_type)
        return codes.pop(0) if codes else default


class AnswerTest(unittest.TestCase):
    CREDS = {"ufrag": "srv", "pwd": "serverpasswordserverpass", "fingerprint": "01:02",
             "session_id": 5}

    def test_publisher_answer_keeps_sections_and_turns_them_around(self):
        answer = ext_sfu.sfu_write_answer(OFFER, self.CREDS, 3, publishing=True)
        self.assertTrue(answer.endswith("\r\n"))
        self.assertIn("a=group:BUNDLE audio video", answer)
        self.assertIn("o=- 5 3 IN IP4 127.0.0.1", answer)
        audio = section_of(answer, "audio")
        self.assertEqual(audio[0], "m=audio 9 UDP/TLS/RTP/SAVPF 111")
        for line in ("a=mid:audio", "a=recvonly", "a=setup:passive", "a=rtcp-mux",
                     "a=ice-ufrag:srv", "a=fingerprint:sha-256 01:02",
                     "a=rtpmap:111 opus/48000/2", "a=fmtp:111 minptime=10;useinbandfec=1",
                     "a=rtcp-fb:111 transport-cc",
                     "a=extmap:1 urn:ietf:params:rtp-hdrext:ssrc-audio-level"):
            self.assertIn(line, audio)
        # Only the chosen codec; the publisher's own SSRCs are not echoed.
        self.assertFalse(any(l.startswith("a=rtpmap:103") for l in audio))
        self.assertNotIn("a=ssrc", answer)
        self.assertNotIn("clientsecret", answer)
        self.assertEqual(section_of(answer, "video")[0], "m=video 9 UDP/TLS/RTP/SAVPF 100")

    def test_subscriber_answer_sends_and_carries_the_streams_ssrc_lines(self):
        lines = ext_sfu.sfu_offer_ssrcs(OFFER)["pub1"]
        self.assertEqual(lines["audio"], ["a=ssrc:11 cname:c", "a=ssrc:11 msid:pub1 pub1-audio"])
        self.assertEqual(lines["video"][0], "a=ssrc-group:FID 21 22")
        answer = ext_sfu.sfu_write_answer(JOIN_OFFER, self.CREDS, 4, lines)
        audio, video = section_of(answer, "audio"), section_of(answer, "video")
        self.assertIn("a=sendonly", audio)
        self.assertIn("a=ssrc:11 msid:pub1 pub1-audio", audio)
        self.assertIn("a=ssrc-group:FID 21 22", video)
        self.assertNotIn("a=ssrc:11 cname:c", video)

    def test_offers_without_sections_get_no_answer(self):
        for offer in ("", "v=0\r\ns=-\r\n", None):
            self.assertEqual(ext_sfu.sfu_write_answer(offer, self.CREDS, 1), "")


class HandlerTest(unittest.TestCase):
    def setUp(self):
        self.service = FakeService()
        ext_sfu.register(self.service)
        self.pub = types.SimpleNamespace(conn_id="c1", user="alice")
        self.sub = types.SimpleNamespace(conn_id="c2", user="bob")

    def call(self, name, peer, payload):
        return self.service.handlers[name](self.service, peer, payload)

    def test_publish_subscribe_update_and_unpublish(self):
        published = self.call("publish", self.pub, {"roomId": "r", "streamId": "pub1",
                                                    "sdpInfo": {"sdp": OFFER}})
        self.assertEqual(published["code"], 200)
        self.assertEqual(published["streamId"], "pub1")
        self.assertEqual(published["relayMessage"]["type"], "answer")
        self.assertEqual(published["relayMessage"]["sequenceId"], 1)
        subscribed = self.call("subscribe", self.sub, {"streamId": "pub1", "audio": True,
                                                       "video": False,
                                                       "sdpInfo": {"sdp": JOIN_OFFER}})
        # A subscriber's answer comes under "message".
        self.assertEqual(subscribed["code"], 200)
        sdp = subscribed["message"]["sdp"]
        self.assertIn("a=ssrc:11 msid:pub1 pub1-audio", sdp)
        self.assertNotIn("a=ssrc:21", sdp)
        self.assertEqual(subscribed["message"]["sequenceId"], 1)
        self.assertEqual(self.call("updateSubscribe", self.sub,
                                   {"streamList": ["pub1"], "config": {"priority": 1}})["code"], 200)
        status, state = self.service.admin_routes["/admin/sfu"](self.service, "GET", b"")
        self.assertEqual(status, 200)
        self.assertEqual(list(state["publications"]), ["pub1"])
        self.assertEqual(state["subscriptions"], ["c2 pub1"])
        self.assertEqual(self.call("unpublish", self.pub, {"streamId": "pub1"})["code"], 200)
        self.assertEqual(self.call("subscribe", self.sub, {"streamId": "pub1"})["code"], 404)

    def test_scripted_codes_answer_without_a_description(self):
        self.service.next_acks["publish"] = [503]
        answer = self.call("publish", self.pub, {"streamId": "p", "sdpInfo": {"sdp": OFFER}})
        self.assertEqual(answer["code"], 503)
        self.assertNotIn("relayMessage", answer)
        again = self.call("publish", self.pub, {"streamId": "p", "sdpInfo": {"sdp": OFFER}})
        self.assertEqual(again["relayMessage"]["sequenceId"], 1)

    def test_sequence_ids_grow_per_connection(self):
        ids = [self.call("publish", self.pub, {"streamId": "s%d" % i, "sdpInfo": {"sdp": OFFER}})
               ["relayMessage"]["sequenceId"] for i in range(3)]
        self.assertEqual(ids, [1, 2, 3])


class RoomFakeService(FakeService):
    """A service with a room book: pushes are recorded per user."""

    def __init__(self):
        super().__init__()
        self.members = {}
        self.pushes = []
        self.left = []

    def room_members(self, room, exclude=None):
        return [m for m in self.members.get(room, []) if m is not exclude]

    def push(self, peer, name, payload):
        self.pushes.append((peer.user, name, payload.get("streamId", "")))

    def join(self, peer, msg_type, p):
        return {"code": 200, "roomId": p["roomId"], "clientId": peer.user, "streams": []}

    def leave_room(self, peer, notify):
        self.left.append(peer.user)
        self.members[peer.room].remove(peer)
        peer.room = None


class RoomBookTest(unittest.TestCase):
    def setUp(self):
        self.service = RoomFakeService()
        ext_sfu.register(self.service)
        self.pub = types.SimpleNamespace(conn_id="c1", user="alice", room="r")
        self.sub = types.SimpleNamespace(conn_id="c2", user="bob", room="r")
        self.service.members["r"] = [self.pub, self.sub]

    def call(self, name, peer, payload):
        return self.service.handlers[name](self.service, peer, payload)

    def test_publications_are_announced_listed_and_withdrawn(self):
        published = self.call("publish", self.pub, {"roomId": "r", "sdpInfo": {"sdp": OFFER,
                                                                                "msid": "pub1"}})
        stream_id = published["streamId"]
        self.assertEqual(len(stream_id), 16)
        # The offer's SSRCs are found under the engine's own label; subscribers'
        # answers name the stream by its stream id.
        kept = self.service.sfu.publications[stream_id]["ssrc_lines"]
        self.assertEqual(kept["audio"], ["a=ssrc:11 cname:c",
                                         "a=ssrc:11 msid:%s %s-audio" % (stream_id, stream_id)])
        self.assertFalse(any("pub1" in line for lines in kept.values() for line in lines))
        self.assertEqual(self.service.pushes, [("bob", "onAddStream", stream_id)])
        # Publishing the same stream again announces nothing new.
        self.call("publish", self.pub, {"roomId": "r", "streamId": stream_id,
                                        "sdpInfo": {"sdp": OFFER}})
        self.assertEqual(len(self.service.pushes), 1)
        joined = self.service.join(self.sub, "joinRoom", {"roomId": "r"})
        self.assertEqual([s["streamId"] for s in joined["streams"]], [stream_id])
        self.assertEqual(joined["streams"][0]["clientId"], "alice")
        self.assertEqual(self.service.join(self.pub, "joinRoom", {"roomId": "r"})["streams"], [])
        self.call("unpublish", self.pub, {"streamId": stream_id})
        self.assertEqual(self.service.pushes[-1], ("bob", "onRemoveStream", stream_id))
        self.assertEqual(self.service.sfu.publications, {})

    def test_a_user_who_leaves_takes_the_publications_along(self):
        stream_id = self.call("publish", self.pub, {"roomId": "r", "sdpInfo": {"sdp": OFFER}})[
            "streamId"]
        self.service.leave_room(self.pub, True)
        self.assertEqual(self.service.left, ["alice"])
        self.assertEqual(self.service.pushes[-1], ("bob", "onRemoveStream", stream_id))
        self.assertEqual(self.service.sfu.publications, {})


def rtp(ssrc, seq, payload, pt=111):
    return struct.pack("!BBHII", 0x80, pt, seq, seq * 960, ssrc) + payload


def receiver_report(sender, about):
    block = struct.pack("!IIIIII", about, 0, 7, 0, 0, 0)
    return struct.pack("!BBHI", 0x81, 201, 7, sender) + block


def sender_report(ssrc):
    return struct.pack("!BBHIIIIII", 0x80, 200, 6, ssrc, 1, 2, 3, 4, 5)


class ClientSide:
    """What the engine's end of an SDES channel does with its keys."""

    def __init__(self, peer):
        send, recv = ext_media_link.client_srtp_keys(peer)
        self.tx = pylibsrtp.Session(pylibsrtp.Policy(
            key=send, ssrc_type=pylibsrtp.Policy.SSRC_ANY_OUTBOUND))
        self.rx = pylibsrtp.Session(pylibsrtp.Policy(
            key=recv, ssrc_type=pylibsrtp.Policy.SSRC_ANY_INBOUND))


class PlainSide:
    class Pass:
        def protect(self, p):
            return p

        unprotect = protect_rtcp = unprotect_rtcp = protect

    def __init__(self, peer):
        self.tx = self.rx = self.Pass()


class MediaFakeService(FakeService):
    """Channels on the node and what the service sends them."""

    def __init__(self):
        super().__init__()
        self.peers, self.paths, self.sent = {}, {}, []
        self.datagram_hooks, self.channel_hooks = {}, []

        self.kcp = []

    def send_udp(self, node, addr, data):
        self.sent.append((addr, data))

    def grant_node(self, index):
        return {"certFingerprint": "", "mediaID": "m"}

    def on_kcp(self, node, data, addr):
        self.kcp.append((addr, data))

    def channel(self, user, ice_config, port):
        conn = base64.b64encode(b"PREC" + os.urandom(16)).decode()
        peer = service_module.Peer(self, 0, ("127.0.0.1", port), service_module.Grant(ice_config),
                                   conn, {})
        peer.user, peer.room = user, "r"
        self.peers[conn] = peer
        self.paths[(0, peer.addr)] = [peer, 0]
        return peer

    def receive(self, peer, data):
        return self.datagram_hooks["rtp"](self, 0, data, peer.addr)

    def sent_to(self, peer):
        return [d for a, d in self.sent if a == peer.addr]

    def leg(self, peer):
        status, body = self.admin_routes["/admin/sfu/media"](self, "GET", b"")
        return next(l for l in body["legs"] if l["conn"] == peer.conn_id)


SDES = {"srtp": True, "sdes": True}
PLAIN = {"srtp": False, "sdes": False}


class ForwardingTest(unittest.TestCase):
    def setUp(self):
        self.service = MediaFakeService()
        ext_sfu.register(self.service)
        ext_sfu_media.register(self.service)

    def call(self, name, peer, payload):
        return self.service.handlers[name](self.service, peer, payload)

    def room(self, config, side):
        pub = self.service.channel("alice", config, 40000)
        sub = self.service.channel("bob", config, 40001)
        self.call("publish", pub, {"roomId": "r", "streamId": "pub1", "sdpInfo": {"sdp": OFFER}})
        return pub, sub, side(pub), side(sub)

    def test_rtp_reaches_the_subscribed_kinds_with_each_legs_keys(self):
        for config, side, keys in ((SDES, ClientSide, "sdes"), (PLAIN, PlainSide, "plain")):
            with self.subTest(keys=keys):
                self.setUp()
                pub, sub, pub_side, sub_side = self.room(config, side)
                self.call("subscribe", sub, {"streamId": "pub1", "audio": True, "video": False,
                                             "sdpInfo": {"sdp": JOIN_OFFER}})
                sent = [rtp(11, seq, bytes([seq]) * 40) for seq in range(1, 4)]
                sent.append(rtp(21, 9, b"v" * 50, pt=100))   # video: not subscribed
                wire = [pub_side.tx.protect(packet) for packet in sent]
                for packet in wire:
                    self.assertTrue(self.service.receive(pub, packet))
                got = [sub_side.rx.unprotect(d) for d in self.service.sent_to(sub)]
                self.assertEqual(got, sent[:3])
                # Each leg has keys of its own: only a plain channel passes the wire as is.
                self.assertEqual(self.service.sent_to(sub)[0] == wire[0], keys == "plain")
                pub_leg, sub_leg = self.service.leg(pub), self.service.leg(sub)
                self.assertEqual(pub_leg["keys"], keys)
                self.assertEqual(pub_leg["received"]["11"], {"rtp": 3, "rtcp": 0, "bytes": 3 * 52})
                self.assertEqual(pub_leg["received"]["21"]["rtp"], 1)
                self.assertEqual(sub_leg["sent"], {"11": {"rtp": 3, "rtcp": 0, "bytes": 3 * 52}})
                self.assertEqual(sub_leg["received"], {})
                self.assertEqual(pub_leg["unprotect_failures"], 0)

    def test_a_packet_that_fails_to_authenticate_is_counted_and_dropped(self):
        pub, sub, pub_side, _ = self.room(SDES, ClientSide)
        self.call("subscribe", sub, {"streamId": "pub1", "video": False,
                                     "sdpInfo": {"sdp": JOIN_OFFER}})
        good = pub_side.tx.protect(rtp(11, 1, b"a" * 20))
        forged = good[:-1] + bytes([good[-1] ^ 1])
        for packet in (forged, rtp(11, 2, b"b" * 20) + os.urandom(10), good[:8]):
            self.assertTrue(self.service.receive(pub, packet))
        self.assertEqual(self.service.sent_to(sub), [])
        leg = self.service.leg(pub)
        self.assertEqual(leg["unprotect_failures"], 3)
        self.assertEqual(leg["received"], {})

    def test_media_of_no_publication_is_not_forwarded(self):
        pub, sub, pub_side, _ = self.room(SDES, ClientSide)
        self.call("subscribe", sub, {"streamId": "pub1", "sdpInfo": {"sdp": JOIN_OFFER}})
        self.service.sent.clear()
        # An SSRC the offer did not name, and a subscriber sending the
        # publisher's SSRC: neither is the publisher's media.
        self.service.receive(pub, pub_side.tx.protect(rtp(99, 1, b"x")))
        self.service.receive(sub, ClientSide(sub).tx.protect(rtp(11, 1, b"x")))
        self.assertEqual(self.service.sent, [])
        self.assertEqual(self.service.leg(pub)["unrouted"], 1)
        self.assertEqual(self.service.leg(sub)["unrouted"], 1)
        # A channel the service has no path for is not taken.
        stranger = types.SimpleNamespace(addr=("127.0.0.1", 1))
        self.assertFalse(self.service.receive(stranger, rtp(11, 1, b"x")))

    def test_video_subscription_asks_the_publisher_for_a_key_frame(self):
        pub, sub, pub_side, _ = self.room(SDES, ClientSide)
        self.call("subscribe", sub, {"streamId": "pub1", "video": False,
                                     "sdpInfo": {"sdp": JOIN_OFFER}})
        self.assertEqual(self.service.sent_to(pub), [])
        self.call("subscribe", sub, {"streamId": "pub1", "sdpInfo": {"sdp": JOIN_OFFER}})
        sent = self.service.sent_to(pub)
        self.assertEqual(len(sent), 1)
        pli = pub_side.rx.unprotect_rtcp(sent[0])
        # Payload-specific feedback, format 1, about the group's media SSRC (not its repair).
        self.assertEqual(struct.unpack("!BBHII", pli),
                         (0x81, 206, 2, ext_sfu_media.SFU_SERVICE_SSRC, 21))
        self.assertEqual(self.service.leg(pub)["plis"], 1)
        # Subscribing again with video asks for nothing more.
        self.call("subscribe", sub, {"streamId": "pub1", "sdpInfo": {"sdp": JOIN_OFFER}})
        self.assertEqual(len(self.service.sent_to(pub)), 1)

    def test_reports_go_to_the_publisher_and_sender_reports_to_subscribers(self):
        pub, sub, pub_side, sub_side = self.room(SDES, ClientSide)
        self.call("subscribe", sub, {"streamId": "pub1", "video": False,
                                     "sdpInfo": {"sdp": JOIN_OFFER}})
        report = receiver_report(0x77, 11)
        self.service.receive(sub, sub_side.tx.protect_rtcp(report))
        self.assertEqual([pub_side.rx.unprotect_rtcp(d) for d in self.service.sent_to(pub)],
                         [report])
        sr = sender_report(11)
        self.service.receive(pub, pub_side.tx.protect_rtcp(sr))
        self.assertEqual([sub_side.rx.unprotect_rtcp(d) for d in self.service.sent_to(sub)], [sr])
        self.assertEqual(self.service.leg(sub)["received"]["119"]["rtcp"], 1)
        self.assertEqual(self.service.leg(pub)["sent"]["11"]["rtcp"], 1)
        # A report about nobody's SSRC stays here.
        self.service.receive(sub, sub_side.tx.protect_rtcp(receiver_report(0x77, 5)))
        self.assertEqual(len(self.service.sent_to(pub)), 1)
        self.assertEqual(self.service.leg(sub)["unrouted"], 1)

    def test_withdrawn_publication_forwards_nothing(self):
        pub, sub, pub_side, _ = self.room(SDES, ClientSide)
        self.call("subscribe", sub, {"streamId": "pub1", "video": False,
                                     "sdpInfo": {"sdp": JOIN_OFFER}})
        self.call("unpublish", pub, {"streamId": "pub1"})
        self.service.receive(pub, pub_side.tx.protect(rtp(11, 1, b"x")))
        self.assertEqual(self.service.sent_to(sub), [])
        self.assertEqual(self.service.sfu.subscription_kinds, {})


class PushStreamFakeService(MediaFakeService):
    """A media service that records its pushes."""

    def __init__(self):
        super().__init__()
        self.pushes = []

    def push(self, peer, name, payload):
        self.pushes.append((peer.user, name, payload.get("streamId", "")))


def push_offer(stream_id):
    """OFFER with its SSRCs labelled by the push stream's id, as the engine labels them."""
    return OFFER.replace("pub1", stream_id)


class PushAndPullStreamTest(unittest.TestCase):
    def setUp(self):
        self.service = PushStreamFakeService()
        ext_sfu.register(self.service)
        ext_sfu_media.register(self.service)
        ext_streams.register(self.service)
        self.pusher = self.service.channel("alice", SDES, 40000)
        self.player = self.service.channel("bob", SDES, 40001)

    def call(self, name, peer, payload):
        return self.service.handlers[name](self.service, peer, payload)

    def start(self, name, peer, stream_id, sdp, **extra):
        payload = {"streamId": stream_id, "Authorization": "Bearer t", "eventSessionId": "e1",
                   "sdpInfo": {"sdp": sdp, "type": "offer"}}
        payload.update(extra)
        return self.call(name, peer, payload)

    def test_a_push_is_answered_as_a_publication_and_a_play_carries_its_ssrcs(self):
        pushed = self.start("startPushStream", self.pusher, "live-1", push_offer("live-1"))
        self.assertEqual(pushed["code"], 200)
        self.assertEqual(pushed["eventSessionId"], "e1")
        relay = pushed["relayMessage"]
        self.assertEqual((relay["type"], relay["sequenceId"]), ("answer", 1))
        audio = section_of(relay["sdp"], "audio")
        for line in ("a=recvonly", "a=setup:passive",
                     "a=ice-ufrag:" + self.service.sfu.creds["ufrag"],
                     "a=fingerprint:sha-256 " + self.service.sfu.creds["fingerprint"]):
            self.assertIn(line, audio)
        self.assertNotIn("a=ssrc", relay["sdp"])
        # The same connection's room answers continue its sequence.
        published = self.call("publish", self.pusher, {"roomId": "r", "streamId": "p2",
                                                       "sdpInfo": {"sdp": OFFER}})
        self.assertEqual(published["relayMessage"]["sequenceId"], 2)

        played = self.start("startPullStream", self.player, "live-1", JOIN_OFFER)
        self.assertEqual(played["code"], 200)
        sdp = played["relayMessage"]["sdp"]
        self.assertIn("a=sendonly", section_of(sdp, "audio"))
        self.assertIn("a=ssrc:11 msid:live-1 live-1-audio", section_of(sdp, "audio"))
        self.assertIn("a=ssrc-group:FID 21 22", section_of(sdp, "video"))
        self.assertEqual(played["relayMessage"]["sequenceId"], 1)

    def test_the_pushers_rtp_reaches_the_players_until_the_push_stops(self):
        self.start("startPushStream", self.pusher, "live-1", push_offer("live-1"))
        self.start("startPullStream", self.player, "live-1", JOIN_OFFER)
        pusher_side, player_side = ClientSide(self.pusher), ClientSide(self.player)
        sent = [rtp(11, seq, bytes([seq]) * 30) for seq in range(1, 4)]
        for packet in sent:
            self.service.receive(self.pusher, pusher_side.tx.protect(packet))
        self.assertEqual([player_side.rx.unprotect(d) for d in self.service.sent_to(self.player)],
                         sent)
        self.assertEqual(self.service.leg(self.player)["sent"]["11"]["rtp"], 3)
        self.assertEqual(self.call("stopPushStream", self.pusher, {"streamId": "live-1"})["code"],
                         200)
        self.service.sent.clear()
        self.service.receive(self.pusher, pusher_side.tx.protect(rtp(11, 9, b"late")))
        self.assertEqual(self.service.sent_to(self.player), [])

    def test_a_stopped_play_receives_nothing_more(self):
        self.start("startPushStream", self.pusher, "live-1", push_offer("live-1"))
        self.start("startPullStream", self.player, "live-1", JOIN_OFFER)
        self.assertEqual(self.call("stopPullStream", self.player, {"streamId": "live-1"})["code"],
                         200)
        self.service.receive(self.pusher, ClientSide(self.pusher).tx.protect(rtp(11, 1, b"x")))
        self.assertEqual(self.service.sent_to(self.player), [])

    def test_refused_and_announced_only_starts(self):
        cases = [
            # (handler, stream id, authorization, scripted code, expected code)
            ("startPushStream", "live-1", "", None, 401),
            ("startPushStream", "live-1", "Bearer t", 503, 503),
            ("startPullStream", "nowhere", "Bearer t", None, 404),
            ("startPullStream", "announced", "Basic eA==", None, 200),
        ]
        self.assertEqual(self.service.admin_routes["/admin/public_stream"](
            self.service, "POST", b'{"streamId":"announced"}')[0], 200)
        for name, stream, auth, scripted, code in cases:
            with self.subTest(name=name, stream=stream, code=code):
                if scripted is not None:
                    self.service.next_acks[name] = [scripted]
                answer = self.start(name, self.player, stream, JOIN_OFFER, Authorization=auth)
                self.assertEqual(answer["code"], code)
                self.assertEqual("relayMessage" in answer, code == 200)
                if code == 200:
                    self.assertIn("m=audio 9", answer["relayMessage"]["sdp"])
                    self.assertNotIn("a=ssrc", answer["relayMessage"]["sdp"])
        self.assertEqual(self.service.sfu.publications, {})

    def test_a_push_taken_over_by_another_client_is_forwarded_from_the_new_pusher(self):
        self.start("startPushStream", self.pusher, "live-1", push_offer("live-1"))
        other = self.service.channel("carol", SDES, 40002)
        self.start("startPushStream", other, "live-1", push_offer("live-1").replace(
            "a=ssrc:11 ", "a=ssrc:12 "))
        self.assertEqual(self.service.pushes, [("alice", "onStreamPushedByOther", "live-1")])
        self.assertEqual(self.service.sfu.publications["live-1"]["conn"], other.conn_id)
        self.assertIn(12, self.service.sfu.publications["live-1"]["ssrcs"])
        # The earlier pusher's stop ends nothing of the new push.
        self.assertEqual(self.call("stopPushStream", self.pusher, {"streamId": "live-1"})["code"],
                         404)
        self.assertIn("live-1", self.service.sfu.publications)


class DtlsChannelTest(unittest.TestCase):
    """The service's side of a DTLS-SRTP channel against a DTLS server that
    plays the client's end, as the engine does on a channel to the node."""

    def setUp(self):
        self.service = MediaFakeService()
        for module in (ext_media_link, ext_sfu, ext_sfu_media):
            module.register(self.service)
        self.announced = self.service.grant_node(0)["certFingerprint"]
        self.peer = self.service.channel("carol", {"srtp": True, "sdes": False}, 40002)
        self.to_service = []

    def engine(self, expect):
        self.engine_identity = dtls_link.DtlsIdentity("engine")
        return dtls_link.DtlsLink(self.engine_identity, self.to_service.append,
                                  client=False, expect=expect)

    def pump(self, engine):
        for _ in range(20):
            out = self.service.sent_to(self.peer)
            self.service.sent.clear()
            for data in out:
                engine.receive(data)
            for data in self.to_service:
                self.assertTrue(self.service.datagram_hooks["dtls"](self.service, 0, data,
                                                                    self.peer.addr))
            self.to_service.clear()

    def admin(self):
        status, body = self.service.admin_routes["/admin/media_link"](
            self.service, "POST", json.dumps({"user": "carol"}).encode())
        self.assertEqual(status, 200)
        return body

    def test_handshake_keys_and_channel_data(self):
        self.assertEqual(self.announced, self.service.dtls_identity.fingerprint)
        self.assertEqual(len(self.announced), 95)
        self.assertEqual(self.service.sfu.creds["fingerprint"], self.announced)
        for hook in self.service.channel_hooks:
            hook(self.service, self.peer)
        engine = self.engine(self.announced)
        self.assertEqual(self.admin()["digest"], "")
        # Before the handshake the channel has no keys: its media is not taken.
        self.service.receive(self.peer, rtp(5, 1, b"early"))
        leg = self.service.admin_routes["/admin/sfu/media"](self.service, "GET", b"")[1]["legs"][0]
        self.assertEqual((leg["keys"], leg["unprotect_failures"], leg["received"]), ("none", 1, {}))
        self.pump(engine)
        self.assertEqual((engine.state, self.peer.dtls_link.state), ("connected", "connected"))
        body = self.admin()
        profile, send, recv = engine.srtp_keys()
        self.assertEqual(body["digest"], hashlib.sha256(send + recv).hexdigest())
        self.assertEqual(body["srtp_profile"], profile)
        self.assertEqual(body["peer_fingerprint"], self.engine_identity.fingerprint)
        # The channel's KCP goes inside the link both ways.
        kcp = bytes([0xC7, 0, 0, 4]) + b"\x00\x00kcp segment"
        self.peer.channel_sender(kcp)
        got = []
        for data in self.service.sent_to(self.peer):
            self.assertEqual(data[0], 23)   # application data, not the plain segment
            got += engine.receive(data)
        self.assertEqual(got, [kcp])
        self.service.sent.clear()
        engine.write(kcp)
        self.service.datagram_hooks["dtls"](self.service, 0, self.to_service.pop(), self.peer.addr)
        self.assertEqual(self.service.kcp, [(self.peer.addr, kcp)])
        # SRTP with the exported keys: what the engine protects, the service takes.
        crypto = ext_sfu_media.sfu_channel_crypto(self.peer)
        self.assertEqual(crypto.kind, "dtls-srtp")
        tx = pylibsrtp.Session(pylibsrtp.Policy(key=send, srtp_profile=ext_sfu_media.SFU_PROFILES[profile],
                                                ssrc_type=pylibsrtp.Policy.SSRC_ANY_OUTBOUND))
        self.service.receive(self.peer, tx.protect(rtp(5, 1, b"m" * 10)))
        status, media = self.service.admin_routes["/admin/sfu/media"](self.service, "GET", b"")
        leg = media["legs"][0]
        self.assertEqual((leg["keys"], leg["received"]["5"]["rtp"], leg["unprotect_failures"]),
                         ("dtls-srtp", 1, 1))

    def test_certificates_are_judged_by_their_digest(self):
        other = dtls_link.DtlsIdentity("other").fingerprint
        cases = [  # what the engine expects, what the service expects -> states
            ("announced", None, ("connected", "connected")),
            (other, None, ("failed", "failed")),     # the engine's alert ends it
            ("announced", other, ("failed", "failed")),
        ]
        for engine_expects, service_expects, states in cases:
            with self.subTest(engine=engine_expects, service=service_expects):
                self.setUp()
                self.service.channel_hooks[0](self.service, self.peer)
                self.peer.dtls_link.expect = service_expects
                engine = self.engine(self.announced if engine_expects == "announced"
                                     else engine_expects)
                self.pump(engine)
                self.assertEqual((engine.state, self.peer.dtls_link.state), states)
                if states[1] != "connected":
                    self.assertIsNone(self.peer.channel_sender)
                    self.assertEqual(self.admin()["digest"], "")
                    self.assertIsNone(ext_sfu_media.sfu_channel_crypto(self.peer))

    def test_the_announced_fingerprint_can_name_another_certificate(self):
        announce = self.service.admin_routes["/admin/media_link/announce"]
        self.assertEqual(announce(self.service, "POST", b'{"fingerprint": "other"}')[0], 200)
        other = self.service.grant_node(0)["certFingerprint"]
        self.assertEqual(len(other), 95)
        self.assertNotEqual(other, self.announced)
        self.assertEqual(announce(self.service, "POST", b'{"fingerprint": "x"}')[0], 400)
        self.assertEqual(announce(self.service, "POST", b'[1]')[0], 400)
        announce(self.service, "POST", b'{"fingerprint": "own"}')
        self.assertEqual(self.service.grant_node(0)["certFingerprint"], self.announced)
        self.service.channel_hooks[0](self.service, self.peer)
        links = self.service.admin_routes["/admin/media_link/links"](self.service, "GET", b"")[1]
        self.assertEqual(links["links"], [{"conn": self.peer.conn_id, "user": "carol",
                                           "dtls": "connecting", "dtls_error": ""}])

    def test_a_lost_first_flight_is_sent_again(self):
        self.service.channel_hooks[0](self.service, self.peer)
        hello = self.service.sent_to(self.peer)
        self.service.sent.clear()
        self.assertEqual([d[0] for d in hello], [22])   # a handshake record
        link = self.peer.dtls_link
        link.tick()                                       # the timer has not run out
        self.assertEqual(self.service.sent, [])
        deadline = time.monotonic() + 5
        while not self.service.sent and time.monotonic() < deadline:
            time.sleep(0.1)
            link.tick()
        engine = self.engine(self.announced)
        self.pump(engine)
        self.assertEqual((engine.state, link.state), ("connected", "connected"))

    def test_sdes_and_plain_channels_open_no_link(self):
        for config in (SDES, PLAIN):
            peer = self.service.channel("dave", config, 40003)
            self.service.channel_hooks[0](self.service, peer)
            self.assertIsNone(getattr(peer, "dtls_link", None))
            self.assertFalse(self.service.datagram_hooks["dtls"](self.service, 0, b"\x16" * 20,
                                                                 peer.addr))


class RtcpPartsTest(unittest.TestCase):
    def test_compound_and_damaged_packets(self):
        rr, sr = receiver_report(1, 2), sender_report(3)
        pli = ext_sfu_media.sfu_pli(4)
        cases = [
            (rr, [(201, 1, 2)]),
            (sr + pli, [(200, 3, None), (206, ext_sfu_media.SFU_SERVICE_SSRC, 4)]),
            (rr[:-1], []),                       # length beyond the data
            (b"\\x00" + rr[1:], []),             # not version 2
            (pli + b"\\x81\\xce", [(206, ext_sfu_media.SFU_SERVICE_SSRC, 4)]),
            (b"", []),
        ]
        for packet, parts in cases:
            with self.subTest(packet=packet.hex()):
                self.assertEqual(ext_sfu_media.sfu_rtcp_parts(packet), parts)

    def test_section_msid_names_the_owner_of_its_ssrcs(self):
        offer = "\r\n".join([
            "v=0", "m=audio 9 UDP/TLS/RTP/SAVPF 111", "a=mid:0", "a=msid:s1 t1",
            "a=ssrc:31 cname:c", "m=video 9 UDP/TLS/RTP/SAVPF 100", "a=mid:1", "a=msid:- t2",
            "a=ssrc:41 cname:c"]) + "\r\n"
        self.assertEqual(ext_sfu.sfu_offer_ssrcs(offer), {"s1": {"audio": ["a=ssrc:31 cname:c"]}})

    def test_ssrc_kinds_of_a_publication(self):
        kinds, video = ext_sfu.sfu_ssrc_kinds(ext_sfu.sfu_offer_ssrcs(OFFER)["pub1"])
        self.assertEqual(kinds, {11: "audio", 21: "video", 22: "video"})
        self.assertEqual(video, 21)
        self.assertEqual(ext_sfu.sfu_ssrc_kinds({"audio": ["a=ssrc:x cname:c"]}), ({}, None))


if __name__ == "__main__":
    unittest.main()
