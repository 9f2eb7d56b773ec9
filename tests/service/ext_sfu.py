"""Stream requests of the local service: "publish", "subscribe",
"updateSubscribe", "unpublish" and "unsubscribe", answered with session
descriptions the service writes itself.

An answer keeps the offer's media sections (bundled on the offer's first
mid), picks the first codec of each section with its parameters and RTCP
feedback, answers with the service's own ICE credentials and certificate
fingerprint as the passive DTLS side, and turns each direction around. A
subscriber's answer carries the SSRC lines of the publications it asked for;
a publisher's answer carries none. Full answers are numbered per connection
so the engine can order them.

The SSRCs of a publication and the kinds each subscription asked for make
the forwarding table of ext_sfu_media.py.

A new publication is pushed to the other members of its room
("onAddStream"), a withdrawn one ("onRemoveStream", also when its user
leaves); the join answer lists the room's publications. The published
streams and their SSRCs are kept and shown on the admin route /admin/sfu.
"""

import base64
import os

import ext_media_link

SFU_SECTION_KINDS = ("audio", "video")


def sfu_lines(text):
    return [line.rstrip("\r") for line in (text or "").replace("\r\n", "\n").split("\n") if line.strip()]


def sfu_sections(offer):
    """(session lines, [section lines]) of an offer."""
    session, sections = [], []
    for line in sfu_lines(offer):
        if line.startswith("m="):
            sections.append([line])
        elif sections:
            sections[-1].append(line)
        else:
            session.append(line)
    return session, sections


def sfu_section_value(section, prefix):
    for line in section:
        if line.startswith(prefix):
            return line[len(prefix):]
    return None


def sfu_offer_ssrcs(offer):
    """{stream id: {kind: [ssrc lines]}} from the offer's "a=ssrc" lines with an
    msid, or, for SSRCs without one, the section's own "a=msid" line."""
    streams = {}
    _, sections = sfu_sections(offer)
    for section in sections:
        kind = section[0][2:].split(" ", 1)[0]
        owner = {}
        section_msid = sfu_section_value(section, "a=msid:")
        section_owner = section_msid.split(" ", 1)[0] if section_msid else ""
        for line in section:
            if line.startswith("a=ssrc:") and " msid:" in line:
                ssrc = line[len("a=ssrc:"):].split(" ", 1)[0]
                owner[ssrc] = line.split(" msid:", 1)[1].split(" ", 1)[0]
            elif line.startswith("a=ssrc:") and section_owner not in ("", "-"):
                owner.setdefault(line[len("a=ssrc:"):].split(" ", 1)[0], section_owner)
        for line in section:
            if line.startswith("a=ssrc:"):
                ssrc = line[len("a=ssrc:"):].split(" ", 1)[0]
                if ssrc in owner:
                    streams.setdefault(owner[ssrc], {}).setdefault(kind, []).append(line)
            elif line.startswith("a=ssrc-group:"):
                members = line.split(" ")[1:]
                if members and members[0] in owner:
                    streams.setdefault(owner[members[0]], {}).setdefault(kind, []).append(line)
    return streams


def sfu_ssrc_kinds(ssrc_lines):
    """({ssrc: kind}, first video SSRC or None) of a publication's SSRC lines;
    the first SSRC of a group is the media SSRC, the others its repairs."""
    kinds, video = {}, None
    for kind, lines in ssrc_lines.items():
        for line in lines:
            if line.startswith("a=ssrc-group:"):
                members = [m for m in line.split(" ")[1:] if m.isdigit()]
            elif line.startswith("a=ssrc:"):
                members = [line[len("a=ssrc:"):].split(" ", 1)[0]]
                members = [m for m in members if m.isdigit()]
            else:
                continue
            for m in members:
                kinds.setdefault(int(m), kind)
            if kind == "video" and video is None and members:
                video = int(members[0])
    return kinds, video


SFU_TURNED = {"sendonly": "recvonly", "recvonly": "sendonly", "sendrecv": "sendrecv",
              "inactive": "inactive"}


