"""Push streams and public-stream playing outside rooms.

"startPushStream" makes the channel the pusher of a stream id (the earlier
pusher of that id gets "onStreamPushedByOther"), "stopPushStream" ends it;
"startPullStream" plays a stream that is pushed or was announced as public
through the admin endpoint, and answers 404 for any other id;
"updatePullStream" and "stopPullStream" act on the channel's own plays. Start
requests without an "Authorization" value are refused with 401. Codes queued
with /admin/next_ack apply as for every other request.

Start answers carry a session description the service writes itself, as for
"publish" and "subscribe" (ext_sfu.py), numbered in the same per-connection
sequence: a push is answered as a publication, a play as a subscription that
carries the SSRC lines of the stream's pusher (none for a stream that was
only announced). A push is kept as a publication of the SFU state and a play
as a subscription of both kinds, so ext_sfu_media.py forwards the pusher's
RTP and RTCP to the players of its stream.

Admin: GET /admin/streams (pushers, plays, public ids, request counts),
POST /admin/public_stream {"streamId"} announces a public stream.
"""

import json

import ext_sfu


class StreamBook:
    def __init__(self):
        self.pushers = {}   # stream id -> Peer
        self.plays = {}     # (connection id, stream id) -> pull config
        self.public = set()
        self.counts = {}


def _book(service):
    return service.stream_book


def _count(service, msg_type, code):
    key = "%s %d" % (msg_type, code)
    _book(service).counts[key] = _book(service).counts.get(key, 0) + 1


def _answer(service, peer, p, code, ssrc_lines=None, publishing=False):
    """The start answer; on 200 with the service's own description of the offer."""
    answer = {"code": code, "eventSessionId": p.get("eventSessionId", "")}
    if code == 200:
        state = ext_sfu.sfu_state(service)
        offer = (p.get("sdpInfo") or {}).get("sdp", "")
        sequence = state.next_sequence(peer)
        sdp = ext_sfu.sfu_write_answer(offer, state.creds, sequence, ssrc_lines, publishing)
        answer["relayMessage"] = ext_sfu.sfu_sdp_info(peer, p, sdp, sequence)
    return answer


def _keep_push(service, peer, stream, offer):
    """The push as a publication the media forwarding routes by SSRC."""
    lines = ext_sfu.sfu_offer_ssrcs(offer).get(stream, {})
    kinds, video = ext_sfu.sfu_ssrc_kinds(lines)
    ext_sfu.sfu_state(service).publications[stream] = {
        "room": "", "user": getattr(peer, "user", "") or "",
        "conn": getattr(peer, "conn_id", ""), "ssrc_lines": lines, "ssrcs": kinds,
        "video_ssrc": video, "screen": False, "attributes": {}, "push": True}


def _drop_push(service, stream):
    state = ext_sfu.sfu_state(service)
    publication = state.publications.get(stream)
    if publication is not None and publication.get("push"):
        del state.publications[stream]


def _pushed_lines(service, stream):
    """The SSRC lines of the stream's pusher; empty without one."""
    publication = ext_sfu.sfu_state(service).publications.get(stream)
    if publication is None or not publication.get("push"):
        return {}
    return publication["ssrc_lines"]


def _authorized(p):
    auth = p.get("Authorization", "")
    return isinstance(auth, str) and (auth.startswith("Bearer ") or auth.startswith("Basic "))


def start_push(service, peer, p):
    stream = p.get("streamId", "")
    code = service.ack_code("startPushStream")
    if code == 200 and not _authorized(p):
        code = 401
    if code == 200 and not stream:
        code = 400
    if code == 200:
        book = _book(service)
        earlier = book.pushers.get(stream)
        if earlier is not None and earlier is not peer and earlier.alive:
            service.push(earlier, "onStreamPushedByOther", {"streamId": stream})
        book.pushers[stream] = peer
        _keep_push(service, peer, stream, (p.get("sdpInfo") or {}).get("sdp", ""))
    _count(service, "startPushStream", code)
    return _answer(service, peer, p, code, publishing=True)


def stop_push(service, peer, p):
    stream = p.get("streamId", "")
    book = _book(service)
    code = service.ack_code("stopPushStream")
    if code == 200:
        if book.pushers.get(stream) is peer:
            del book.pushers[stream]
            _drop_push(service, stream)
        else:
            code = 404
    _count(service, "stopPushStream", code)
    return {"code": code}


def start_pull(service, peer, p):
    stream = p.get("streamId", "")
    book = _book(service)
    code = service.ack_code("startPullStream")
    if code == 200 and not _authorized(p):
        code = 401
    if code == 200 and stream not in book.pushers and stream not in book.public:
        code = 404
    lines = None
    if code == 200:
        book.plays[(peer.conn_id, stream)] = p.get("config") or {}
        lines = _pushed_lines(service, stream)
        ext_sfu.sfu_state(service).subscription_kinds[(peer.conn_id, stream)] = {"audio", "video"}
    _count(service, "startPullStream", code)
    return _answer(service, peer, p, code, lines)


def update_pull(service, peer, p):
    key = (peer.conn_id, p.get("streamId", ""))
    code = service.ack_code("updatePullStream")
    if code == 200:
        if key in _book(service).plays:
            _book(service).plays[key] = p.get("config") or {}
        else:
            code = 404
    _count(service, "updatePullStream", code)
    return {"code": code, "eventSessionId": p.get("eventSessionId", "")}


def stop_pull(service, peer, p):
    key = (peer.conn_id, p.get("streamId", ""))
    code = service.ack_code("stopPullStream")
    if code == 200:
        if _book(service).plays.pop(key, None) is None:
            code = 404
        ext_sfu.sfu_state(service).subscription_kinds.pop(key, None)
    _count(service, "stopPullStream", code)
    return {"code": code, "eventSessionId": p.get("eventSessionId", "")}


def admin_streams(service, method, body):
    if method != "GET":
        return 405, {"error": "GET only"}
    book = _book(service)
    return 200, {"pushers": {s: p.conn_id for s, p in book.pushers.items()},
                 "plays": [{"conn": c, "streamId": s, "config": cfg}
                           for (c, s), cfg in sorted(book.plays.items())],
                 "public": sorted(book.public), "counts": book.counts}


def admin_public_stream(service, method, body):
    if method != "POST":
        return 405, {"error": "POST only"}
    try:
        req = json.loads(body or b"{}")
    except ValueError:
        return 400, {"error": "body is not JSON"}
    stream = req.get("streamId", "") if isinstance(req, dict) else ""
    if not isinstance(stream, str) or not stream:
        return 400, {"error": "streamId missing"}
    _book(service).public.add(stream)
    return 200, {"public": sorted(_book(service).public)}


def register(service):
    service.stream_book = StreamBook()
    service.handlers["startPushStream"] = start_push
    service.handlers["stopPushStream"] = stop_push
    service.handlers["startPullStream"] = start_pull
    service.handlers["updatePullStream"] = update_pull
    service.handlers["stopPullStream"] = stop_pull
    service.admin_routes["/admin/streams"] = admin_streams
    service.admin_routes["/admin/public_stream"] = admin_public_stream
