# An SMTP peer for the client's tests: offers the mechanisms named on its
# command line, STARTTLS when given a certificate, and writes what happened
# (authentications, received messages) to its log. It writes its port to
# <log>.port once it listens and stops when its standard input closes.
import hashlib
import logging
import hmac
import socket
import ssl
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import MISSING, AuthResult, LoginPassword

LOG, MECHANISMS, CERT = sys.argv[1], sys.argv[2].split(","), sys.argv[3]
USER, PASSWORD = b"tester", b"s3cret"
CHALLENGE = b"<1896.697170952@peer.test>"


def note(text):
    with open(LOG, "a") as f:
        f.write(text + "\n")


def authenticator(server, session, envelope, mechanism, data):
    ok = isinstance(data, LoginPassword) and data.login == USER and data.password == PASSWORD
    note("AUTH %s %s tls=%s" % (mechanism, "ok" if ok else "refused", session.ssl is not None))
    return AuthResult(success=ok, handled=False, auth_data=data)


class Handler:
    async def auth_CRAM__MD5(self, server, args):
        answer = await server.challenge_auth(CHALLENGE)
        if answer is MISSING:
            return AuthResult(success=False, handled=True)
        expected = USER + b" " + hmac.new(PASSWORD, CHALLENGE, hashlib.md5).hexdigest().encode()
        ok = answer == expected
        note("AUTH CRAM-MD5 %s tls=%s" % ("ok" if ok else "refused", server.session.ssl is not None))
        return AuthResult(success=ok, handled=False, auth_data=USER)

    async def handle_DATA(self, server, session, envelope):
        note("DATA from=%s to=%s tls=%s" % (envelope.mail_from, ",".join(envelope.rcpt_tos), session.ssl is not None))
        return "250 OK"


def main():
    logging.disable(logging.CRITICAL)
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    options = {}
    if CERT != "-":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(CERT)
        options["tls_context"] = context
    excluded = [m for m in ("LOGIN", "PLAIN", "CRAM-MD5") if m not in MECHANISMS]
    controller = Controller(Handler(), hostname="127.0.0.1", port=port, authenticator=authenticator,
                            auth_require_tls=False, auth_exclude_mechanism=excluded, **options)
    controller.start()
    with open(LOG + ".port", "w") as f:
        f.write(str(port))
    sys.stdin.read()
    controller.stop()


main()