def sfu_write_answer(offer, creds, version, ssrc_lines_by_kind=None, publishing=False):
    """An answer to `offer`; `ssrc_lines_by_kind` adds lines to the sections
    of that kind (a subscriber's streams). Empty for an empty or section-less
    offer."""
    session, sections = sfu_sections(offer)
    if not sections:
        return ""
    ssrc_lines_by_kind = ssrc_lines_by_kind or {}
    mids = [sfu_section_value(s, "a=mid:") for s in sections]
    out = ["v=0", "o=- %d %d IN IP4 127.0.0.1" % (creds["session_id"], version), "s=-", "t=0 0"]
    bundled = [m for m in mids if m]
    if bundled:
        out.append("a=group:BUNDLE " + " ".join(bundled))
    out.append("a=msid-semantic: WMS")
    for section, mid in zip(sections, mids):
        fields = section[0][2:].split(" ")
        kind = fields[0]
        proto = fields[2] if len(fields) > 2 else "UDP/TLS/RTP/SAVPF"
        payloads = fields[3:]
        if kind not in SFU_SECTION_KINDS or not payloads:
            out.append("m=%s 0 %s %s" % (kind, proto, " ".join(payloads) or "0"))
            if mid:
                out.append("a=mid:" + mid)
            continue
        chosen = payloads[0]
        out.append("m=%s 9 %s %s" % (kind, proto, chosen))
        out.append("c=IN IP4 0.0.0.0")
        out.append("a=rtcp:9 IN IP4 0.0.0.0")
        out.append("a=ice-ufrag:" + creds["ufrag"])
        out.append("a=ice-pwd:" + creds["pwd"])
        out.append("a=fingerprint:sha-256 " + creds["fingerprint"])
        out.append("a=setup:passive")
        if mid:
            out.append("a=mid:" + mid)
        for line in section:
            if line.startswith("a=extmap:"):
                out.append(line)
        direction = "sendrecv"
        for line in section:
            if line[2:] in SFU_TURNED and line.startswith("a="):
                direction = line[2:]
        turned = SFU_TURNED[direction]
        if publishing and turned == "sendrecv":
            turned = "recvonly"
        if not publishing and turned == "sendrecv":
            turned = "sendonly"
        out.append("a=" + turned)
        out.append("a=rtcp-mux")
        for prefix in ("a=rtpmap:", "a=fmtp:", "a=rtcp-fb:"):
            for line in section:
                if line.startswith(prefix + chosen + " "):
                    out.append(line)
        out.extend(ssrc_lines_by_kind.get(kind, []))
    return "\r\n".join(out) + "\r\n"


class SfuState:
    def __init__(self, fingerprint):
        self.creds = {"ufrag": base64.b64encode(os.urandom(6)).decode().rstrip("="),
                      "pwd": base64.b64encode(os.urandom(18)).decode().rstrip("="),
                      "fingerprint": fingerprint,
                      "session_id": int.from_bytes(os.urandom(4), "big")}
        self.publications = {}   # stream id -> {"room", "user", "ssrc_lines": {kind: [..]}}
        self.subscriptions = {}  # (conn id, stream id) -> config
        self.subscription_kinds = {}  # (conn id, stream id) -> {"audio", "video"}
        self.on_video_subscribed = None  # fn(stream id), set by the media forwarding
        self.sequence = {}       # conn id -> last sequence id

    def next_sequence(self, peer):
        key = getattr(peer, "conn_id", "")
        self.sequence[key] = self.sequence.get(key, 0) + 1
        return self.sequence[key]


def sfu_state(service):
    state = getattr(service, "sfu", None)
    if state is None:
        # Answers name the certificate of the service's side of each DTLS link.
        state = service.sfu = SfuState(ext_media_link.service_identity(service).fingerprint)
    return state


def sfu_sdp_info(peer, p, sdp, sequence):
    return {"type": "answer", "sdp": sdp, "peerConnectionId": p.get("peerConnectionId", ""),
            "sequenceId": sequence}


def sfu_publish(service, peer, p):
    state = sfu_state(service)
    code = service.ack_code("publish")
    offer = (p.get("sdpInfo") or {}).get("sdp", "")
    stream_id = p.get("streamId") or os.urandom(8).hex()
    answer = {"code": code, "streamId": stream_id, "msIP": service.args.node_ip}
    if code != 200:
        return answer
    ssrcs = sfu_offer_ssrcs(offer)
    # The offer labels its SSRCs with the engine's own media stream id.
    label = (p.get("sdpInfo") or {}).get("msid", "")
    known = stream_id in state.publications
    ssrc_lines = ssrcs.get(stream_id)
    if not ssrc_lines and label:
        # Subscribers know the stream by its stream id: their answers name it so.
        ssrc_lines = {kind: [line.replace(label, stream_id) for line in lines]
                      for kind, lines in ssrcs.get(label, {}).items()}
    ssrc_lines = ssrc_lines or {}
    kinds, video = sfu_ssrc_kinds(ssrc_lines)
    state.publications[stream_id] = {"room": p.get("roomId", ""), "user": getattr(peer, "user", ""),
                                     "conn": getattr(peer, "conn_id", ""),
                                     "ssrc_lines": ssrc_lines, "ssrcs": kinds, "video_ssrc": video,
                                     "screen": bool(p.get("screen", False)),
                                     "attributes": p.get("attributes") or {}}
    sequence = state.next_sequence(peer)
    answer["relayMessage"] = sfu_sdp_info(peer, p, sfu_write_answer(offer, state.creds, sequence,
                                                                     publishing=True), sequence)
    if not known:
        publication = state.publications[stream_id]
        sfu_announce(service, publication["room"], peer, "onAddStream",
                     dict(sfu_stream_info(stream_id, publication), roomId=publication["room"]))
    return answer


