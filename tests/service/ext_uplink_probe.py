"""The far end of a network probe's uplink, for the local service.

While a probe runs on a channel ("startNetworkProbe" taken, see ext_rtm.py),
the plain RTP packets the engine sends on that channel are acknowledged the
way a receiver with transport-wide congestion control does: every 50 ms one
RTCP transport-wide feedback packet (RTPFB, format 15) lists the
transport-wide sequence numbers (one-byte or two-byte header extension id 5)
that arrived since the last one, with their arrival times. Datagrams of other
channels, and packets that do not parse, go on to the service's own
handling.

  POST /admin/uplink_probe        {"packets": n, "feedback": n}: counts so far
"""

import asyncio
import struct
import time

TRANSPORT_SEQ_ID = 5
FEEDBACK_PERIOD_S = 0.05
SENDER_SSRC = 0x886
TICK_US = 250
REFERENCE_US = 64000


def register(service):
    service.uplink_probe = {"pending": {}, "packets": 0, "feedback": 0}
    service.admin_routes["/admin/uplink_probe"] = admin_uplink_probe
    previous = service.on_datagram

    def on_datagram(node, data, addr):
        if data and 128 <= data[0] <= 191 and take_probe_rtp(service, node, data, addr):
            return
        previous(node, data, addr)

    service.on_datagram = on_datagram


def admin_uplink_probe(service, method, body):
    state = service.uplink_probe
    return 200, {"packets": state["packets"], "feedback": state["feedback"]}


def transport_sequence(data):
    """(SSRC, transport-wide sequence number) of an RTP packet, or None."""
    if len(data) < 12 or data[0] >> 6 != 2:
        return None
    payload_type = data[1] & 0x7F
    if 72 <= payload_type <= 79:      # RTCP packet types 200..207 share the range
        return None
    ssrc = struct.unpack_from("!I", data, 8)[0]
    offset = 12 + 4 * (data[0] & 0x0F)
    if not data[0] & 0x10 or len(data) < offset + 4:
        return None
    profile, words = struct.unpack_from("!HH", data, offset)
    position, end = offset + 4, offset + 4 + 4 * words
    if end > len(data):
        return None
    one_byte = profile == 0xBEDE
    if not one_byte and profile & 0xFFF0 != 0x1000:
        return None
    while position < end:
        if data[position] == 0:        # padding
            position += 1
            continue
        if one_byte:
            ident, length = data[position] >> 4, (data[position] & 0x0F) + 1
            if ident == 15:
                return None
            position += 1
        else:
            if position + 2 > end:
                return None
            ident, length = data[position], data[position + 1]
            position += 2
        if position + length > end:
            return None
        if ident == TRANSPORT_SEQ_ID and length == 2:
            return ssrc, struct.unpack_from("!H", data, position)[0]
        position += length
    return None


def take_probe_rtp(service, node, data, addr):
    path = service.paths.get((node, addr))
    if path is None:
        return False
    peer = path[0]
    if peer.conn_id not in getattr(service, "rtm_probes", {}):
        return False
    parsed = transport_sequence(data)
    if parsed is None:
        return False
    state = service.uplink_probe
    state["packets"] += 1
    pending = state["pending"].get(peer.conn_id)
    if pending is None:
        pending = {"node": node, "addr": addr, "ssrc": parsed[0], "arrivals": {}}
        state["pending"][peer.conn_id] = pending
        asyncio.get_running_loop().call_later(FEEDBACK_PERIOD_S, send_feedback, service,
                                              peer.conn_id)
    pending["arrivals"].setdefault(parsed[1], int(time.monotonic() * 1e6))
    return True


def unwrap(sequence_numbers):
    """The numbers in order on a line without 16-bit wrap."""
    first = sequence_numbers[0]
    return {s: first + ((s - first + 0x8000) & 0xFFFF) - 0x8000 for s in sequence_numbers}


def build_feedback(media_ssrc, arrivals, feedback_count):
    """One transport-wide feedback packet for {sequence number: arrival µs};
    every status is a two-byte delta (status 2), chunks are run-length."""
    line = unwrap(list(arrivals))
    order = sorted(line, key=line.get)
    base, last = line[order[0]], line[order[-1]]
    count = last - base + 1
    received = {line[s]: arrivals[s] for s in order}
    first_arrival = min(arrivals.values())
    reference = first_arrival // REFERENCE_US
    chunks = b""
    run_status, run_length = None, 0
    for n in range(base, last + 2):
        status = None if n > last else (2 if n in received else 0)
        if status != run_status or run_length == 0x1FFF:
            if run_length:
                chunks += struct.pack("!H", (run_status << 13) | run_length)
            run_status, run_length = status, 0
        run_length += 1
    deltas = b""
    previous = reference * REFERENCE_US
    for n in range(base, last + 1):
        if n in received:
            ticks = (received[n] - previous) // TICK_US
            ticks = max(-0x8000, min(0x7FFF, ticks))
            deltas += struct.pack("!h", ticks)
            previous += ticks * TICK_US
    body = struct.pack("!IIHH", SENDER_SSRC, media_ssrc, base & 0xFFFF, count)
    body += struct.pack("!I", ((reference & 0xFFFFFF) << 8) | (feedback_count & 0xFF))
    body += chunks + deltas
    body += b"\0" * (-len(body) % 4)
    header = struct.pack("!BBH", 0x80 | 15, 205, (len(body) + 4) // 4 - 1)
    return header + body


def send_feedback(service, conn_id):
    state = service.uplink_probe
    pending = state["pending"].pop(conn_id, None)
    if not pending or not pending["arrivals"]:
        return
    packet = build_feedback(pending["ssrc"], pending["arrivals"], state["feedback"])
    state["feedback"] += 1
    service.send_udp(pending["node"], pending["addr"], packet)
