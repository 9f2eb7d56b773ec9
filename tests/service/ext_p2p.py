"""Direct-path signaling of the local service: relays the control messages
of two members of a room ("internalCustomMessage" becomes the peer's
"onInternalCustomMessage"), keeps their status reports ("reportMessage"),
and orders the start and stop of the direct path through admin routes.

Admin routes (127.0.0.1, JSON):
  POST /admin/p2p/start {"roomId", "p2pSessionId"?}  StartP2P to both members
  POST /admin/p2p/stop  {"roomId"}                    StopP2P to both members
  POST /admin/p2p/fingerprint {"mode"}               "pass" (default) or "corrupt":
                                                      relay a wrong certificate fingerprint
  GET  /admin/p2p/state                               reports, relay counts and the ICE
                                                      credentials seen in candidate texts
"""

import json
import os


def _members(service, room):
    return sorted(service.room_members(room), key=lambda m: m.user or "")


def _candidate_credentials(text):
    """(ufrag, password) of a candidate text, or None."""
    if not isinstance(text, str) or "[" not in text or "]" not in text:
        return None
    inner = text[text.index("[") + 1:text.rindex("]")]
    if "[" in inner and "]" in inner:
        inner = inner[:inner.index("[")] + "0.0.0.0" + inner[inner.rindex("]") + 1:]
    fields = inner.split(":")
    if len(fields) < 15:
        return None
    return fields[10], fields[11]


def _relay_control(service, peer, p):
    state = service.p2p_state
    for text in p.get("candidate") or []:
        cred = _candidate_credentials(text)
        if cred:
            state["credentials"].append({"userId": peer.user or "",
                                         "p2pConnectionId": p.get("p2pConnectionId", ""),
                                         "ufrag": cred[0], "pwd": cred[1],
                                         "fingerprint": bool(p.get("certFingerprint"))})
    if state["fingerprint_mode"] == "corrupt" and p.get("certFingerprint"):
        fp = p["certFingerprint"]
        # Same form, other digest: the first byte flipped.
        first = "%02X" % (int(fp[:2], 16) ^ 0xFF) if len(fp) >= 2 else "00"
        p = dict(p, certFingerprint=first + fp[2:])
    room = peer.room or p.get("roomId", "")
    targets = p.get("peerUserIdList") or []
    delivered = 0
    if isinstance(targets, list):
        members = service.rooms.get(room, {})
        for user in targets:
            target = members.get(user) if isinstance(user, str) else None
            if target is None or not target.alive or target is peer:
                continue
            message = dict(p)
            message["fromUserId"] = peer.user or ""
            message["roomId"] = room
            service.push(target, "onInternalCustomMessage", message)
            delivered += 1
    state["relayed"] += delivered
    kind = p.get("messageType")
    state["control_types"].append(kind if isinstance(kind, int) else -1)
    return {"code": 200 if delivered else 404}


def _report(service, peer, p):
    body = p.get("body") if isinstance(p.get("body"), dict) else {}
    service.p2p_state["reports"].append({"userId": peer.user or "", "type": p.get("type", ""),
                                         "message": body.get("message", "")})
    return {"code": 200}


def _order(service, body, kind):
    try:
        req = json.loads(body or b"{}")
    except ValueError:
        return 400, {"error": "body is not JSON"}
    room = req.get("roomId", "")
    members = _members(service, room)
    if len(members) != 2:
        return 409, {"error": "the room needs two members", "members": len(members)}
    session = req.get("p2pSessionId") or os.urandom(8).hex()
    for me, other in ((members[0], members[1]), (members[1], members[0])):
        service.push(me, "connectionControlMessage",
                     {"type": kind, "roomId": room, "messageId": os.urandom(8).hex(),
                      "body": {"roomId": room, "userId": me.user, "peerUserId": other.user,
                               "p2pSessionId": session}})
    service.p2p_state["orders"].append({"type": kind, "roomId": room, "p2pSessionId": session})
    return 200, {"p2pSessionId": session}


def _start(service, method, body):
    if method != "POST":
        return 405, {"error": "POST only"}
    return _order(service, body, "StartP2P")


def _stop(service, method, body):
    if method != "POST":
        return 405, {"error": "POST only"}
    return _order(service, body, "StopP2P")


def _fingerprint(service, method, body):
    try:
        req = json.loads(body or b"{}")
    except ValueError:
        return 400, {"error": "body is not JSON"}
    mode = req.get("mode", "pass")
    if mode not in ("pass", "corrupt"):
        return 400, {"error": "mode is pass or corrupt"}
    service.p2p_state["fingerprint_mode"] = mode
    return 200, {"mode": mode}


def _state(service, method, body):
    return 200, service.p2p_state


def register(service):
    service.p2p_state = {"relayed": 0, "control_types": [], "reports": [], "orders": [],
                         "credentials": [], "fingerprint_mode": "pass"}
    service.handlers["internalCustomMessage"] = _relay_control
    service.handlers["reportMessage"] = _report
    service.admin_routes["/admin/p2p/start"] = _start
    service.admin_routes["/admin/p2p/stop"] = _stop
    service.admin_routes["/admin/p2p/fingerprint"] = _fingerprint
    service.admin_routes["/admin/p2p/state"] = _state
