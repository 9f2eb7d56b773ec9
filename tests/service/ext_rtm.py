"""Real-time messaging outside rooms and the network probe, for the local
service.

  login / logout        acknowledged with the next scripted code (admin
                        /admin/next_ack, type "login"); a token must be
                        "Bearer <something>", else 401. A second login of the
                        same user from another channel kicks the first with
                        "userDisconnection" (empty "roomId", "tag"
                        "userDuplicateLogin").
  setServerParams       stored per user; acknowledged.
  getPeerOnlineStatus   "status" 1 when the peer is logged in, else 0.
  p2p outside rooms     a user message goes to the logged-in receiver, whose
                        receipt ("dir" 1) goes back to the sender; a message
                        for nobody gets a receipt with "err" 404; a server
                        message (type 3) is answered by a receipt whose "msg"
                        is "echo:" + the message, "err" 106 without server
                        parameters. Room messages keep the service's own relay.
  startNetworkProbe     acknowledged; "onNetworkProbeResult" pushes follow
                        every second until "stopNetworkProbe" or the channel
                        goes.
  GET /admin/rtm        who is logged in, server parameters (signature
                        masked), the probes running.
"""

import asyncio
import os

PROBE_PERIOD_S = 1.0


def register(service):
    service.rtm_users = {}   # user id -> Peer of its latest login
    service.rtm_params = {}  # user id -> {"url": ...}
    service.rtm_probes = {}  # connection id -> asyncio handle of the next result
    service.handlers["login"] = on_login
    service.handlers["logout"] = on_logout
    service.handlers["setServerParams"] = on_server_params
    service.handlers["getPeerOnlineStatus"] = on_peer_status
    service.handlers["p2p"] = on_p2p
    service.handlers["startNetworkProbe"] = on_start_probe
    service.handlers["stopNetworkProbe"] = on_stop_probe
    service.admin_routes["/admin/rtm"] = admin_rtm


def online(service, user):
    peer = service.rtm_users.get(user)
    return peer if peer is not None and peer.alive else None


def on_login(service, peer, p):
    code = service.ack_code("login")
    token = p.get("Token", "")
    user = (p.get("params") or {}).get("userId", "")
    if not isinstance(token, str) or not token.startswith("Bearer ") or len(token) <= 7 or not user:
        code = 401
    if code == 200:
        old = online(service, user)
        if old is not None and old is not peer:
            service.push(old, "userDisconnection",
                         {"roomId": "", "clientId": user, "tag": "userDuplicateLogin",
                          "type": "duplicateLogin", "code": 0})
        service.rtm_users[user] = peer
        peer.rtm_user = user
    return {"code": code, "eventSessionId": p.get("eventSessionId", "")}


def on_logout(service, peer, p):
    user = p.get("userId", "")
    if service.rtm_users.get(user) is peer:
        del service.rtm_users[user]
        service.rtm_params.pop(user, None)
    return {"code": service.ack_code("logout")}


def on_server_params(service, peer, p):
    code = service.ack_code("setServerParams")
    if code == 200:
        service.rtm_params[p.get("userId", "")] = {"url": p.get("url", "")}
    return {"code": code}


def on_peer_status(service, peer, p):
    asked = p.get("peerUserId", "")
    return {"code": service.ack_code("getPeerOnlineStatus"), "peerUserId": asked,
            "status": 1 if online(service, asked) is not None else 0}


def receipt_of(p, err, msg=""):
    receipt = {k: p.get(k) for k in ("id", "type", "binary", "time", "app", "room", "from", "to")}
    receipt.update({"ver": p.get("ver", 3), "dir": 1, "err": err, "msg": msg,
                    "s2e_time": 0, "s2s_time": 0})
    return receipt


def on_p2p(service, peer, p):
    if p.get("room"):
        service.relay_p2p(peer, p)
        return None
    kind = p.get("type", 0)
    sender = getattr(peer, "rtm_user", None) or p.get("from", "")
    if kind == 100:
        return None
    if p.get("dir", 0) == 1:
        # A receiver's receipt goes back to the sender of the message.
        origin = online(service, p.get("from", ""))
        if origin is not None:
            service.push(origin, "p2p", p)
        return None
    if kind == 3:
        if sender in service.rtm_params:
            service.push(peer, "p2p", receipt_of(p, 0, "echo:" + str(p.get("msg", ""))))
        else:
            service.push(peer, "p2p", receipt_of(p, 106))
        return None
    target = online(service, p.get("to", ""))
    if target is None:
        service.push(peer, "p2p", receipt_of(p, 404))
        return None
    service.push(target, "p2p", dict(p, **{"from": sender}))
    return None


def probe_result(service, peer, request):
    service.rtm_probes.pop(peer.conn_id, None)
    if not peer.alive:
        return
    service.push(peer, "onNetworkProbeResult",
                 {"roomId": "", "sessionId": "", "messageId": os.urandom(8).hex(),
                  "uplink": bool(request.get("uplink")), "downlink": bool(request.get("downlink")),
                  "bitrate": int(request.get("downlinkBitrate", 0)), "rtt": 12, "jitter": 3,
                  "fraction_lost": 0.01, "quality": 1})
    schedule_probe(service, peer, request)


def schedule_probe(service, peer, request):
    loop = asyncio.get_event_loop()
    service.rtm_probes[peer.conn_id] = loop.call_later(
        PROBE_PERIOD_S, probe_result, service, peer, request)


def on_start_probe(service, peer, p):
    code = service.ack_code("startNetworkProbe")
    if code == 200:
        old = service.rtm_probes.pop(peer.conn_id, None)
        if old is not None:
            old.cancel()
        schedule_probe(service, peer, p)
    return {"code": code, "roomId": "", "sessionId": "", "eventSessionId": ""}


def on_stop_probe(service, peer, p):
    handle = service.rtm_probes.pop(peer.conn_id, None)
    if handle is not None:
        handle.cancel()
    return {"code": service.ack_code("stopNetworkProbe"), "roomId": "", "sessionId": "",
            "eventSessionId": ""}


def admin_rtm(service, method, body):
    if method != "GET":
        return 404, {"error": "unknown"}
    return 200, {"users": sorted(u for u in service.rtm_users if online(service, u) is not None),
                 "server_params": {u: {"url": v["url"], "signature": "***"}
                                   for u, v in service.rtm_params.items()},
                 "probes": sorted(service.rtm_probes)}
