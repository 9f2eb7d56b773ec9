#!/usr/bin/env python3
"""A local service that plays the access, configuration and signaling servers
for end-to-end tests and the demo.

  HTTPS front (CA made at start):  POST /dispatch/v1/AccessInfo?Action=GetAccessInfo
                                   POST /decision/v1/multi, GET /dispatch/v1/Ping
  plain HTTP front (debug access): POST /test/token
  UDP node: STUN (ICE-lite responder), 0xC7-framed KCP, DTLS and RTP told apart
            by the first byte
  admin (127.0.0.1, JSON):         GET /admin/state, POST /admin/next_ack,
                                   POST /admin/push, POST /admin/node_change,
                                   POST /admin/drop_channel, POST /admin/scenario
  trace: one JSON line per decoded frame (--trace FILE)

On start it prints one JSON line with its ports and the CA file, then serves
until SIGTERM/SIGINT or --lifetime seconds.
"""

import argparse
import asyncio
import base64
import datetime
import ipaddress
import json
import os
import re
import signal
import ssl
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import frames  # noqa: E402
import kcp  # noqa: E402
import stun  # noqa: E402
import importlib  # noqa: E402
import glob  # noqa: E402

KCP_MARK = 0xC7
PEER_IDLE_MS = 10000          # a silent channel leaves its rooms after this long
KEEPALIVE_MS = 1000
SECRET_KEYS = {"Authorization", "token", "Token", "dstToken", "signature"}


def now_ms():
    return int(time.monotonic() * 1000)


def b64(raw):
    return base64.b64encode(raw).decode()


def mask_secrets(value):
    """Copies a JSON value with credential members masked ("Bearer ***")."""
    if isinstance(value, dict):
        out = {}
        for k, v in value.items():
            if k in SECRET_KEYS and isinstance(v, str):
                scheme = v.split(" ", 1)[0] + " " if " " in v else ""
                out[k] = scheme + "***"
            else:
                out[k] = mask_secrets(v)
        return out
    if isinstance(value, list):
        return [mask_secrets(v) for v in value]
    return value


def compact(value):
    return json.dumps(value, separators=(",", ":"), sort_keys=True)


# --- certificates -----------------------------------------------------------

