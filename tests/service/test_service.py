#!/usr/bin/env python3
"""Checks of the local test service: its codecs against worked examples and
RFC 5769 vectors, its KCP over a lossy link, and the whole service driven over
loopback by a small client written here."""

import base64
import http.client
import json
import os
import random
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import frames  # noqa: E402
import kcp  # noqa: E402
import stun  # noqa: E402


def hx(text):
    return bytes.fromhex("".join(text.split()))


class FrameCodecTest(unittest.TestCase):
    WORKED = hx("02 09 AC 02 5B 22 4D 75 6C 74 69 4C 69 6E 6B 43 6F 6E 66 69 67 22 2C 7B 22 61 75"
                "64 69 6F 22 3A 74 72 75 65 7D 5D")

    def test_worked_example_encodes_and_decodes(self):
        f = frames.Frame(kind=3, needs_reply=True, sequence=300, type="MultiLinkConfig",
                         payload=b'{"audio":true}')
        self.assertEqual(frames.encode(f), self.WORKED)
        d = frames.decode(self.WORKED)
        self.assertEqual((d.kind, d.needs_reply, d.is_reply, d.sequence, d.type, d.payload),
                         (3, True, False, 300, "MultiLinkConfig", b'{"audio":true}'))
        f.needs_reply = False
        plain = frames.encode(f)
        self.assertEqual(len(plain), 36)
        self.assertEqual(plain[:2], b"\x02\x08")

    def test_reply_header_and_round_trips(self):
        reply = frames.Frame(kind=3, compressed=True, is_reply=True, sequence=300,
                             type="MultiLinkConfig-res", payload=b"{}")
        data = frames.encode(reply)
        self.assertEqual(data[:4], b"\x12\x0A\xAC\x02")
        self.assertEqual(frames.decode(data).type, "MultiLinkConfig-res")
        for key_len, aes_len in ((16, 16), (20, 16), (32, 32), (40, 32)):
            key = base64.b64encode(bytes(range(key_len))).decode()
            f = frames.Frame(kind=1, compressed=True, encrypted=True, needs_reply=True,
                             sequence=7, type="joinRoom", payload=b'{"roomId":"r"}')
            data = frames.encode(f, key, seed=1234)
            self.assertEqual(struct.unpack_from("<q", data, 3)[0], 1234)
            self.assertEqual(frames.derive_key(key), bytes(range(aes_len)))
            back = frames.decode(data, key)
            self.assertEqual((back.type, back.payload, back.sequence), ("joinRoom", b'{"roomId":"r"}', 7))

    def test_seeds_never_repeat(self):
        seeds = frames.SeedSource()
        values = [seeds.next() for _ in range(1000)]
        self.assertEqual(len(set(values)), 1000)
        self.assertEqual(values, sorted(values))

    def test_malformed_frames_fail_with_their_codes(self):
        key = base64.b64encode(b"k" * 16).decode()
        cases = [
            (b"\x02", "", 10),
            (b"\x02\x00", "", 10),
            (b"\x02\x01\xff\xff", "", 1),                       # varint runs to the end
            (b"\x02\x01\xff\xff\xff\xff\xff\x01[]", "", 1),     # six varint bytes
            (b"\x02\x01\x80\x80\x80\x80\x10[]", "", 1),         # 2^32
            (b"\x02\x00{}", "", 10),
            (b'\x02\x00["type"]', "", 10),
            (b'\x02\x00["type"x]', "", 10),
            (b'\x02\x00["typ', "", 10),
            (b"\x22\x00" + b"x" * 8, key, 10),                  # encrypted, only a seed
            (b"\x22\x00" + b"x" * 12, "", 4),
            (b"\x22\x00" + b"x" * 12, "not base64!", 5),
            (b"\x22\x00" + b"x" * 12, base64.b64encode(b"k" * 12).decode(), 6),
            (b"\x12\x00not deflate", "", 3),
            (b"\x02\x00" + b"x" * (frames.MAX_FRAME - 1), "", 9),
        ]
        for data, key_text, code in cases:
            with self.subTest(data=data[:16], code=code):
                with self.assertRaises(frames.FrameError) as ctx:
                    frames.decode(data, key_text)
                self.assertEqual(ctx.exception.code, code)

    def test_edge_bodies(self):
        self.assertEqual(frames.decode(b"\x02\x00[]").payload, b"")
        self.assertEqual(frames.decode(b'\x02\x00["t",]').payload, b"")
        d = frames.decode(b'\x02\x00[{"a":1}]')
        self.assertEqual((d.type, d.payload), ("", b'{"a":1}'))
        d = frames.decode(b"\x02\x01\xff\xff\xff\xff\x0f[]")
        self.assertEqual(d.sequence, 0xFFFFFFFF)
        self.assertEqual(frames.decode(b"\x02\x18[]").kind, 0)
        rtm = frames.encode(frames.Frame(kind=6, type="rtm", payload=b"\x01\x02"))
        self.assertEqual(rtm, b"\x02\x14\x01\x02")
        with self.assertRaises(frames.FrameError):
            frames.encode(frames.Frame(needs_reply=True, sequence=1 << 35))
        bomb = frames.encode(frames.Frame(compressed=True, type="x", payload=b"0" * (2 * frames.MAX_INFLATED)))
        with self.assertRaises(frames.FrameError) as ctx:
            frames.decode(bomb)
        self.assertEqual(ctx.exception.code, 9)


