"""Push streams and public-stream playing outside rooms.

"startPushStream" makes the channel the pusher of a stream id (the earlier
pusher of that id gets "onStreamPushedByOther"), "stopPushStream" ends it;
"startPullStream" plays a stream that is pushed or was announced as public
through the admin endpoint, and answers 404 for any other id;
"updatePullStream" and "stopPullStream" act on the channel's own plays. Start
requests without an "Authorization" value are refused with 401. Start answers
carry an answer SDP that mirrors the offer. Codes queued with
/admin/next_ack apply as for every other request.

Admin: GET /admin/streams (pushers, plays, public ids, request counts),
POST /admin/public_stream {"streamId"} announces a public stream.
"""

import json
import sys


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


def _answer(service, p, code):
    mirror = getattr(sys.modules[type(service).__module__], "mirror_sdp")
    offer = (p.get("sdpInfo") or {}).get("sdp", "")
    answer = {"code": code, "eventSessionId": p.get("eventSessionId", "")}
    if code == 200:
        answer["relayMessage"] = {"type": "answer", "sdp": mirror(offer),
                                  "peerConnectionId": "", "sequenceId": 0}
    return answer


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
    _count(service, "startPushStream", code)
    return _answer(service, p, code)


def stop_push(service, peer, p):
    stream = p.get("streamId", "")
    book = _book(service)
    code = service.ack_code("stopPushStream")
    if code == 200:
        if book.pushers.get(stream) is peer:
            del book.pushers[stream]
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
    if code == 200:
        book.plays[(peer.conn_id, stream)] = p.get("config") or {}
    _count(service, "startPullStream", code)
    return _answer(service, p, code)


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