def make_ca_and_leaf(state_dir, hosts):
    """Writes ca.pem and a leaf certificate for the hosts into the state
    directory. A service restarted on the same state directory keeps its CA
    (ca.key stays there, readable by the owner only), so that clients that
    trust it go on trusting the restarted service."""
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    def name(cn):
        return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)])

    def write_key(path, key):
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "wb") as f:
            f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                      serialization.NoEncryption()))

    start = datetime.datetime.utcnow() - datetime.timedelta(minutes=5)
    end = start + datetime.timedelta(days=2)
    os.makedirs(state_dir, mode=0o700, exist_ok=True)
    ca_file = os.path.join(state_dir, "ca.pem")
    ca_key_file = os.path.join(state_dir, "ca.key")
    cert_file = os.path.join(state_dir, "leaf.pem")
    key_file = os.path.join(state_dir, "leaf.key")

    ca = ca_key = None
    if os.path.exists(ca_file) and os.path.exists(ca_key_file):
        with open(ca_file, "rb") as f:
            ca = x509.load_pem_x509_certificate(f.read())
        with open(ca_key_file, "rb") as f:
            ca_key = serialization.load_pem_private_key(f.read(), password=None)
        if ca.not_valid_after < end - datetime.timedelta(days=1):
            ca = ca_key = None
    if ca is None:
        ca_key = ec.generate_private_key(ec.SECP256R1())
        ca = (x509.CertificateBuilder().subject_name(name("corvane test service CA"))
              .issuer_name(name("corvane test service CA")).public_key(ca_key.public_key())
              .serial_number(x509.random_serial_number()).not_valid_before(start)
              .not_valid_after(end)
              .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
              .add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False),
                             critical=True)
              .sign(ca_key, hashes.SHA256()))
        write_key(ca_key_file, ca_key)
        with open(ca_file, "wb") as f:
            f.write(ca.public_bytes(serialization.Encoding.PEM))

    leaf_key = ec.generate_private_key(ec.SECP256R1())
    alt = []
    for h in hosts:
        try:
            alt.append(x509.IPAddress(ipaddress.ip_address(h)))
        except ValueError:
            alt.append(x509.DNSName(h))
    leaf = (x509.CertificateBuilder().subject_name(name(hosts[0])).issuer_name(ca.subject)
            .public_key(leaf_key.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(start).not_valid_after(min(end, ca.not_valid_after))
            .add_extension(x509.SubjectAlternativeName(alt), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .sign(ca_key, hashes.SHA256()))
    with open(cert_file, "wb") as f:
        f.write(leaf.public_bytes(serialization.Encoding.PEM))
    write_key(key_file, leaf_key)
    return ca_file, cert_file, key_file


# --- access grants and peers ------------------------------------------------

class Grant:
    """Credentials handed out by one access answer."""

    def __init__(self, ice_config, node=0):
        self.node = node          # index of the node socket the grant is good for
        self.server_ufrag_raw = os.urandom(12)
        self.server_ufrag = b64(self.server_ufrag_raw)
        self.server_pwd = b64(os.urandom(18))
        self.client_ufrag = b64(os.urandom(6))
        self.client_pwd = b64(os.urandom(18))
        self.msg_key = b64(os.urandom(16))
        self.msg_key256 = b64(os.urandom(32))
        self.ice_config = dict(ice_config)
        self.media_id = "node-" + os.urandom(4).hex()

    @property
    def encrypt_frames(self):
        return not (self.ice_config.get("srtp") and not self.ice_config.get("sdes"))


class Peer:
    """One signaling channel (one connection id). It may reach the node over
    several paths (remote addresses that passed an ICE check); its KCP
    conversations and room membership belong to the channel, and what it is
    sent goes to the path that last carried its KCP (its selected path)."""

    def __init__(self, service, node, addr, grant, conn_id, options):
        self.service = service
        self.node = node
        self.addr = addr
        self.grant = grant
        self.conn_id = conn_id
        self.options = options
        self.profile = options.get(6, 1)
        self.last_rx = now_ms()
        self.room = None
        self.user = None
        self.session = None
        self.convs = {}
        self.alive = True
        self.channel_sender = None    # set while the channel's datagrams go through its DTLS link

    @property
    def key_text(self):
        if self.profile == 8 and self.grant.msg_key256:
            return self.grant.msg_key256
        return self.grant.msg_key

    def conversation(self, conv_id):
        conv = self.convs.get(conv_id)
        if conv is None:
            reliable = conv_id == 0
            conv = kcp.Conversation(
                conv_id,
                output=lambda data: self.send_datagram(bytes([KCP_MARK, 0, 0, 4]) + data),
                deliver=lambda message: self.service.on_message(self, message),
                reliable=reliable, ordered=conv_id != 11, rcv_timeout=100)
            self.convs[conv_id] = conv
        return conv

    def send_datagram(self, data):
        if self.channel_sender is not None:
            self.channel_sender(data)
        else:
            self.service.send_udp(self.node, self.addr, data)

    def send_frame(self, frame):
        data = frames.encode(frame, self.key_text)
        self.service.trace("out", self, frame)
        self.conversation(0).send(data, now_ms())


def parse_connection_id(conn_id):
    """(first 8 ufrag bytes, options dict) of a connection id, or None."""
    try:
        raw = base64.b64decode(conn_id, validate=True)
    except Exception:
        return None
    if len(raw) not in (20, 22, 24) or raw[:4] != b"PREC":
        return None
    options = {}
    for i in range(16, len(raw), 2):
        options[raw[i]] = raw[i + 1]
    return raw[4:12], options


# --- the service ------------------------------------------------------------

class Service:
    def __init__(self, args):
        self.args = args
        self.grants = {}          # first 8 ufrag bytes -> Grant
        self.peers = {}           # connection id -> Peer
        self.paths = {}           # (node index, addr) -> [Peer, last receive ms]
        self.closed = set()       # connection ids of dropped channels: never answered again
        self.rooms = {}           # room id -> {user id: Peer}
        self.next_acks = {}       # request type -> [codes]
        self.ice_config = {"srtp": False, "sdes": False, "transportTCP": False, "tcpOnly": False}
        self.client_config = {"dataChannelType": 1, "srtpProfile": 1, "edgeGetAccess": False}
        self.nodes = []           # UDP transports of the node sockets, by index
        self.node_ports = []
        self.trace_file = open(args.trace, "a", buffering=1) if args.trace else None
        self.counts = {"access": 0, "config": 0, "stun": 0, "frames_in": 0, "frames_out": 0,
                       "dtls_dropped": 0, "rtp_dropped": 0, "bad_frames": 0}
        self.tie_breaker = os.urandom(8)
        # Extensions (modules named ext_*.py beside this one) add signaling
        # handlers {type: fn(service, peer, payload) -> answer or None},
        # admin routes {path: fn(service, method, request) -> (status, body)}
        # and HTTP routes {(method, path): fn(service, body, plain) -> (status, body)}.
        self.handlers = {}
        self.admin_routes = {}
        self.http_routes = {}
        # {"dtls" or "rtp": fn(service, node, data, addr) -> True when taken}
        # and [fn(service, peer)] called when a channel passes its first check.
        self.datagram_hooks = {}
        self.channel_hooks = []
        self.extensions = []
        for path in sorted(glob.glob(os.path.join(os.path.dirname(os.path.abspath(__file__)), "ext_*.py"))):
            module = importlib.import_module(os.path.basename(path)[:-3])
            module.register(self)
            self.extensions.append(module)

    # trace -------------------------------------------------------------------
    def trace(self, direction, peer, frame, note=None):
        self.counts["frames_in" if direction == "in" else "frames_out"] += 1
        if not self.trace_file:
            return
        entry = {"t": round(time.time(), 3), "dir": direction, "conn": peer.conn_id if peer else "",
                 "node": peer.node if peer else -1,
                 "kind": frame.kind, "type": frame.type, "seq": frame.sequence,
                 "needs_reply": frame.needs_reply, "is_reply": frame.is_reply,
                 "compressed": frame.compressed, "encrypted": frame.encrypted}
        if frame.type != "rtm":
            try:
                entry["payload"] = mask_secrets(json.loads(frame.payload or b"null"))
            except ValueError:
                entry["payload_text"] = "<not json, %d bytes>" % len(frame.payload)
        if note:
            entry["note"] = note
        self.trace_file.write(json.dumps(entry, separators=(",", ":")) + "\n")

    def log(self, text):
        if self.args.verbose:
            print("service: " + text, file=sys.stderr, flush=True)

    # access ------------------------------------------------------------------
    def access_answer(self, request_body):
        self.counts["access"] += 1
        return {"code": 200, "ttl": 600, "updateTs": int(time.time()), "nodes": [self.grant_node(0)],
                "pingList": [], "dispatchDomains": [], "proxyNodes": [], "reportDomains": [],
                "stunServers": []}

    def grant_node(self, index):
        """A node record of the node socket with fresh credentials."""
        grant = Grant(self.ice_config, index)
        self.grants[grant.server_ufrag_raw[:8]] = grant
        return {
            "publicIPs": [{"ip": self.args.node_ip, "udpPorts": [self.node_ports[index]], "tcpPorts": [],
                           "generation": 0, "priority": 0}],
            "mediaID": grant.media_id,
            "certFingerprint": "",
            "iceParams": {"clientIceUfrag": grant.client_ufrag, "clientIcePwd": grant.client_pwd,
                          "serverIceUfrag": grant.server_ufrag, "serverIcePwd": grant.server_pwd},
            "iceConfig": grant.ice_config,
            "msgKey": grant.msg_key,
            "msgKey256": grant.msg_key256,
        }

    # UDP node ----------------------------------------------------------------
    def send_udp(self, node, addr, data):
        if node < len(self.nodes):
            self.nodes[node].sendto(data, addr)

    def on_datagram(self, node, data, addr):
        if not data:
            return
        first = data[0]
        if first < 4:
            self.on_stun(node, data, addr)
        elif first == KCP_MARK:
            self.on_kcp(node, data, addr)
        elif 20 <= first <= 63:
            hook = self.datagram_hooks.get("dtls")
            if hook is None or not hook(self, node, data, addr):
                self.counts["dtls_dropped"] += 1
        elif 128 <= first <= 191:
            hook = self.datagram_hooks.get("rtp")
            if hook is None or not hook(self, node, data, addr):
                self.counts["rtp_dropped"] += 1

    def on_stun(self, node, data, addr):
        msg = stun.parse(data)
        if msg is None:
            return
        path = self.paths.get((node, addr))
        if path is not None:
            path[1] = now_ms()
        if msg.type == stun.BINDING_SUCCESS:
            return      # answer to our keep-alive
        if msg.type == stun.BINDING_INDICATION:
            return
        if msg.type != stun.BINDING_REQUEST:
            return
        self.counts["stun"] += 1
        username = msg.get(stun.USERNAME)
        if username is None or b":" not in username:
            return self.stun_error(node, msg, addr, 400, b"Bad Request")
        conn_id, client_ufrag = username.decode("utf-8", "replace").split(":", 1)
        if conn_id in self.closed:
            return      # the session is gone: its checks go unanswered, as on a real node
        parsed = parse_connection_id(conn_id)
        grant = self.grants.get(parsed[0]) if parsed else None
        # A grant is good for the node socket that the access answer named.
        if grant is None or client_ufrag != grant.client_ufrag or grant.node != node:
            return self.stun_error(node, msg, addr, 401, b"Unauthorized")
        key = grant.server_pwd.encode()
        if not stun.check_integrity(msg, key):
            return self.stun_error(node, msg, addr, 401, b"Unauthorized")
        if stun.FINGERPRINT in msg.offsets and not stun.check_fingerprint(msg):
            return
        peer = self.peers.get(conn_id)
        if peer is None:
            peer = Peer(self, node, addr, grant, conn_id, parsed[1])
            self.peers[conn_id] = peer
            self.log(f"channel {conn_id} on node {node}")
            created = True
        else:
            created = False
        if path is None or path[0] is not peer:
            self.paths[(node, addr)] = [peer, now_ms()]
            self.log(f"channel {conn_id}: path from {addr[0]}:{addr[1]}")
        reply = stun.build(stun.BINDING_SUCCESS, msg.txid,
                           [(stun.XOR_MAPPED_ADDRESS, stun.encode_xor_address(addr[0], addr[1], msg.txid))],
                           integrity_key=key)
        self.send_udp(node, addr, reply)
        if created:
            for hook in self.channel_hooks:
                hook(self, peer)

    def stun_error(self, node, msg, addr, code, reason):
        value = struct.pack(">HBB", 0, code // 100, code % 100) + reason
        self.send_udp(node, addr, stun.build(stun.BINDING_ERROR, msg.txid, [(stun.ERROR_CODE, value)]))

    def on_kcp(self, node, data, addr):
        path = self.paths.get((node, addr))
        if path is None or len(data) < 6:
            return      # no ICE check passed from this address
        path[1] = now_ms()
        peer = path[0]
        peer.addr = addr          # the client's selected path
        body = data[4:]
        conv_id = struct.unpack_from("<H", body, 0)[0]
        if conv_id not in (0, 11, 13):
            return
        try:
            peer.conversation(conv_id).input(body, now_ms())
        except kcp.KcpError as e:
            self.log(f"kcp error from {peer.conn_id}: {e}")

    def keepalive(self):
        now = now_ms()
        for key, (peer, last_rx) in list(self.paths.items()):
            if now - last_rx > PEER_IDLE_MS:
                self.drop_path(key, "idle")
        for peer in list(self.peers.values()):
            for conv in peer.convs.values():
                conv.tick(now)
            # ICE checks keep the paths alive; a window probe on the reliable
            # conversation is data, which is what tells the client that the
            # channel is not interrupted.
            if 0 in peer.convs:
                peer.conversation(0).probe(now)
            g = peer.grant
            attrs = [(stun.USERNAME, f"{g.client_ufrag}:{peer.conn_id}".encode()),
                     (stun.PRIORITY, struct.pack(">I", 0x7EFFFFFF)),
                     (stun.ICE_CONTROLLED, self.tie_breaker)]
            for (node, addr), (owner, _) in list(self.paths.items()):
                if owner is peer:
                    self.send_udp(node, addr, stun.build(stun.BINDING_REQUEST, stun.new_txid(), attrs,
                                                         integrity_key=g.client_pwd.encode()))

    def drop_path(self, key, why):
        """Forgets one path; a channel left without paths is dropped."""
        peer = self.paths.pop(key)[0]
        self.log(f"channel {peer.conn_id}: path from {key[1][0]}:{key[1][1]} gone ({why})")
        if not any(owner is peer for owner, _ in self.paths.values()):
            self.drop_peer(peer, why)

    def drop_peer(self, peer, why):
        """Closes a channel on every path: it leaves its room, and its checks
        are never answered again."""
        self.log(f"channel {peer.conn_id} dropped: {why}")
        peer.alive = False
        self.closed.add(peer.conn_id)
        self.peers.pop(peer.conn_id, None)
        for key in [k for k, (owner, _) in self.paths.items() if owner is peer]:
            del self.paths[key]
        self.leave_room(peer, notify=True)

    # signaling ---------------------------------------------------------------
    def on_message(self, peer, message):
        try:
            frame = frames.decode(message, peer.key_text)
        except frames.FrameError as e:
            self.counts["bad_frames"] += 1
            self.log(f"bad frame from {peer.conn_id}: {e}")
            return
        note = None
        if frame.type in ("joinRoom", "reconnected"):
            try:
                problems = check_join_body(json.loads(frame.payload))
            except ValueError:
                problems = ["not JSON"]
            note = "; ".join(problems) if problems else None
        self.trace("in", peer, frame, note)
        if frame.is_reply:
            return
        if frame.type == "rtm":
            return
        try:
            payload = json.loads(frame.payload) if frame.payload else {}
        except ValueError:
            payload = None
        if not isinstance(payload, dict):
            self.counts["bad_frames"] += 1
            return
        answer = self.handle(peer, frame.type, payload)
        if frame.needs_reply:
            if answer is None:
                answer = {"code": 200}
            self.reply(peer, frame, answer)

    def reply(self, peer, request, answer):
        frame = frames.Frame(kind=request.kind, compressed=request.type != "CheckConnectivity",
                             encrypted=peer.grant.encrypt_frames and request.type != "CheckConnectivity",
                             is_reply=True, sequence=request.sequence, type=request.type + "-res",
                             payload=compact(answer).encode())
        peer.send_frame(frame)

    def push(self, peer, name, payload):
        # Pushes about a member's room carry that member's session, as the
        # engine routes them by room and session.
        if peer.room and payload.get("roomId") == peer.room and "sessionId" not in payload:
            payload = dict(payload, sessionId=peer.session or "")
        frame = frames.frame_for(name, compact(payload).encode(), peer.grant.encrypt_frames)
        peer.send_frame(frame)

    def ack_code(self, msg_type, default=200):
        codes = self.next_acks.get(msg_type)
        if codes:
            return codes.pop(0)
        return default

    def handle(self, peer, msg_type, p):
        extra = self.handlers.get(msg_type)
        if extra is not None:
            return extra(self, peer, p)
        if msg_type == "CheckConnectivity":
            return {"code": 200, "ts": p.get("ts", 0)}
        if msg_type in ("joinRoom", "reconnected"):
            return self.join(peer, msg_type, p)
        if msg_type == "leaveRoom":
            code = self.ack_code(msg_type)
            self.leave_room(peer, notify=True)
            return {"code": code, "roomId": p.get("roomId", ""), "sessionId": p.get("sessionId", "")}
        if msg_type == "customMessage":
            code = self.ack_code(msg_type)
            if code == 200 and peer.room:
                for other in self.room_members(peer.room, exclude=peer):
                    self.push(other, "onCustomMessage",
                              {"roomId": peer.room, "clientId": peer.user,
                               "message": p.get("message", ""), "binary": bool(p.get("binary", False)),
                               "messageId": os.urandom(8).hex()})
            return {"code": code}
        if msg_type == "p2p":
            self.relay_p2p(peer, p)
            return None
        if msg_type in ("publish", "subscribe"):
            code = self.ack_code(msg_type)
            offer = (p.get("sdpInfo") or {}).get("sdp", "")
            answer = {"code": code, "msIP": self.args.node_ip,
                      "relayMessage": {"type": "answer", "sdp": mirror_sdp(offer),
                                       "peerConnectionId": p.get("peerConnectionId", ""),
                                       "sequenceId": 0}}
            if msg_type == "publish":
                answer["streamId"] = p.get("streamId", "")
            return answer
        return {"code": self.ack_code(msg_type)}

    def room_members(self, room, exclude=None):
        return [m for m in self.rooms.get(room, {}).values() if m is not exclude and m.alive]

    def join(self, peer, msg_type, p):
        room = p.get("roomId", "")
        user = (p.get("params") or {}).get("userId", "")
        if check_join_body(p):
            return {"code": 400, "roomId": room, "sessionId": p.get("sessionId", "")}
        code = self.ack_code(msg_type)
        if code != 200:
            return {"code": code, "roomId": room, "sessionId": p.get("sessionId", "")}
        members = self.rooms.setdefault(room, {})
        old = members.get(user)
        if old is not None and old is not peer:
            self.push(old, "userDisconnection", {"roomId": room, "clientId": user,
                                                  "type": "duplicateLogin", "code": 0})
            old.room = None
        attributes = p.get("userAttributes") or {}
        members[user] = peer
        if peer.room and peer.room != room:
            self.leave_room(peer, notify=True)
        peer.room, peer.user, peer.session = room, user, p.get("sessionId", "")
        peer.attributes = attributes
        others = self.room_members(room, exclude=peer)
        if old is None or msg_type == "joinRoom":
            for other in others:
                self.push(other, "userConnection",
                          {"roomId": room, "clientId": user, "attributes": attributes,
                           "timestamp": int(time.time() * 1000), "code": 0})
        return {"code": 200, "roomId": room, "sessionId": peer.session, "clientId": user,
                "msIP": self.args.node_ip, "clientExist": old is not None,
                "clientsDetail": [{"clientId": o.user, "attributes": getattr(o, "attributes", {})}
                                  for o in others],
                "streams": [], "roomAttributes": {}, "config": {}, "pingList": [],
                "callId": os.urandom(8).hex()}

    def leave_room(self, peer, notify):
        room, user = peer.room, peer.user
        if not room:
            return
        members = self.rooms.get(room, {})
        if members.get(user) is peer:
            del members[user]
            if notify:
                for other in self.room_members(room):
                    self.push(other, "userDisconnection",
                              {"roomId": room, "clientId": user, "type": "leave", "code": 0})
        if not members:
            self.rooms.pop(room, None)
        peer.room = None

    def relay_p2p(self, peer, p):
        target = None
        room = p.get("room") or peer.room
        if room:
            target = self.rooms.get(room, {}).get(p.get("to", ""))
        if p.get("dir", 0) == 0:
            err = 0 if target else 404
            if target:
                self.push(target, "p2p", dict(p, **{"from": peer.user or p.get("from", "")}))
            receipt = {k: p.get(k) for k in ("id", "type", "binary", "time", "app", "room", "to")}
            receipt.update({"dir": 1, "err": err, "msg": "", "from": peer.user or "",
                            "s2e_time": 0, "s2s_time": 0, "ver": p.get("ver", 2)})
            self.push(peer, "p2p", receipt)

    # admin -------------------------------------------------------------------
    def admin(self, method, path, body):
        extra = self.admin_routes.get(path)
        if extra is not None:
            return extra(self, method, body)
        if method == "GET" and path == "/admin/state":
            return 200, {"rooms": {r: sorted(m) for r, m in self.rooms.items()},
                         "channels": [{"conn": p.conn_id, "node": p.node, "room": p.room, "user": p.user}
                                      for p in self.peers.values()],
                         "counts": self.counts, "node_ports": self.node_ports}
        if method != "POST":
            return 404, {"error": "unknown"}
        try:
            req = json.loads(body or b"{}")
        except ValueError:
            return 400, {"error": "body is not JSON"}
        if path == "/admin/next_ack":
            codes = req.get("codes") or [req.get("code", 200)] * int(req.get("count", 1))
            self.next_acks.setdefault(req.get("type", ""), []).extend(int(c) for c in codes)
            return 200, {"queued": self.next_acks[req.get("type", "")]}
        if path == "/admin/push":
            targets = self.select(req)
            for peer in targets:
                self.push(peer, req.get("type", ""), req.get("payload", {}))
            return 200, {"sent": len(targets)}
        if path == "/admin/node_change":
            return self.node_change(req)
        if path == "/admin/drop_channel":
            targets = self.select(req)
            for peer in targets:
                self.drop_peer(peer, "admin")
            return 200, {"dropped": len(targets)}
        if path == "/admin/scenario":
            self.ice_config.update(req.get("iceConfig", {}))
            self.client_config.update(req.get("clientConfig", {}))
            return 200, {"iceConfig": self.ice_config, "clientConfig": self.client_config}
        return 404, {"error": "unknown"}

    def node_change(self, req):
        """Pushes "nodeChange" to the selected channels: with "node" (an index),
        a fresh record of that node socket per channel; without, the node is
        withdrawn. "serverStatus" and "detail" fill the reason."""
        index = req.get("node")
        if index is not None and not (isinstance(index, int) and 0 <= index < len(self.node_ports)):
            return 400, {"error": "no such node"}
        targets = self.select(req)
        for peer in targets:
            payload = {"reason": {"serverStatus": str(req.get("serverStatus", "")),
                                  "detail": [str(d) for d in req.get("detail", [])]},
                       "ttl": 600}
            if index is not None:
                payload["nodes"] = [self.grant_node(index)]
            self.push(peer, "nodeChange", payload)
        return 200, {"sent": len(targets)}

    def select(self, req):
        peers = list(self.peers.values())
        if "room" in req:
            peers = [p for p in peers if p.room == req["room"]]
        if "user" in req:
            peers = [p for p in peers if p.user == req["user"]]
        return peers

    # HTTP front --------------------------------------------------------------
    def http_route(self, method, path, body, plain):
        if path.startswith("/admin/"):
            return 404, {"error": "admin is on its own port"}
        extra = self.http_routes.get((method, path))
        if extra is not None:
            return extra(self, body, plain)
        if method == "POST" and path == "/dispatch/v1/AccessInfo?Action=GetAccessInfo" and not plain:
            return 200, self.access_answer(body)
        if method == "POST" and path == "/test/token" and plain:
            return 200, self.access_answer(body)
        if method == "POST" and path == "/decision/v1/multi":
            self.counts["config"] += 1
            return 200, dict(self.client_config)
        if method == "GET" and path == "/dispatch/v1/Ping":
            return 200, {"code": 200}
        return 404, {"code": 404}


# Keys a join body always carries, with their JSON types.
JOIN_KEYS = {"roomId": str, "sessionId": str, "elapse": int, "Authorization": str,
             "userAttributes": dict, "timestamp": int, "params": dict, "options": dict}


def check_join_body(p):
    """What is wrong with a join request body (an empty list when nothing)."""
    problems = []
    for key, kind in JOIN_KEYS.items():
        if key not in p:
            problems.append("missing " + key)
        elif not isinstance(p[key], kind) or (kind is int and isinstance(p[key], bool)):
            problems.append("wrong type of " + key)
    auth = p.get("Authorization")
    if isinstance(auth, str) and not (auth.startswith("Bearer ") or auth.startswith("Basic ")):
        problems.append("Authorization is neither Bearer nor Basic")
    options = p.get("options")
    if isinstance(options, dict):
        if not isinstance(options.get("supportTokenExpireCallBack"), bool):
            problems.append("options lack supportTokenExpireCallBack")
        if not isinstance(options.get("subFallbackOption"), int):
            problems.append("options lack subFallbackOption")
    params = p.get("params")
    if isinstance(params, dict) and not params.get("userId"):
        problems.append("params lack userId")
    return problems


def mirror_sdp(offer):
    """An answer that mirrors the offer: same media sections, roles swapped."""
    if not offer:
        return ""
    lines = []
    for line in offer.replace("\r\n", "\n").split("\n"):
        if line.startswith("a=setup:"):
            line = "a=setup:passive" if line in ("a=setup:actpass", "a=setup:active") else "a=setup:active"
        elif line == "a=sendonly":
            line = "a=recvonly"
        elif line == "a=recvonly":
            line = "a=sendonly"
        lines.append(line)
    return "\r\n".join(lines)


MAX_HEADER = 64 * 1024
MAX_BODY = 1024 * 1024


async def serve_http(reader, writer, handler):
    try:
        head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 10)
    except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, asyncio.TimeoutError,
            ConnectionError, ssl.SSLError):
        writer.close()
        return
    lines = head.decode("latin-1").split("\r\n")
    try:
        method, target, _ = lines[0].split(" ", 2)
    except ValueError:
        writer.close()
        return
    length = 0
    for line in lines[1:]:
        if line.lower().startswith("content-length:"):
            try:
                length = int(line.split(":", 1)[1])
            except ValueError:
                length = -1
    status, answer = 400, {"error": "bad request"}
    if 0 <= length <= MAX_BODY:
        try:
            body = await asyncio.wait_for(reader.readexactly(length), 10) if length else b""
            status, answer = handler(method, target, body)
        except (asyncio.IncompleteReadError, asyncio.TimeoutError, ConnectionError):
            writer.close()
            return
    data = compact(answer).encode()
    reason = {200: "OK", 400: "Bad Request", 404: "Not Found"}.get(status, "Status")
    writer.write(f"HTTP/1.1 {status} {reason}\r\nContent-Type: application/json\r\n"
                 f"Content-Length: {len(data)}\r\nConnection: close\r\n\r\n".encode() + data)
    try:
        await writer.drain()
    except ConnectionError:
        pass
    writer.close()


class NodeProtocol(asyncio.DatagramProtocol):
    def __init__(self, service, index):
        self.service = service
        self.index = index

    def datagram_received(self, data, addr):
        try:
            self.service.on_datagram(self.index, data, addr[:2])
        except Exception as e:   # one bad datagram never stops the node
            self.service.log(f"datagram from {addr}: {e!r}")


async def main_async(args):
    service = Service(args)
    loop = asyncio.get_running_loop()
    ca_file, cert_file, key_file = make_ca_and_leaf(args.state_dir, ["localhost", "127.0.0.1", "::1"]
                                                    + ([args.node_ip] if args.node_ip not in
                                                       ("127.0.0.1", "localhost") else []))
    tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    tls.minimum_version = ssl.TLSVersion.TLSv1_2
    tls.load_cert_chain(cert_file, key_file)

    for index in range(args.nodes):
        port = args.node_port if index == 0 else 0
        transport, _ = await loop.create_datagram_endpoint(
            lambda i=index: NodeProtocol(service, i), local_addr=(args.node_ip, port))
        service.nodes.append(transport)
        service.node_ports.append(transport.get_extra_info("sockname")[1])
    https = await asyncio.start_server(
        lambda r, w: serve_http(r, w, lambda m, p, b: service.http_route(m, p, b, False)),
        args.host, args.https_port, ssl=tls, limit=MAX_HEADER)
    plain = await asyncio.start_server(
        lambda r, w: serve_http(r, w, lambda m, p, b: service.http_route(m, p, b, True)),
        args.host, args.http_port, limit=MAX_HEADER)
    admin = await asyncio.start_server(
        lambda r, w: serve_http(r, w, service.admin), "127.0.0.1", args.admin_port, limit=MAX_HEADER)

    info = {"https_port": https.sockets[0].getsockname()[1],
            "http_port": plain.sockets[0].getsockname()[1],
            "admin_port": admin.sockets[0].getsockname()[1],
            "node_ip": args.node_ip, "node_port": service.node_ports[0],
            "node_ports": service.node_ports, "ca_file": ca_file}
    print(json.dumps(info), flush=True)
    if args.info_file:
        with open(args.info_file + ".tmp", "w") as f:
            f.write(json.dumps(info))
        os.replace(args.info_file + ".tmp", args.info_file)

    stop = asyncio.Event()
    for sig in (signal.SIGINT, signal.SIGTERM):
        loop.add_signal_handler(sig, stop.set)
    deadline = loop.time() + args.lifetime if args.lifetime > 0 else None
    while not stop.is_set():
        try:
            await asyncio.wait_for(stop.wait(), KEEPALIVE_MS / 1000)
        except asyncio.TimeoutError:
            pass
        service.keepalive()
        if deadline is not None and loop.time() >= deadline:
            break
    for server in (https, plain, admin):
        server.close()
    for transport in service.nodes:
        transport.close()


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--host", default="127.0.0.1", help="address of the HTTP fronts")
    ap.add_argument("--node-ip", default="127.0.0.1", help="address of the UDP node")
    ap.add_argument("--node-port", type=int, default=0, help="UDP port of the first node socket")
    ap.add_argument("--nodes", type=int, default=1, choices=range(1, 5),
                    help="number of node sockets (access answers name the first)")
    ap.add_argument("--https-port", type=int, default=0)
    ap.add_argument("--http-port", type=int, default=0)
    ap.add_argument("--admin-port", type=int, default=0)
    ap.add_argument("--state-dir", default=os.path.join(os.environ.get("TMPDIR", "/tmp"),
                                                        "corvane-service-%d" % os.getpid()))
    ap.add_argument("--info-file", default="")
    ap.add_argument("--trace", default="")
    ap.add_argument("--lifetime", type=float, default=0, help="stop after this many seconds")
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args(argv)
    if not re.match(r"^[0-9a-fA-F.:]+$|^localhost$", args.node_ip):
        ap.error("--node-ip takes an address")
    asyncio.run(main_async(args))


if __name__ == "__main__":
    main()
