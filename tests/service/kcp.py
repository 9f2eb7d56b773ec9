"""The service's side of the KCP variant carried on signaling channels.

Segment header, 24 bytes, little-endian: conversation id (16 bits), flags (8),
command (8), fragments still to come (16), window (16), timestamp (32),
sequence number (32), una (32), data length (32).

Conversation 0 is reliable and ordered (acknowledgements, retransmission on
time-out, fast resend after two later acknowledgements). Conversations 11 and 13
are unreliable: their messages are delivered as soon as they are complete and
they are acknowledged like any data segment.
"""

import struct

HEADER = 24
CMD_PUSH = 81
CMD_ACK = 82
CMD_WASK = 83
CMD_WINS = 84

FLAG_UNRELIABLE = 0x80
FLAG_UNORDERED = 0x40
FLAG_FIRST = 0x20

WINDOW = 32768
MAX_FRAGMENTS = 32767

_HDR = struct.Struct("<HBBHHIIII")


class KcpError(Exception):
    pass


def _diff(a, b):
    """Signed 32-bit difference a - b."""
    d = (a - b) & 0xFFFFFFFF
    return d - (1 << 32) if d & 0x80000000 else d


def pack_segment(conv, flags, cmd, frg, wnd, ts, sn, una, data=b""):
    return _HDR.pack(conv, flags, cmd, frg, wnd, ts & 0xFFFFFFFF, sn & 0xFFFFFFFF,
                     una & 0xFFFFFFFF, len(data)) + data


def unpack_segments(datagram):
    """Yields (conv, flags, cmd, frg, wnd, ts, sn, una, data); raises KcpError on
    a segment whose length runs past the datagram."""
    pos = 0
    while len(datagram) - pos >= HEADER:
        conv, flags, cmd, frg, wnd, ts, sn, una, length = _HDR.unpack_from(datagram, pos)
        pos += HEADER
        if length > len(datagram) - pos:
            raise KcpError("segment length runs past the datagram")
        yield conv, flags, cmd, frg, wnd, ts, sn, una, datagram[pos:pos + length]
        pos += length


class _Pending:
    __slots__ = ("sn", "frg", "data", "sent_at", "rto", "xmit", "fastack", "flags")

    def __init__(self, sn, frg, data, flags):
        self.sn = sn
        self.frg = frg
        self.data = data
        self.flags = flags
        self.sent_at = None
        self.rto = 200
        self.xmit = 0
        self.fastack = 0


