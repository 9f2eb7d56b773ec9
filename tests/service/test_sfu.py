"""Checks of the service's stream answers (ext_sfu)."""

import types
import unittest

import ext_sfu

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
        # The offer's SSRCs are found under the engine's own label.
        self.assertIn("audio", self.service.sfu.publications[stream_id]["ssrc_lines"])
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


if __name__ == "__main__":
    unittest.main()
