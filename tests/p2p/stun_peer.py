#!/usr/bin/python3
"""An independent ICE peer for one check: parses the first binding request it
receives with aioice's STUN codec, checks it and answers it.

Arguments: own ufrag, own password, the expected remote ufrag.
Prints the bound UDP port, then one line "OK key=value ..." and exits 0, or
"FAIL reason" and exits 1.
"""
import socket
import sys

from aioice import stun


def main():
    ufrag, pwd, remote_ufrag = sys.argv[1:4]
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    sock.settimeout(20)
    print(sock.getsockname()[1], flush=True)
    while True:
        try:
            data, addr = sock.recvfrom(4096)
        except socket.timeout:
            print("FAIL no request", flush=True)
            return 1
        try:
            # Checks MESSAGE-INTEGRITY with our password and the FINGERPRINT.
            req = stun.parse_message(data, integrity_key=pwd.encode())
        except ValueError as e:
            print("FAIL unparsable request: %s" % e, flush=True)
            return 1
        if req.message_method == stun.Method.BINDING and req.message_class == stun.Class.REQUEST:
            break
    attrs = req.attributes
    expected_user = "%s:%s" % (ufrag, remote_ufrag)
    if attrs.get("USERNAME") != expected_user:
        print("FAIL username %r" % attrs.get("USERNAME"), flush=True)
        return 1
    for name in ("PRIORITY", "ICE-CONTROLLING", "MESSAGE-INTEGRITY", "FINGERPRINT"):
        if name not in attrs:
            print("FAIL missing %s" % name, flush=True)
            return 1
    resp = stun.Message(
        message_method=stun.Method.BINDING,
        message_class=stun.Class.RESPONSE,
        transaction_id=req.transaction_id,
    )
    resp.attributes["XOR-MAPPED-ADDRESS"] = addr
    # Adds MESSAGE-INTEGRITY and FINGERPRINT.
    resp.add_message_integrity(pwd.encode())
    sock.sendto(bytes(resp), addr)
    print(
        "OK username=%s priority=%d controlling=%d use_candidate=%d"
        % (
            attrs["USERNAME"],
            attrs["PRIORITY"],
            attrs["ICE-CONTROLLING"],
            1 if "USE-CANDIDATE" in attrs else 0,
        ),
        flush=True,
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