class Conversation:
    """One conversation of the peer. `output(datagram)` carries datagrams away;
    `deliver(message)` receives complete messages."""

    def __init__(self, conv, output, deliver, mtu=1400, reliable=True, ordered=True,
                 rcv_timeout=30):
        self.conv = conv
        self.output = output
        self.deliver = deliver
        self.mss = mtu - HEADER
        self.mtu = mtu
        self.reliable = reliable
        self.ordered = ordered
        self.rcv_timeout = rcv_timeout
        self.delivered = set()     # unordered mode: numbers already delivered
        self.snd_nxt = 0
        self.snd_una = 0
        self.rcv_nxt = 0
        self.sendbuf = []          # _Pending in sn order
        self.rcvbuf = {}           # sn -> (frg, flags, data, arrival ms)
        self.acks = []             # (sn, ts) to acknowledge
        self.partial = {}          # unreliable reassembly: first sn -> list
        self.srtt = 0
        self.rttval = 0
        self.rto = 200
        self.dead = False
        self.max_xmit = 10 if not reliable else 0

    # sending -----------------------------------------------------------------
    def send(self, message, now):
        count = max(1, (len(message) + self.mss - 1) // self.mss)
        if count > MAX_FRAGMENTS:
            raise KcpError("message has too many fragments")
        flags = 0 if self.reliable else FLAG_UNRELIABLE
        for i in range(count):
            chunk = message[i * self.mss:(i + 1) * self.mss]
            if not self.reliable and not self.ordered:
                flags |= FLAG_UNORDERED
            seg_flags = flags | (FLAG_FIRST if (i == 0 and not self.reliable) else 0)
            self.sendbuf.append(_Pending(self.snd_nxt, count - i - 1, chunk, seg_flags))
            self.snd_nxt = (self.snd_nxt + 1) & 0xFFFFFFFF
        self.flush(now)

    def flush(self, now):
        out = bytearray()

        def emit(segment):
            nonlocal out
            if len(out) + len(segment) > self.mtu and out:
                self.output(bytes(out))
                out = bytearray()
            out += segment

        for sn, ts in self.acks:
            emit(pack_segment(self.conv, 0, CMD_ACK, 0, WINDOW, ts, sn, self.rcv_nxt))
        self.acks = []
        keep = []
        for seg in self.sendbuf:
            resend = False
            if seg.sent_at is None:
                resend = True
            elif _diff(now, seg.sent_at) >= seg.rto:
                resend = True
                seg.rto = min(seg.rto * 2, 60000)
            elif seg.fastack >= 2:
                resend = True
                seg.fastack = 0
            if resend:
                if not self.reliable and self.max_xmit and seg.xmit >= self.max_xmit:
                    continue    # unreliable: dropped after its transmissions
                seg.xmit += 1
                if seg.sent_at is None:
                    seg.rto = self.rto
                seg.sent_at = now
                emit(pack_segment(self.conv, seg.flags, CMD_PUSH, seg.frg, WINDOW, now,
                                  seg.sn, self.rcv_nxt, seg.data))
                if seg.xmit > 20:
                    self.dead = True
            keep.append(seg)
        self.sendbuf = keep
        self._update_una()
        if out:
            self.output(bytes(out))

    def probe(self, now):
        """Asks the other end for its window; it answers with its own window
        segment, so an idle conversation still carries data both ways."""
        self.output(pack_segment(self.conv, 0, CMD_WASK, 0, WINDOW, now, 0, self.rcv_nxt))

    def _update_una(self):
        self.snd_una = self.sendbuf[0].sn if self.sendbuf else self.snd_nxt

    # receiving ---------------------------------------------------------------
    def input(self, datagram, now):
        for conv, flags, cmd, frg, wnd, ts, sn, una, data in unpack_segments(datagram):
            if conv != self.conv:
                raise KcpError("segment of another conversation")
            self.sendbuf = [s for s in self.sendbuf if _diff(s.sn, una) >= 0]
            if cmd == CMD_ACK:
                rtt = _diff(now, ts)
                if rtt >= 0:
                    self._rtt_sample(rtt)
                self.sendbuf = [s for s in self.sendbuf if s.sn != sn]
                for s in self.sendbuf:
                    if _diff(s.sn, sn) < 0:
                        s.fastack += 1
            elif cmd == CMD_PUSH:
                if _diff(sn, self.rcv_nxt + WINDOW) < 0:
                    self.acks.append((sn, ts))
                    if (_diff(sn, self.rcv_nxt) >= 0 and sn not in self.rcvbuf
                            and sn not in self.delivered):
                        self.rcvbuf[sn] = (frg, flags, data, now)
            elif cmd == CMD_WASK:
                self.output(pack_segment(self.conv, 0, CMD_WINS, 0, WINDOW, now, 0, self.rcv_nxt))
            elif cmd == CMD_WINS:
                pass
            else:
                raise KcpError("unknown command")
        self._update_una()
        self._drain(now)
        self.flush(now)

    def _rtt_sample(self, rtt):
        if self.srtt == 0:
            self.srtt = rtt
            self.rttval = rtt // 2
        else:
            delta = abs(rtt - self.srtt)
            self.rttval = (3 * self.rttval + delta) // 4
            self.srtt = max(1, (7 * self.srtt + rtt) // 8)
        self.rto = max(30, min(60000, self.srtt + max(10, 4 * self.rttval)))

    def _drain(self, now):
        if self.reliable:
            self._drain_ordered()
        elif self.ordered:
            self._drain_unreliable_ordered(now)
        else:
            self._drain_unordered()

    def _drain_ordered(self):
        while True:
            # a message is complete when its fragments run down to 0 from rcv_nxt
            parts = []
            sn = self.rcv_nxt
            while sn in self.rcvbuf:
                frg, _, data, _ = self.rcvbuf[sn]
                parts.append(data)
                if frg == 0:
                    break
                sn = (sn + 1) & 0xFFFFFFFF
            else:
                return
            for i in range(len(parts)):
                del self.rcvbuf[(self.rcv_nxt + i) & 0xFFFFFFFF]
            self.rcv_nxt = (self.rcv_nxt + len(parts)) & 0xFFFFFFFF
            self.deliver(b"".join(parts))

    def _message_at(self, first):
        """The sequence numbers of the complete message starting at `first`, or None."""
        entry = self.rcvbuf.get(first)
        if entry is None or not entry[1] & FLAG_FIRST:
            return None
        sns = [(first + i) & 0xFFFFFFFF for i in range(entry[0] + 1)]
        if all(s in self.rcvbuf and self.rcvbuf[s][0] == entry[0] - i for i, s in enumerate(sns)):
            return sns
        return None

    def _take(self, sns):
        message = b"".join(self.rcvbuf.pop(s)[2] for s in sns)
        self.deliver(message)

    def _drain_unreliable_ordered(self, now):
        # worked from the head: a complete head message is delivered even when
        # earlier numbers never came; an incomplete head is dropped once it has
        # waited the receive time-out and a complete message waits behind it
        while self.rcvbuf:
            order = sorted(self.rcvbuf, key=lambda s: _diff(s, self.rcv_nxt))
            head = order[0]
            sns = self._message_at(head)
            if sns is not None:
                self._take(sns)
                self.rcv_nxt = (sns[-1] + 1) & 0xFFFFFFFF
                continue
            waited = _diff(now, self.rcvbuf[head][3]) >= self.rcv_timeout
            if waited and any(self._message_at(s) for s in order[1:]):
                del self.rcvbuf[head]
                self.rcv_nxt = (head + 1) & 0xFFFFFFFF
                continue
            return

    def _drain_unordered(self):
        for first in list(self.rcvbuf):
            sns = self._message_at(first)
            if sns is not None:
                self._take(sns)
                self.delivered.update(sns)
        while self.rcv_nxt in self.delivered:
            self.delivered.discard(self.rcv_nxt)
            self.rcv_nxt = (self.rcv_nxt + 1) & 0xFFFFFFFF
        if len(self.delivered) > 65536:
            self.delivered.clear()

    def tick(self, now):
        if not self.reliable and self.rcvbuf:
            self._drain(now)
        if self.sendbuf or self.acks:
            self.flush(now)