def sfu_subscribe(service, peer, p):
    state = sfu_state(service)
    code = service.ack_code("subscribe")
    stream_id = p.get("streamId", "")
    answer = {"code": code, "streamId": stream_id}
    if code != 200:
        return answer
    publication = state.publications.get(stream_id)
    if publication is None:
        answer["code"] = 404
        return answer
    lines = {}
    if p.get("audio", True):
        lines["audio"] = publication["ssrc_lines"].get("audio", [])
    if p.get("video", True):
        lines["video"] = publication["ssrc_lines"].get("video", [])
    key = (getattr(peer, "conn_id", ""), stream_id)
    state.subscriptions[key] = p.get("config", {})
    had_video = "video" in state.subscription_kinds.get(key, set())
    state.subscription_kinds[key] = set(lines)
    offer = (p.get("sdpInfo") or {}).get("sdp", "")
    sequence = state.next_sequence(peer)
    answer["message"] = sfu_sdp_info(peer, p, sfu_write_answer(offer, state.creds, sequence, lines),
                                     sequence)
    # A new video subscriber needs a key frame to start from.
    if "video" in lines and not had_video and state.on_video_subscribed is not None:
        state.on_video_subscribed(stream_id)
    return answer


def sfu_update_subscribe(service, peer, p):
    state = sfu_state(service)
    code = service.ack_code("updateSubscribe")
    if code == 200:
        for stream_id in p.get("streamList", []):
            key = (getattr(peer, "conn_id", ""), stream_id)
            if key in state.subscriptions:
                state.subscriptions[key] = p.get("config", {})
    return {"code": code}


def sfu_stream_info(stream_id, publication):
    """A publication as the room's stream pushes and the join answer list it."""
    return {"clientId": publication["user"], "streamId": stream_id, "audio": True,
            "video": True, "data": True, "screen": publication.get("screen", False),
            "isReady": True, "attributes": publication.get("attributes", {})}


def sfu_announce(service, room, exclude, name, payload):
    """Pushes to every other member of the room (none without a room book)."""
    members = getattr(service, "room_members", None)
    push = getattr(service, "push", None)
    if not room or members is None or push is None:
        return
    for other in members(room, exclude=exclude):
        push(other, name, payload)


def sfu_withdraw(service, stream_id, exclude):
    """Drops the publication and tells the rest of its room."""
    state = sfu_state(service)
    publication = state.publications.pop(stream_id, None)
    if publication is None:
        return
    for key in [k for k in state.subscription_kinds if k[1] == stream_id]:
        del state.subscription_kinds[key]
    sfu_announce(service, publication["room"], exclude, "onRemoveStream",
                 {"roomId": publication["room"], "streamId": stream_id,
                  "clientId": publication["user"], "message": ""})


def sfu_unpublish(service, peer, p):
    code = service.ack_code("unpublish")
    if code == 200:
        sfu_withdraw(service, p.get("streamId", ""), peer)
    return {"code": code, "streamId": p.get("streamId", "")}


def sfu_wrap_room_book(service):
    """The join answer lists the room's publications; a user who leaves takes
    theirs along."""
    join = getattr(service, "join", None)
    leave_room = getattr(service, "leave_room", None)
    if join is None or leave_room is None:
        return

    def join_with_streams(peer, msg_type, p):
        answer = join(peer, msg_type, p)
        if answer.get("code") == 200:
            room, user = answer.get("roomId", ""), answer.get("clientId", "")
            answer["streams"] = [sfu_stream_info(k, v)
                                 for k, v in sfu_state(service).publications.items()
                                 if v["room"] == room and v["user"] != user]
        return answer

    def leave_with_streams(peer, notify):
        room, user = getattr(peer, "room", None), getattr(peer, "user", None)
        if room:
            for stream_id, publication in list(sfu_state(service).publications.items()):
                if publication["room"] == room and publication["user"] == user:
                    sfu_withdraw(service, stream_id, peer)
        return leave_room(peer, notify)

    service.join = join_with_streams
    service.leave_room = leave_with_streams


def sfu_unsubscribe(service, peer, p):
    state = sfu_state(service)
    code = service.ack_code("unsubscribe")
    if code == 200:
        key = (getattr(peer, "conn_id", ""), p.get("streamId", ""))
        state.subscriptions.pop(key, None)
        state.subscription_kinds.pop(key, None)
    return {"code": code, "streamId": p.get("streamId", "")}


def sfu_admin(service, method, body):
    state = sfu_state(service)
    return 200, {"publications": {k: {"room": v["room"], "user": v["user"],
                                      "ssrc_lines": v["ssrc_lines"]}
                                  for k, v in state.publications.items()},
                 "subscriptions": ["%s %s" % key for key in state.subscriptions]}


def register(service):
    sfu_state(service)
    sfu_wrap_room_book(service)
    service.handlers["publish"] = sfu_publish
    service.handlers["subscribe"] = sfu_subscribe
    service.handlers["updateSubscribe"] = sfu_update_subscribe
    service.handlers["unpublish"] = sfu_unpublish
    service.handlers["unsubscribe"] = sfu_unsubscribe
    service.admin_routes["/admin/sfu"] = sfu_admin