class StunTest(unittest.TestCase):
    PASSWORD = b"VOkJxbRl1RmTxUk/WvJxBt"
    REQUEST = hx("""00 01 00 58 21 12 a4 42 b7 e7 a7 01 bc 34 d6 86 fa 87 df ae
        80 22 00 10 53 54 55 4e 20 74 65 73 74 20 63 6c 69 65 6e 74
        00 24 00 04 6e 00 01 ff 80 29 00 08 93 2f f9 b1 51 26 3b 36
        00 06 00 09 65 76 74 6a 3a 68 36 76 59 20 20 20
        00 08 00 14 9a ea a7 0c bf d8 cb 56 78 1e f2 b5 b2 d3 f2 49 c1 b5 71 a2
        80 28 00 04 e5 7a 3b cf""")
    RESPONSE4 = hx("""01 01 00 3c 21 12 a4 42 b7 e7 a7 01 bc 34 d6 86 fa 87 df ae
        80 22 00 0b 74 65 73 74 20 76 65 63 74 6f 72 20
        00 20 00 08 00 01 a1 47 e1 12 a6 43
        00 08 00 14 2b 91 f5 99 fd 9e 90 c3 8c 74 89 f9 2a f9 ba 53 f0 6b e7 d7
        80 28 00 04 c0 7d 4c 96""")
    RESPONSE6 = hx("""01 01 00 48 21 12 a4 42 b7 e7 a7 01 bc 34 d6 86 fa 87 df ae
        80 22 00 0b 74 65 73 74 20 76 65 63 74 6f 72 20
        00 20 00 14 00 02 a1 47 01 13 a9 fa a5 d3 f1 79 bc 25 f4 b5 be d2 b9 d9
        00 08 00 14 a3 82 95 4e 4b e6 7b f1 17 84 c9 7c 82 92 c2 75 bf e3 ed 41
        80 28 00 04 c8 fb 0b 4c""")

    def test_rfc5769_vectors(self):
        req = stun.parse(self.REQUEST)
        self.assertEqual(req.get(stun.USERNAME), b"evtj:h6vY")
        self.assertEqual(req.get(stun.PRIORITY), bytes.fromhex("6e0001ff"))
        self.assertTrue(stun.check_integrity(req, self.PASSWORD))
        self.assertTrue(stun.check_fingerprint(req))
        for raw, address in ((self.RESPONSE4, ("192.0.2.1", 32853)),
                             (self.RESPONSE6, ("2001:db8:1234:5678:11:2233:4455:6677", 32853))):
            msg = stun.parse(raw)
            self.assertEqual(msg.type, stun.BINDING_SUCCESS)
            self.assertEqual(stun.xor_address(msg.get(stun.XOR_MAPPED_ADDRESS), msg.txid), address)
            self.assertTrue(stun.check_integrity(msg, self.PASSWORD))
            self.assertTrue(stun.check_fingerprint(msg))
            self.assertEqual(stun.encode_xor_address(*address, msg.txid), msg.get(stun.XOR_MAPPED_ADDRESS))

    def test_tampering_and_truncation_fail(self):
        for i in (2, 25, 60, 80, 100):
            bad = bytearray(self.REQUEST)
            bad[i] ^= 0x01
            msg = stun.parse(bytes(bad))
            self.assertTrue(msg is None or not (stun.check_integrity(msg, self.PASSWORD)
                                                and stun.check_fingerprint(msg)), i)
        for n in (0, 19, 20 + 3, len(self.REQUEST) - 1):
            self.assertIsNone(stun.parse(self.REQUEST[:n]))
        self.assertFalse(stun.check_integrity(stun.parse(self.REQUEST), b"wrong"))

    def test_built_messages_check(self):
        txid = stun.new_txid()
        data = stun.build(stun.BINDING_REQUEST, txid, [(stun.USERNAME, b"a:bcd")], integrity_key=b"pw")
        msg = stun.parse(data)
        self.assertTrue(stun.check_integrity(msg, b"pw"))
        self.assertTrue(stun.check_fingerprint(msg))
        self.assertEqual(msg.get(stun.USERNAME), b"a:bcd")


