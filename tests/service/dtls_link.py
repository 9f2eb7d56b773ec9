"""The service's side of a channel's DTLS link, with pyOpenSSL over memory
BIOs: the node hands it the datagrams that arrive and gives it a function
that sends datagrams back.

A channel to the node has the client on the DTLS server side, so the service
is the DTLS client. Both sides present a certificate; the client's is judged
by its SHA-256 digest: the digest the channel announced when there is one
(`expect`), and in every case it is kept (`peer_fingerprint`) so that a
later announcement can be compared with it. The link offers the SRTP
protection profiles libsrtp has and exports the SRTP keys of the profile
the other side chose (RFC 5764 4.2: client key, server key, client salt,
server salt).
"""

import datetime
import hashlib
import struct

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID
from OpenSSL import SSL, crypto
from OpenSSL._util import ffi as _ffi, lib as _lib

DTLS_SRTP_LABEL = b"EXTRACTOR-dtls_srtp"
# Protection profile id -> (key length, salt length).
DTLS_SRTP_LENGTHS = {1: (16, 14), 2: (16, 14), 7: (16, 12), 8: (32, 12)}
DTLS_SRTP_OFFER = b"SRTP_AEAD_AES_128_GCM:SRTP_AEAD_AES_256_GCM:" \
                  b"SRTP_AES128_CM_SHA1_80:SRTP_AES128_CM_SHA1_32"
DTLS_DATAGRAM = 1200          # records are packed into datagrams of at most this size
DTLS_RECORD_HEADER = 13


def dtls_fingerprint_of_der(der):
    digest = hashlib.sha256(der).hexdigest().upper()
    return ":".join(digest[i:i + 2] for i in range(0, len(digest), 2))


class DtlsIdentity:
    """A self-signed ECDSA certificate and its SHA-256 fingerprint."""

    def __init__(self, name="corvane-service"):
        self.key = ec.generate_private_key(ec.SECP256R1())
        subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)])
        now = datetime.datetime.now(datetime.timezone.utc)
        self.cert = (x509.CertificateBuilder().subject_name(subject).issuer_name(subject)
                     .public_key(self.key.public_key()).serial_number(x509.random_serial_number())
                     .not_valid_before(now - datetime.timedelta(days=1))
                     .not_valid_after(now + datetime.timedelta(days=30))
                     .sign(self.key, hashes.SHA256()))
        self.fingerprint = dtls_fingerprint_of_der(self.cert.public_bytes(serialization.Encoding.DER))


def dtls_records(data):
    """The whole DTLS records at the start of `data` (a torn tail is dropped)."""
    records, pos = [], 0
    while pos + DTLS_RECORD_HEADER <= len(data):
        length = struct.unpack_from("!H", data, pos + 11)[0]
        end = pos + DTLS_RECORD_HEADER + length
        if end > len(data):
            break
        records.append(data[pos:end])
        pos = end
    return records


class DtlsLink:
    """One DTLS association; `state` is "connecting", "connected", "failed"
    or "closed"; `error` says why it failed."""

    def __init__(self, identity, send, client=True, expect=None):
        ctx = SSL.Context(SSL.DTLS_METHOD)
        ctx.set_options(SSL.OP_NO_TICKET)
        ctx.use_certificate(crypto.X509.from_cryptography(identity.cert))
        ctx.use_privatekey(crypto.PKey.from_cryptography_key(identity.key))
        ctx.set_tlsext_use_srtp(DTLS_SRTP_OFFER)
        # The chain is not checked, only the leaf's digest: a mismatch ends
        # the handshake with an alert.
        ctx.set_verify(SSL.VERIFY_PEER | SSL.VERIFY_FAIL_IF_NO_PEER_CERT, self.verify)
        self.conn = SSL.Connection(ctx, None)
        if client:
            self.conn.set_connect_state()
        else:
            self.conn.set_accept_state()
        self.client = client
        self.send = send
        self.expect = expect.upper() if expect else None
        self.state = "connecting"
        self.error = ""
        self.peer_fingerprint = None

    def verify(self, conn, cert, errno, depth, ok):
        if depth != 0:
            return True
        self.peer_fingerprint = dtls_fingerprint_of_der(
            cert.to_cryptography().public_bytes(serialization.Encoding.DER))
        return self.expect is None or self.expect == self.peer_fingerprint

    # datagrams ---------------------------------------------------------------
    def flush(self):
        """Sends what the TLS engine wrote, whole records per datagram."""
        out = b""
        while True:
            try:
                out += self.conn.bio_read(65536)
            except SSL.WantReadError:
                break
        batch = b""
        for record in dtls_records(out):
            if batch and len(batch) + len(record) > DTLS_DATAGRAM:
                self.send(batch)
                batch = b""
            batch += record
        if batch:
            self.send(batch)

    def start(self):
        """The client's first flight."""
        self.step()

    def step(self):
        try:
            self.conn.do_handshake()
        except SSL.WantReadError:
            self.flush()
            return
        except SSL.Error as e:
            self.flush()
            self.fail("handshake: %s" % (e.args[0] if e.args else e))
            return
        self.flush()
        if self.conn.get_peer_certificate() is None or self.peer_fingerprint is None:
            self.fail("no peer certificate")
            return
        if self.expect is not None and self.expect != self.peer_fingerprint:
            self.fail("peer certificate does not match the announced fingerprint")
            return
        self.state = "connected"

    def fail(self, why):
        self.state = "failed"
        self.error = why

    def receive(self, data):
        """Feeds one datagram; returns the application data it carried."""
        if self.state not in ("connecting", "connected"):
            return []
        try:
            self.conn.bio_write(data)
        except SSL.Error:
            return []
        if self.state == "connecting":
            self.step()
            if self.state != "connected":
                return []
        out = []
        while True:
            try:
                out.append(self.conn.recv(65536))
            except SSL.WantReadError:
                break
            except SSL.ZeroReturnError:
                self.state = "closed"
                break
            except SSL.Error as e:
                self.fail("read: %s" % (e.args[0] if e.args else e))
                break
        self.flush()
        return out

    def write(self, data):
        """Sends application data; False unless connected."""
        if self.state != "connected":
            return False
        try:
            self.conn.send(data)
        except SSL.Error:
            return False
        self.flush()
        return True

    def tick(self):
        """Retransmits a lost flight when its timer has run out."""
        if self.state != "connecting":
            return
        if _lib.DTLSv1_handle_timeout(self.conn._ssl) > 0:
            self.flush()

    # keys --------------------------------------------------------------------
    def srtp_profile(self):
        if self.state != "connected":
            return None
        profile = _lib.SSL_get_selected_srtp_profile(self.conn._ssl)
        return None if profile == _ffi.NULL else int(profile.id)

    def srtp_keys(self):
        """(profile id, send key+salt, receive key+salt) of this side, or None."""
        profile = self.srtp_profile()
        if profile not in DTLS_SRTP_LENGTHS:
            return None
        key_len, salt_len = DTLS_SRTP_LENGTHS[profile]
        material = self.conn.export_keying_material(DTLS_SRTP_LABEL, 2 * (key_len + salt_len))
        client_key = material[:key_len]
        server_key = material[key_len:2 * key_len]
        client_salt = material[2 * key_len:2 * key_len + salt_len]
        server_salt = material[2 * key_len + salt_len:]
        client, server = client_key + client_salt, server_key + server_salt
        return (profile, client, server) if self.client else (profile, server, client)
