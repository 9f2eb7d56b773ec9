"""Direct-path signaling of the local service: relays the control messages
of two members of a room ("internalCustomMessage" becomes the peer's
"onInternalCustomMessage"), keeps their status reports ("reportMessage"),
and orders the start and stop of the direct path through admin routes.

Admin routes (127.0.0.1, JSON):
  POST /admin/p2p/start {"roomId", "p2pSessionId"?}  StartP2P to both members
  POST /admin/p2p/stop  {"roomId"}                    StopP2P to both members
  GET  /admin/p2p/state                               reports and relay counts
"""

import json
import os


def _members(service, room):
    return sorted(service.room_members(room), key=lambda m: m.user or "")


def _relay_control(service, peer, p):
    state = service.p2p_state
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


def _state(service, method, body):
    return 200, service.p2p_state


def register(service):
    service.p2p_state = {"relayed": 0, "control_types": [], "reports": [], "orders": []}
    service.handlers["internalCustomMessage"] = _relay_control
    service.handlers["reportMessage"] = _report
    service.admin_routes["/admin/p2p/start"] = _start
    service.admin_routes["/admin/p2p/stop"] = _stop
    service.admin_routes["/admin/p2p/state"] = _state