class KcpTest(unittest.TestCase):
    def test_segment_layout(self):
        seg = kcp.pack_segment(0, 0, kcp.CMD_PUSH, 0, 32768, 1000, 5, 3, b"abcd")
        self.assertEqual(seg, hx("00 00 00 51 00 00 00 80 e8 03 00 00 05 00 00 00 03 00 00 00"
                                 "04 00 00 00 61 62 63 64"))
        unrel = kcp.pack_segment(13, kcp.FLAG_UNRELIABLE | kcp.FLAG_FIRST, kcp.CMD_PUSH, 2, 1, 0, 0, 0)
        self.assertEqual(unrel[:6], hx("0d 00 a0 51 02 00"))
        with self.assertRaises(kcp.KcpError):
            list(kcp.unpack_segments(seg[:-1]))

    def _link(self, seed, drop, dup, reorder, reliable=True, ordered=True, messages=60):
        rnd = random.Random(seed)
        clock = [0]
        wire = []      # (deliver_at, to, datagram)
        got = {"a": [], "b": []}
        ends = {}

        def out(to):
            def send(datagram):
                if rnd.random() < drop:
                    return
                delay = 5 + (rnd.randint(0, 40) if rnd.random() < reorder else 0)
                wire.append((clock[0] + delay, to, datagram))
                if rnd.random() < dup:
                    wire.append((clock[0] + delay + 3, to, datagram))
            return send

        conv = 0 if reliable else (13 if ordered else 11)
        for name, peer in (("a", "b"), ("b", "a")):
            ends[name] = kcp.Conversation(conv, out(peer), got[name].append, mtu=200,
                                          reliable=reliable, ordered=ordered)
        sent = [(b"m%03d-" % i) * rnd.randint(1, 90) for i in range(messages)]
        for i, m in enumerate(sent):
            ends["a"].send(m, clock[0])
            if i % 7 == 0:
                ends["b"].send(b"back%d" % i, clock[0])
        for _ in range(3000):
            clock[0] += 10
            due = [w for w in wire if w[0] <= clock[0]]
            wire[:] = [w for w in wire if w[0] > clock[0]]
            rnd.shuffle(due)
            for _, to, datagram in due:
                ends[to].input(datagram, clock[0])
            for e in ends.values():
                e.tick(clock[0])
            if not wire and not ends["a"].sendbuf and not ends["b"].sendbuf:
                break
        return sent, got

    def test_reliable_delivery_over_a_lossy_link(self):
        for seed in (1, 2, 3):
            with self.subTest(seed=seed):
                sent, got = self._link(seed, drop=0.2, dup=0.1, reorder=0.3)
                self.assertEqual(got["b"], sent)
                self.assertEqual(got["a"], [b"back%d" % i for i in range(0, 60, 7)])

    def test_unreliable_messages_arrive_at_most_once(self):
        for ordered in (True, False):
            with self.subTest(ordered=ordered):
                sent, got = self._link(4, drop=0.2, dup=0.2, reorder=0.3, reliable=False,
                                       ordered=ordered)
                self.assertEqual(len(got["b"]), len(set(got["b"])))
                self.assertTrue(set(got["b"]) <= set(sent))
                self.assertGreater(len(got["b"]), len(sent) // 2)
                if ordered:
                    positions = [sent.index(m) for m in got["b"]]
                    self.assertEqual(positions, sorted(positions))


class ServiceClient:
    """One signaling channel to the service, as an engine would open it."""

    def __init__(self, node, grant_answer):
        ip = node["publicIPs"][0]["ip"]
        self.addr = (ip, node["publicIPs"][0]["udpPorts"][0])
        self.node = node
        ice = node["iceParams"]
        raw_ufrag = base64.b64decode(ice["serverIceUfrag"])
        record = b"PREC" + raw_ufrag[:8].ljust(8, b"\0") + os.urandom(4) + bytes([0, 0, 4, 1])
        self.conn_id = base64.b64encode(record).decode()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.05)
        self.received = []
        self.conv = kcp.Conversation(0, lambda d: self.sock.sendto(b"\xc7\x00\x00\x04" + d, self.addr),
                                     self._deliver)
        self.seq = 0
        self.stun_answers = []
        self.kcp_commands = []
        self.media = []           # RTP and RTCP datagrams, as they arrived

    def new_session(self):
        """Opens a further channel under the same grant (a fresh connection id)."""
        raw_ufrag = base64.b64decode(self.node["iceParams"]["serverIceUfrag"])
        record = b"PREC" + raw_ufrag[:8].ljust(8, b"\0") + os.urandom(4) + bytes([0, 0, 4, 1])
        self.conn_id = base64.b64encode(record).decode()

    def now(self):
        return int(time.monotonic() * 1000)

    def _deliver(self, message):
        self.received.append(frames.decode(message, self.node["msgKey"]))

    def check(self, pwd=None):
        ice = self.node["iceParams"]
        attrs = [(stun.USERNAME, f"{self.conn_id}:{ice['clientIceUfrag']}".encode()),
                 (stun.PRIORITY, struct.pack(">I", 1)), (stun.USE_CANDIDATE, b"")]
        txid = stun.new_txid()
        self.sock.sendto(stun.build(stun.BINDING_REQUEST, txid, attrs,
                                    integrity_key=(pwd or ice["serverIcePwd"]).encode()), self.addr)
        return txid

    def pump(self, until, timeout=5.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if until():
                return True
            try:
                data, _ = self.sock.recvfrom(65536)
            except socket.timeout:
                self.conv.tick(self.now())
                continue
            if data[0] < 4:
                msg = stun.parse(data)
                if msg and msg.type == stun.BINDING_REQUEST:
                    ice = self.node["iceParams"]
                    self.stun_answers.append(stun.check_integrity(msg, ice["clientIcePwd"].encode()))
                elif msg:
                    self.stun_answers.append(msg)
            elif data[0] == 0xC7:
                self.kcp_commands += [seg[2] for seg in kcp.unpack_segments(data[4:])]
                self.conv.input(data[4:], self.now())
            elif 128 <= data[0] <= 191:
                self.media.append(data)
        return until()

    def request(self, msg_type, payload, encrypted=True):
        self.seq += 1
        f = frames.frame_for(msg_type, json.dumps(payload).encode(), encrypted)
        f.needs_reply, f.sequence = True, self.seq
        self.conv.send(frames.encode(f, self.node["msgKey"]), self.now())
        seq = self.seq
        self.pump(lambda: any(r.is_reply and r.sequence == seq for r in self.received))
        reply = [r for r in self.received if r.is_reply and r.sequence == seq]
        return json.loads(reply[0].payload) if reply else None

    def pushes(self, name):
        return [json.loads(r.payload) for r in self.received if not r.is_reply and r.type == name]


def join_body(room, user, token="secret-token-123"):
    """A join body as the request catalogue writes it (keys in byte order)."""
    return {"Authorization": "Bearer " + token, "elapse": 0,
            "options": {"enableBigRoomMode": True, "enableP2P": True, "enableSceneConfigV2": True,
                        "subFallbackOption": -1, "supportTokenExpireCallBack": True},
            "params": {"appId": "app", "deviceType": "linux", "roomId": room, "userId": user},
            "roomId": room, "sessionId": "s-" + user, "timestamp": int(time.time() * 1000),
            "userAttributes": {"enableaudio": True, "enablevideo": True, "role": "normalUser"}}


class JoinBodyTest(unittest.TestCase):
    def test_catalogue_body_passes_and_faults_are_named(self):
        import service
        self.assertEqual(service.check_join_body(join_body("r", "u")), [])
        cases = [("Authorization", None, "missing Authorization"),
                 ("elapse", "0", "wrong type of elapse"),
                 ("timestamp", True, "wrong type of timestamp"),
                 ("Authorization", "tok", "Authorization is neither Bearer nor Basic")]
        for key, value, problem in cases:
            body = join_body("r", "u")
            if value is None:
                del body[key]
            else:
                body[key] = value
            self.assertIn(problem, service.check_join_body(body))
        body = join_body("r", "u")
        del body["options"]["supportTokenExpireCallBack"]
        self.assertEqual(service.check_join_body(body), ["options lack supportTokenExpireCallBack"])


class ServiceLoopbackTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.trace = os.path.join(cls.tmp.name, "trace.jsonl")
        cls.proc = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "service.py"), "--state-dir", cls.tmp.name,
             "--trace", cls.trace, "--lifetime", "120", "--nodes", "2"],
            stdout=subprocess.PIPE, text=True)
        cls.info = json.loads(cls.proc.stdout.readline())

    @classmethod
    def tearDownClass(cls):
        cls.proc.terminate()
        cls.proc.wait(10)
        cls.tmp.cleanup()

    def post(self, path, body, tls=True, port=None):
        if tls:
            ctx = ssl.create_default_context(cafile=self.info["ca_file"])
            conn = http.client.HTTPSConnection("127.0.0.1", self.info["https_port"], context=ctx, timeout=5)
        else:
            conn = http.client.HTTPConnection("127.0.0.1", port or self.info["http_port"], timeout=5)
        conn.request("POST", path, json.dumps(body), {"Content-Type": "application/json"})
        resp = conn.getresponse()
        return resp.status, json.loads(resp.read())

    def admin(self, path, body):
        return self.post(path, body, tls=False, port=self.info["admin_port"])[1]

    def connect(self, via_tls=False):
        if via_tls:
            status, answer = self.post("/dispatch/v1/AccessInfo?Action=GetAccessInfo", {"appID": "app"})
        else:
            status, answer = self.post("/test/token", {"appID": "app"}, tls=False)
        self.assertEqual(status, 200)
        client = ServiceClient(answer["nodes"][0], answer)
        self.addCleanup(client.sock.close)
        txid = client.check()
        self.assertTrue(client.pump(lambda: any(getattr(m, "txid", None) == txid for m in client.stun_answers)))
        answer_msg = [m for m in client.stun_answers if getattr(m, "txid", None) == txid][0]
        self.assertEqual(answer_msg.type, stun.BINDING_SUCCESS)
        self.assertTrue(stun.check_integrity(answer_msg, client.node["iceParams"]["serverIcePwd"].encode()))
        self.assertEqual(stun.xor_address(answer_msg.get(stun.XOR_MAPPED_ADDRESS), txid),
                         client.sock.getsockname())
        return client

    def test_access_answers_are_fresh_and_https_verifies(self):
        _, a = self.post("/dispatch/v1/AccessInfo?Action=GetAccessInfo", {"appID": "app"})
        _, b = self.post("/dispatch/v1/AccessInfo?Action=GetAccessInfo", {"appID": "app"})
        self.assertNotEqual(a["nodes"][0]["msgKey"], b["nodes"][0]["msgKey"])
        self.assertEqual(len(base64.b64decode(a["nodes"][0]["msgKey"])), 16)
        self.assertEqual(len(base64.b64decode(a["nodes"][0]["msgKey256"])), 32)
        with self.assertRaises(ssl.SSLError):
            conn = http.client.HTTPSConnection("127.0.0.1", self.info["https_port"],
                                               context=ssl.create_default_context(), timeout=5)
            conn.request("GET", "/dispatch/v1/Ping")
        self.assertEqual(self.post("/decision/v1/multi", {"keys": ["kcp"]})[1]["dataChannelType"], 1)

    def test_wrong_ice_password_is_refused(self):
        _, answer = self.post("/test/token", {}, tls=False)
        client = ServiceClient(answer["nodes"][0], answer)
        self.addCleanup(client.sock.close)
        txid = client.check(pwd="wrong-password")
        client.pump(lambda: any(getattr(m, "txid", None) == txid for m in client.stun_answers), 2)
        answers = [m for m in client.stun_answers if getattr(m, "txid", None) == txid]
        self.assertEqual([m.type for m in answers], [stun.BINDING_ERROR])

    def test_two_clients_join_talk_and_leave(self):
        a = self.connect()
        b = self.connect(via_tls=True)
        self.assertEqual(a.request("CheckConnectivity", {"ts": 1}, encrypted=False)["code"], 200)
        self.assertEqual(a.request("joinRoom", join_body("room1", "alice"))["code"], 200)
        ack = b.request("joinRoom", join_body("room1", "bob"))
        self.assertEqual(ack["code"], 200)
        self.assertEqual([c["clientId"] for c in ack["clientsDetail"]], ["alice"])
        self.assertTrue(a.pump(lambda: a.pushes("userConnection")))
        self.assertEqual(a.pushes("userConnection")[0]["clientId"], "bob")

        self.assertEqual(a.request("customMessage", {"roomId": "room1", "message": "hi", "binary": False,
                                                      "room_message_id": 1})["code"], 200)
        self.assertTrue(b.pump(lambda: b.pushes("onCustomMessage")))
        self.assertEqual(b.pushes("onCustomMessage")[0]["clientId"], "alice")

        p2p = {"ver": 2, "id": 9, "dir": 0, "type": 0, "err": 0, "binary": False, "time": 1,
               "s2e_time": 0, "s2s_time": 0, "app": "app", "room": "room1", "from": "bob",
               "to": "alice", "msg": "psst"}
        f = frames.frame_for("p2p", json.dumps(p2p).encode(), True)
        b.conv.send(frames.encode(f, b.node["msgKey"]), b.now())
        self.assertTrue(a.pump(lambda: a.pushes("p2p")))
        self.assertEqual(a.pushes("p2p")[0]["msg"], "psst")
        self.assertTrue(b.pump(lambda: b.pushes("p2p")))
        self.assertEqual((b.pushes("p2p")[0]["dir"], b.pushes("p2p")[0]["err"]), (1, 0))

        self.assertEqual(b.request("leaveRoom", {"roomId": "room1"})["code"], 200)
        self.assertTrue(a.pump(lambda: a.pushes("userDisconnection")))
        self.assertEqual(a.pushes("userDisconnection")[0]["clientId"], "bob")
        # the service pings idle channels itself, with the client's credentials
        self.assertTrue(a.pump(lambda: True in a.stun_answers, 3))

        with open(self.trace) as f:
            text = f.read()
        self.assertNotIn("secret-token-123", text)
        entries = [json.loads(line) for line in text.splitlines()]
        joins = [e for e in entries if e["type"] == "joinRoom"]
        self.assertTrue(joins and all(e["payload"]["Authorization"] == "Bearer ***" for e in joins))
        self.assertTrue(all(e["compressed"] and e["encrypted"] for e in joins))
        self.assertFalse(any("note" in e for e in joins))
        # a join that the catalogue would not write is refused
        bad = join_body("room1", "mallory")
        del bad["Authorization"]
        self.assertEqual(a.request("joinRoom", bad)["code"], 400)

    def sdes_sessions(self, client):
        """(send, receive) SRTP sessions of a client's end of an SDES channel:
        the ICE passwords (16 bytes) followed by the connection id (14 bytes)."""
        import pylibsrtp

        def key(pwd):
            raw, conn = base64.b64decode(pwd), base64.b64decode(client.conn_id)
            return raw[:16].ljust(16, b"\0") + conn[:14].ljust(14, b"\0")
        ice = client.node["iceParams"]
        policy = pylibsrtp.Policy
        return (pylibsrtp.Session(policy(key=key(ice["clientIcePwd"]),
                                         ssrc_type=policy.SSRC_ANY_OUTBOUND)),
                pylibsrtp.Session(policy(key=key(ice["serverIcePwd"]),
                                         ssrc_type=policy.SSRC_ANY_INBOUND)))

    def test_media_crosses_from_publisher_to_subscriber(self):
        import test_sfu
        self.admin("/admin/scenario", {"iceConfig": {"srtp": True, "sdes": True}})
        self.addCleanup(self.admin, "/admin/scenario", {"iceConfig": {"srtp": False, "sdes": False}})
        a, b = self.connect(), self.connect()
        for client, user in ((a, "pat"), (b, "sam")):
            self.assertEqual(client.request("joinRoom", join_body("media", user))["code"], 200)
        self.assertEqual(a.request("publish", {"roomId": "media", "streamId": "pub1",
                                               "sdpInfo": {"sdp": test_sfu.OFFER}})["code"], 200)
        self.assertEqual(b.request("subscribe", {"streamId": "pub1", "audio": True,
                                                 "video": True,
                                                 "sdpInfo": {"sdp": test_sfu.JOIN_OFFER}})["code"], 200)
        a_tx, a_rx = self.sdes_sessions(a)
        b_tx, b_rx = self.sdes_sessions(b)
        # The video subscriber made the service ask the publisher for a key frame.
        self.assertTrue(a.pump(lambda: a.media, 3))
        self.assertEqual(a_rx.unprotect_rtcp(a.media[0])[8:12], struct.pack("!I", 21))
        sent = [test_sfu.rtp(11, seq, os.urandom(30)) for seq in range(1, 6)]
        for packet in sent:
            a.sock.sendto(a_tx.protect(packet), a.addr)
        a.sock.sendto(test_sfu.rtp(11, 6, b"x" * 30) + os.urandom(10), a.addr)   # forged
        self.assertTrue(b.pump(lambda: len(b.media) >= 5, 5))
        self.assertEqual([b_rx.unprotect(d) for d in b.media], sent)
        conn = http.client.HTTPConnection("127.0.0.1", self.info["admin_port"], timeout=5)
        conn.request("GET", "/admin/sfu/media")
        legs = {leg["user"]: leg for leg in json.loads(conn.getresponse().read())["legs"]}
        self.assertEqual(legs["pat"]["received"]["11"], {"rtp": 5, "rtcp": 0, "bytes": 5 * 42})
        self.assertEqual(legs["pat"]["unprotect_failures"], 1)
        self.assertEqual((legs["pat"]["keys"], legs["pat"]["plis"]), ("sdes", 1))
        self.assertEqual(legs["sam"]["sent"]["11"], {"rtp": 5, "rtcp": 0, "bytes": 5 * 42})

    def test_scripted_acks_and_pushes(self):
        c = self.connect()
        self.admin("/admin/next_ack", {"type": "joinRoom", "codes": [503, 701]})
        self.assertEqual(c.request("joinRoom", join_body("room2", "carol"))["code"], 503)
        self.assertEqual(c.request("joinRoom", join_body("room2", "carol"))["code"], 701)
        self.assertEqual(c.request("joinRoom", join_body("room2", "carol"))["code"], 200)
        sent = self.admin("/admin/push", {"room": "room2", "type": "onUserTokenWillExpire",
                                          "payload": {"roomId": "room2"}})
        self.assertEqual(sent["sent"], 1)
        self.assertTrue(c.pump(lambda: c.pushes("onUserTokenWillExpire")))
        self.assertEqual(self.admin("/admin/drop_channel", {"user": "carol"})["dropped"], 1)
        state = self.post("/admin/state", {}, tls=False, port=self.info["admin_port"])
        self.assertEqual(state[0], 404)   # state is a GET

    def test_node_change_names_a_fresh_grant_of_the_other_node(self):
        c = self.connect()
        self.assertEqual(c.request("joinRoom", join_body("room4", "erin"))["code"], 200)
        self.assertEqual(self.post("/admin/node_change", {"user": "erin", "node": 5}, tls=False,
                                   port=self.info["admin_port"])[0], 400)
        self.assertEqual(self.admin("/admin/node_change",
                                    {"user": "erin", "node": 1, "serverStatus": "Draining"})["sent"], 1)
        self.assertTrue(c.pump(lambda: c.pushes("nodeChange")))
        change = c.pushes("nodeChange")[0]
        self.assertEqual(change["reason"]["serverStatus"], "Draining")
        node = change["nodes"][0]
        self.assertEqual(node["publicIPs"][0]["udpPorts"], [self.info["node_ports"][1]])
        self.assertNotEqual(node["msgKey"], c.node["msgKey"])
        # The new grant is good on the node it names, and only there.
        moved = ServiceClient(node, None)
        self.addCleanup(moved.sock.close)
        self.assertEqual(self.answered(moved, moved.check(), 5), [stun.BINDING_SUCCESS])
        moved.addr = (moved.addr[0], self.info["node_ports"][0])
        moved.new_session()
        self.assertEqual(self.answered(moved, moved.check(), 5), [stun.BINDING_ERROR])
        # Without a node the push only withdraws.
        self.admin("/admin/node_change", {"user": "erin"})
        self.assertTrue(c.pump(lambda: len(c.pushes("nodeChange")) == 2))
        self.assertNotIn("nodes", c.pushes("nodeChange")[1])

    def test_a_channel_keeps_its_conversation_when_its_path_changes(self):
        c = self.connect()
        self.assertEqual(c.request("CheckConnectivity", {"ts": 1}, encrypted=False)["code"], 200)
        # The client's ICE moves the channel to another local address: the
        # KCP conversation and the room go on over the new path.
        old = c.sock
        self.addCleanup(old.close)
        c.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        c.sock.bind(("127.0.0.1", 0))
        c.sock.settimeout(0.05)
        self.assertEqual(self.answered(c, c.check(), 5), [stun.BINDING_SUCCESS])
        ack = c.request("joinRoom", join_body("room5", "frank"))
        self.assertIsNotNone(ack)
        self.assertEqual(ack["code"], 200)

    def answered(self, client, txid, timeout):
        client.pump(lambda: any(getattr(m, "txid", None) == txid for m in client.stun_answers), timeout)
        return [m.type for m in client.stun_answers if getattr(m, "txid", None) == txid]

    def test_direct_path_orders_relay_and_reports(self):
        a = self.connect()
        b = self.connect()
        self.assertEqual(a.request("joinRoom", join_body("room-p2p", "alice"))["code"], 200)
        self.assertEqual(b.request("joinRoom", join_body("room-p2p", "bob"))["code"], 200)
        started = self.admin("/admin/p2p/start", {"roomId": "room-p2p", "p2pSessionId": "ps1"})
        self.assertEqual(started["p2pSessionId"], "ps1")
        self.assertTrue(a.pump(lambda: a.pushes("connectionControlMessage")))
        order = a.pushes("connectionControlMessage")[0]
        self.assertEqual((order["type"], order["body"]["userId"], order["body"]["peerUserId"],
                          order["body"]["p2pSessionId"]), ("StartP2P", "alice", "bob", "ps1"))
        cand = "Cand[audio:1:1:udp:1:127.0.0.1:5000:local:0.0.0.0:0:UFRAG123:pwd-of-24-characters-xx:0:0:0]"
        ack = a.request("internalCustomMessage",
                        {"userId": "alice", "messageType": 0, "roomId": "room-p2p",
                         "peerUserIdList": ["bob"], "p2pSessionId": "ps1", "candidate": [cand],
                         "certFingerprint": "AB:CD"})
        self.assertEqual(ack["code"], 200)
        self.assertTrue(b.pump(lambda: b.pushes("onInternalCustomMessage")))
        relayed = b.pushes("onInternalCustomMessage")[0]
        self.assertEqual((relayed["fromUserId"], relayed["candidate"], relayed["certFingerprint"]),
                         ("alice", [cand], "AB:CD"))
        # a peer outside the room gets nothing
        self.assertEqual(a.request("internalCustomMessage",
                                   {"messageType": 1, "peerUserIdList": ["nobody"]})["code"], 404)
        self.assertEqual(b.request("reportMessage", {"type": "P2PSuccess",
                                                     "body": {"message": "P2PSuccess"}})["code"], 200)
        conn = http.client.HTTPConnection("127.0.0.1", self.info["admin_port"], timeout=5)
        conn.request("GET", "/admin/p2p/state")
        state = json.loads(conn.getresponse().read())
        self.assertIn({"userId": "bob", "type": "P2PSuccess", "message": "P2PSuccess"}, state["reports"])
        self.assertIn({"userId": "alice", "p2pConnectionId": "", "ufrag": "UFRAG123",
                       "pwd": "pwd-of-24-characters-xx", "fingerprint": True}, state["credentials"])
        self.assertEqual(self.admin("/admin/p2p/start", {"roomId": "empty-room"}).get("members"), 0)

    def test_idle_channel_receives_data_and_a_dropped_one_stays_silent(self):
        c = self.connect()
        self.assertEqual(c.request("CheckConnectivity", {"ts": 1}, encrypted=False)["code"], 200)
        self.assertEqual(c.request("joinRoom", join_body("room3", "dave"))["code"], 200)
        # Idle: the keep-alive brings a window probe (data, not only ICE checks),
        # which the client's KCP answers.
        c.kcp_commands.clear()
        self.assertTrue(c.pump(lambda: kcp.CMD_WASK in c.kcp_commands, 5))

        self.assertEqual(self.admin("/admin/drop_channel", {"user": "dave"})["dropped"], 1)
        # The session is gone for good: its checks are not answered and no
        # longer re-open it, and the node sends it nothing more (what it sent
        # before the drop is read first).
        c.pump(lambda: False, 0.3)
        c.kcp_commands.clear()
        c.stun_answers.clear()
        c.check()
        c.pump(lambda: False, 2.5)
        self.assertEqual((c.stun_answers, c.kcp_commands), ([], []))
        # A new channel under the same grant is answered.
        c.new_session()
        self.assertEqual(self.answered(c, c.check(), 5), [stun.BINDING_SUCCESS])


if __name__ == "__main__":
    unittest.main()
